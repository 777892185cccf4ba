"""T-SQL as the clients send it, split into statements and translated to SQLite.

Only the statement shapes that the clients use are understood; anything else is an error with the
number SQL Server would give (102 syntax, 137 variable, 195 function, 2812 procedure), never a guess.
"""

import re

from . import tds


class SqlError(Exception):
    """An error as SQL Server reports it: number, severity, text."""

    def __init__(self, number, text, severity=16, state=1):
        super().__init__(text)
        self.number = number
        self.text = text
        self.severity = severity
        self.state = state


def syntax_error(near):
    return SqlError(102, "Incorrect syntax near '%s'." % near, 15)


class Tok:
    __slots__ = ("kind", "text", "value")

    def __init__(self, kind, text, value=None):
        self.kind = kind      # ws comment str nstr ident qident num hex var sysvar op punct
        self.text = text      # as written
        self.value = value    # identifier name, string contents, ...

    @property
    def up(self):
        return self.text.upper() if self.kind == "ident" else None

    def __repr__(self):
        return "Tok(%s,%r)" % (self.kind, self.text)


_NUM = re.compile(r"(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
_IDENT = re.compile(r"[A-Za-z_#\u00c0-\uffff][A-Za-z0-9_#$@\u00c0-\uffff]*")
_OPS = ["<>", "!=", ">=", "<=", "!<", "!>", "||", "::", "+=", "-=", "*=", "/=", "=", "<", ">", "+", "-", "*", "/",
        "%", "&", "|", "^", "~", "!"]


def tokenize(sql):
    toks = []
    i, n = 0, len(sql)
    while i < n:
        c = sql[i]
        if c.isspace():
            j = i
            while j < n and sql[j].isspace():
                j += 1
            toks.append(Tok("ws", sql[i:j]))
            i = j
        elif sql.startswith("--", i):
            j = sql.find("\n", i)
            j = n if j < 0 else j
            toks.append(Tok("comment", sql[i:j]))
            i = j
        elif sql.startswith("/*", i):
            depth, j = 1, i + 2
            while j < n and depth:
                if sql.startswith("/*", j):
                    depth, j = depth + 1, j + 2
                elif sql.startswith("*/", j):
                    depth, j = depth - 1, j + 2
                else:
                    j += 1
            if depth:
                raise SqlError(113, "Missing end comment mark '*/'.", 15)
            toks.append(Tok("comment", sql[i:j]))
            i = j
        elif c == "'" or (c in "Nn" and i + 1 < n and sql[i + 1] == "'"):
            start = i
            i += 2 if c != "'" else 1
            buf = []
            while True:
                if i >= n:
                    raise SqlError(105, "Unclosed quotation mark after the character string '%s'." % "".join(buf), 15)
                if sql[i] == "'":
                    if i + 1 < n and sql[i + 1] == "'":
                        buf.append("'")
                        i += 2
                        continue
                    i += 1
                    break
                buf.append(sql[i])
                i += 1
            toks.append(Tok("nstr" if c != "'" else "str", sql[start:i], "".join(buf)))
        elif c == "[":
            j = i + 1
            buf = []
            while True:
                if j >= n:
                    raise SqlError(105, "Unclosed quotation mark after the character string '%s'." % "".join(buf), 15)
                if sql[j] == "]":
                    if j + 1 < n and sql[j + 1] == "]":
                        buf.append("]")
                        j += 2
                        continue
                    j += 1
                    break
                buf.append(sql[j])
                j += 1
            toks.append(Tok("qident", sql[i:j], "".join(buf)))
            i = j
        elif c == '"':
            j = i + 1
            buf = []
            while True:
                if j >= n:
                    raise SqlError(105, "Unclosed quotation mark after the character string '%s'." % "".join(buf), 15)
                if sql[j] == '"':
                    if j + 1 < n and sql[j + 1] == '"':
                        buf.append('"')
                        j += 2
                        continue
                    j += 1
                    break
                buf.append(sql[j])
                j += 1
            toks.append(Tok("qident", sql[i:j], "".join(buf)))
            i = j
        elif sql.startswith("0x", i) or sql.startswith("0X", i):
            j = i + 2
            while j < n and sql[j] in "0123456789abcdefABCDEF":
                j += 1
            toks.append(Tok("hex", sql[i:j], sql[i + 2:j]))
            i = j
        elif c.isdigit() or (c == "." and i + 1 < n and sql[i + 1].isdigit()):
            m = _NUM.match(sql, i)
            toks.append(Tok("num", m.group(0)))
            i = m.end()
        elif c == "@":
            if sql.startswith("@@", i):
                m = _IDENT.match(sql, i + 2)
                if not m:
                    raise syntax_error("@@")
                toks.append(Tok("sysvar", sql[i:m.end()], m.group(0).upper()))
                i = m.end()
            else:
                m = _IDENT.match(sql, i + 1)
                if not m:
                    raise syntax_error("@")
                toks.append(Tok("var", sql[i:m.end()], m.group(0)))
                i = m.end()
        elif _IDENT.match(sql, i):
            m = _IDENT.match(sql, i)
            toks.append(Tok("ident", m.group(0), m.group(0)))
            i = m.end()
        elif c in "(),;.":
            toks.append(Tok("punct", c))
            i += 1
        else:
            for op in _OPS:
                if sql.startswith(op, i):
                    toks.append(Tok("op", op))
                    i += len(op)
                    break
            else:
                raise syntax_error(c)
    return toks


def significant(toks):
    return [t for t in toks if t.kind not in ("ws", "comment")]


# Keywords that start a new statement inside a batch.
_STARTERS = {"SELECT", "SET", "USE", "INSERT", "UPDATE", "DELETE", "DECLARE", "IF", "EXEC", "EXECUTE", "BEGIN",
             "COMMIT", "ROLLBACK", "PRINT", "WHILE", "CREATE", "DROP", "ALTER", "TRUNCATE", "RAISERROR", "WITH",
             "SAVE", "RETURN", "GO", "MERGE", "GRANT", "WAITFOR"}


def split_statements(toks):
    """Splits the significant tokens of a batch into statements."""
    stmts = []
    cur = []
    depth = 0
    for t in significant(toks):
        if t.kind == "punct" and t.text == ";" and depth == 0:
            if cur:
                stmts.append(cur)
            cur = []
            continue
        if t.kind == "punct" and t.text == "(":
            depth += 1
        elif t.kind == "punct" and t.text == ")":
            depth -= 1
        if depth == 0 and cur and t.up in _STARTERS and _starts_new(cur, t.up):
            stmts.append(cur)
            cur = []
        cur.append(t)
    if cur:
        stmts.append(cur)
    return stmts


def _starts_new(cur, word):
    first = cur[0].up
    prev = cur[-1]
    if prev.up in ("UNION", "ALL", "EXCEPT", "INTERSECT") or (prev.kind == "punct" and prev.text == "("):
        return False
    seen = {t.up for t in cur}
    if word == "SELECT" and prev.up == "EXISTS":
        return False
    if word == "SELECT" and first == "INSERT" and not seen & {"SELECT", "VALUES"}:
        return False  # INSERT ... SELECT
    if word == "SELECT" and first in ("WITH", "IF", "WHILE"):
        return False
    if word == "SET" and first == "UPDATE" and "SET" not in seen:
        return False  # the UPDATE's own SET
    if word == "WITH" and prev.kind in ("ident", "qident"):
        return False  # table hint
    if word in ("INSERT", "UPDATE", "DELETE", "SELECT") and first in ("WITH", "IF", "WHILE"):
        return False
    if first == "BEGIN" and word != "BEGIN" and len(cur) == 1:
        return False
    return True


# ----------------------------------------------------------------------------- statements

class Statement:
    """One translated statement."""

    def __init__(self, kind, toks):
        self.kind = kind          # select, dml, set, use, noop
        self.toks = toks
        self.sqlite = None
        self.params = []          # @names used, in order of first use
        self.items = None         # select-list analysis: [(name or None, type hint or None, is_star)]
        self.option = None        # for set: (option, value)
        self.database = None      # for use

    def __repr__(self):
        return "Statement(%s, %r)" % (self.kind, self.sqlite)


_SET_FLAGS = {"ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "ANSI_NULL_DFLT_ON", "ANSI_NULL_DFLT_OFF",
              "ARITHABORT", "ARITHIGNORE", "CONCAT_NULL_YIELDS_NULL", "QUOTED_IDENTIFIER", "NOCOUNT",
              "IMPLICIT_TRANSACTIONS", "CURSOR_CLOSE_ON_COMMIT", "XACT_ABORT", "NUMERIC_ROUNDABORT", "FMTONLY",
              "ANSI_DEFAULTS", "FORCEPLAN", "NOEXEC", "PARSEONLY", "SHOWPLAN_ALL", "SHOWPLAN_TEXT",
              "STATISTICS", "NO_BROWSETABLE", "REMOTE_PROC_TRANSACTIONS", "FIPS_FLAGGER"}
_SET_VALUES = {"TEXTSIZE", "LANGUAGE", "DATEFORMAT", "DATEFIRST", "LOCK_TIMEOUT", "DEADLOCK_PRIORITY", "ROWCOUNT",
               "CONTEXT_INFO", "QUERY_GOVERNOR_COST_LIMIT"}

_SQLITE_ONLY = {"LIMIT", "PRAGMA", "GLOB", "REGEXP", "AUTOINCREMENT", "VACUUM", "REINDEX", "ATTACH", "DETACH",
                "RETURNING", "REPLACE"}

# T-SQL functions that SQLite spells differently; None means "same name".
_FUNCTIONS = {
    "ISNULL": "IFNULL", "LEN": "LENGTH", "COUNT_BIG": "COUNT", "SUBSTRING": "SUBSTR", "CHARINDEX": None,
    "COALESCE": None, "NULLIF": None, "UPPER": None, "LOWER": None, "LTRIM": None, "RTRIM": None, "TRIM": None,
    "REPLACE": None, "ABS": None, "ROUND": None, "COUNT": None, "MIN": None, "MAX": None, "SUM": None, "AVG": None,
    "CAST": None, "MIN_ACTIVE_ROWVERSION": None, "GETDATE": None, "SYSDATETIME": None, "CURRENT_TIMESTAMP": None,
    "DB_NAME": None, "USER_NAME": None, "SUSER_SNAME": None, "SERVERPROPERTY": None, "NEWID": None, "EXISTS": None,
    "IN": None, "LEFT": None, "RIGHT": None, "SCOPE_IDENTITY": None,
}


class Context:
    """What the translation needs to know about the session."""

    def __init__(self, database, user, spid, dbts=lambda: 0, rowcount=0, textsize=4096):
        self.database = database
        self.user = user
        self.spid = spid
        self.dbts = dbts
        self.rowcount = rowcount
        self.textsize = textsize
        self.version = ("Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n\tCopyright (C) 2019 "
                        "Microsoft Corporation\n\tDeveloper Edition (64-bit) on Linux (erpsim)")


def parse_batch(sql, ctx):
    """Tokenizes, splits and translates a batch; raises SqlError on anything not understood."""
    return [translate(stmt, ctx) for stmt in split_statements(tokenize(sql))]


def translate(toks, ctx):
    first = toks[0]
    word = first.up
    if word == "SET":
        return _translate_set(toks)
    if word == "USE":
        if len(toks) != 2 or toks[1].kind not in ("ident", "qident"):
            raise syntax_error(toks[1].text if len(toks) > 1 else "USE")
        st = Statement("use", toks)
        st.database = toks[1].value
        return st
    if word in ("SELECT", "INSERT", "UPDATE", "DELETE"):
        st = Statement("select" if word == "SELECT" else "dml", toks)
        _translate_query(st, toks, ctx)
        return st
    if word in ("EXEC", "EXECUTE"):
        name = toks[1].value if len(toks) > 1 and toks[1].kind in ("ident", "qident") else None
        if name is None:
            raise syntax_error(first.text)
        raise SqlError(2812, "Could not find stored procedure '%s'." % name, 16, 62)
    if word in ("BEGIN", "COMMIT", "ROLLBACK") or word == "WITH":
        raise syntax_error(first.text)
    if word in ("DECLARE",):
        raise syntax_error(first.text)
    raise syntax_error(first.text)


def _translate_set(toks):
    if len(toks) < 3:
        raise syntax_error(toks[-1].text)
    opt = toks[1].up
    st = Statement("set", toks)
    if toks[1].kind == "var":
        raise SqlError(137, 'Must declare the scalar variable "%s".' % toks[1].text, 15, 2)
    if opt == "TRANSACTION":
        words = [t.up for t in toks[2:]]
        if words[:2] != ["ISOLATION", "LEVEL"] or len(words) < 3:
            raise syntax_error(toks[2].text)
        st.option = ("TRANSACTION ISOLATION LEVEL", " ".join(words[2:]))
        return st
    if opt in _SET_FLAGS or opt in ("STATISTICS",):
        names = [opt]
        i = 2
        while i < len(toks) and toks[i].kind == "punct" and toks[i].text == ",":
            if i + 1 >= len(toks) or toks[i + 1].up not in _SET_FLAGS:
                raise syntax_error(toks[i].text)
            names.append(toks[i + 1].up)
            i += 2
        if opt == "STATISTICS":
            i = 3
        if i != len(toks) - 1 or toks[i].up not in ("ON", "OFF"):
            raise syntax_error(toks[min(i, len(toks) - 1)].text)
        st.option = (names, toks[i].up == "ON")
        return st
    if opt in _SET_VALUES:
        value = toks[2]
        if len(toks) == 4 and value.kind == "op" and value.text == "-" and toks[3].kind == "num":
            st.option = (opt, "-" + toks[3].text)
            return st
        if len(toks) != 3 or value.kind not in ("num", "ident", "qident", "str", "nstr"):
            raise syntax_error(toks[2].text)
        st.option = (opt, value.value if value.kind != "num" else value.text)
        return st
    raise syntax_error(toks[1].text)


def _is_name(t):
    return t.kind in ("ident", "qident")


def _quote_ident(name):
    if "]" not in name:
        return "[%s]" % name
    return "`%s`" % name.replace("`", "``")


def _sysvar(t, ctx):
    name = t.value
    if name == "SPID":
        return str(ctx.spid), "smallint"
    if name == "VERSION":
        return _sql_string(ctx.version), "nvarchar(300)"
    if name == "SERVERNAME":
        return _sql_string("ERPSIM"), "nvarchar(128)"
    if name == "SERVICENAME":
        return _sql_string("MSSQLSERVER"), "nvarchar(128)"
    if name == "TRANCOUNT":
        return "0", "int"
    if name == "DBTS":
        return str(ctx.dbts()), "varbinary(8)"
    if name == "LANGUAGE":
        return _sql_string("us_english"), "nvarchar(128)"
    if name == "LANGID":
        return "0", "smallint"
    if name == "MAX_PRECISION":
        return "38", "tinyint"
    if name == "TEXTSIZE":
        return str(ctx.textsize), "int"
    if name == "ROWCOUNT":
        return str(ctx.rowcount), "int"
    if name == "ERROR":
        return "0", "int"
    if name == "IDENTITY":
        return "NULL", "numeric(38,0)"
    if name == "OPTIONS":
        return "5496", "int"
    raise SqlError(137, 'Must declare the scalar variable "%s".' % t.text, 15, 2)


def _sql_string(text):
    return "'%s'" % text.replace("'", "''")


def _translate_query(st, toks, ctx):
    """Translates SELECT/INSERT/UPDATE/DELETE token by token."""
    out = []
    i = 0
    n = len(toks)
    # select-frame stack: per open SELECT, (paren depth, limit expression tokens) for TOP and OFFSET/FETCH
    frames = []
    depth = 0
    order_seen = {}

    def peek(k):
        return toks[i + k] if i + k < n else None

    def close_frames(at_depth):
        while frames and frames[-1]["depth"] >= at_depth:
            fr = frames.pop()
            if fr["offset"] is not None and not fr["ordered"]:
                raise syntax_error("OFFSET")
            if fr["limit"] is not None or fr["offset"] is not None:
                out.append(" LIMIT")
                out.append(_pair(fr["limit"] if fr["limit"] is not None else "-1"))
                if fr["offset"] is not None:
                    out.append(" OFFSET")
                    out.append(_pair(fr["offset"]))

    def take_expr_tokens(start):
        """A number, a @variable or a parenthesised simple expression at toks[start]; returns (text, next index)."""
        t = toks[start] if start < n else None
        if t is None:
            raise syntax_error(toks[-1].text)
        if t.kind == "num" or t.kind == "var":
            if t.kind == "var":
                _use_param(st, t)
                return (t.text, "NULL"), start + 1
            return t.text, start + 1
        if t.kind == "punct" and t.text == "(":
            j = start + 1
            parts = []
            while j < n and not (toks[j].kind == "punct" and toks[j].text == ")"):
                if toks[j].kind == "var":
                    _use_param(st, toks[j])
                elif toks[j].kind not in ("num", "op"):
                    raise syntax_error(toks[j].text)
                parts.append(toks[j])
                j += 1
            if j >= n or not parts:
                raise syntax_error(t.text)
            live = "(%s)" % " ".join(p.text for p in parts)
            dry = "(%s)" % " ".join("NULL" if p.kind == "var" else p.text for p in parts)
            return (live, dry), j + 1
        raise syntax_error(t.text)

    while i < n:
        t = toks[i]
        up = t.up
        nxt = peek(1)
        if t.kind == "punct" and t.text == "(":
            depth += 1
            out.append("(")
            i += 1
            continue
        if t.kind == "punct" and t.text == ")":
            close_frames(depth)
            depth -= 1
            if depth < 0:
                raise syntax_error(")")
            out.append(")")
            i += 1
            continue
        if up in _SQLITE_ONLY and not (up == "REPLACE" and nxt is not None and nxt.text == "("):
            raise syntax_error(t.text)
        if t.kind == "op" and t.text in ("||", "::", "!<", "!>", "+=", "-=", "*=", "/="):
            raise syntax_error(t.text)
        if up == "SELECT":
            frames.append({"depth": depth, "limit": None, "offset": None, "ordered": False})
            out.append("SELECT")
            i += 1
            if peek(0) is not None and peek(0).up in ("DISTINCT", "ALL"):
                out.append(" " + peek(0).up)
                i += 1
            if peek(0) is not None and peek(0).up == "TOP":
                expr, i = take_expr_tokens(i + 1)
                if peek(0) is not None and peek(0).up == "PERCENT":
                    raise syntax_error("PERCENT")
                frames[-1]["limit"] = expr
            continue
        if up == "ORDER" and nxt is not None and nxt.up == "BY" and frames and frames[-1]["depth"] == depth:
            frames[-1]["ordered"] = True
        if up == "OFFSET" and frames and frames[-1]["depth"] == depth:
            if not frames[-1]["ordered"]:
                raise syntax_error("OFFSET")
            expr, i = take_expr_tokens(i + 1)
            if peek(0) is None or peek(0).up not in ("ROWS", "ROW"):
                raise syntax_error(peek(0).text if peek(0) else expr)
            i += 1
            frames[-1]["offset"] = expr
            if peek(0) is not None and peek(0).up == "FETCH":
                if peek(1) is None or peek(1).up not in ("NEXT", "FIRST"):
                    raise syntax_error("FETCH")
                expr, i = take_expr_tokens(i + 2)
                if peek(0) is None or peek(0).up not in ("ROWS", "ROW") or peek(1) is None or peek(1).up != "ONLY":
                    raise syntax_error(peek(0).text if peek(0) else "FETCH")
                i += 2
                frames[-1]["limit"] = expr
            continue
        if up == "FETCH":
            raise syntax_error("FETCH")
        # schema prefixes: dbo.x, db.dbo.x, db..x
        if _is_name(t) and nxt is not None and nxt.text == ".":
            low = t.value.lower()
            after = peek(2)
            if low == "dbo" and after is not None and _is_name(after):
                i += 2
                continue
            if low == ctx.database.lower() and after is not None and (after.text == "." or
                                                                     (_is_name(after) and after.value.lower() == "dbo")):
                if after.text != "." and (i + 3 >= n or toks[i + 3].text != "."):
                    raise syntax_error(t.text)
                i += 3 if after.text == "." else 4
                continue
        # table hints WITH (NOLOCK)
        if up == "WITH" and nxt is not None and nxt.text == "(" and i > 0 and _is_name(toks[i - 1]):
            j = i + 2
            while j < n and toks[j].text != ")":
                if toks[j].kind == "ident" and toks[j].up not in ("NOLOCK", "READUNCOMMITTED", "READCOMMITTED",
                                                                   "ROWLOCK", "NOWAIT", "HOLDLOCK", "UPDLOCK"):
                    raise syntax_error(toks[j].text)
                j += 1
            i = j + 1
            continue
        if t.kind == "qident":
            out.append(" " + _quote_ident(t.value))
        elif t.kind == "nstr" or t.kind == "str":
            out.append(" " + _sql_string(t.value))
        elif t.kind == "hex":
            digits = t.value
            if len(digits) % 2:
                digits = "0" + digits
            if not digits:
                out.append(" X''")
            elif len(digits) <= 16:
                out.append(" %d" % int(digits, 16))
            else:
                out.append(" X'%s'" % digits)
        elif t.kind == "sysvar":
            text, _ = _sysvar(t, ctx)
            out.append(" " + text)
        elif t.kind == "var":
            _use_param(st, t)
            out.append((" " + t.text, " NULL"))
        elif t.kind == "ident" and nxt is not None and nxt.text == "(" and up not in _KEYWORDS_BEFORE_PAREN \
                and not (i > 0 and toks[i - 1].up == "AS"):  # CAST(x AS decimal(10,2)): a type, not a call
            out.append(" " + _function(t, toks, i, ctx))
        elif t.kind == "ident" and up == "CURRENT_TIMESTAMP":
            out.append(" datetime('now','localtime')")
        elif t.kind == "punct" and t.text == ".":
            out.append(".")
            i += 1
            continue
        else:
            out.append(" " + t.text)
        i += 1
    close_frames(0)
    if depth != 0:
        raise syntax_error(toks[-1].text)
    st.sqlite = _join(out, 0)
    st.sqlite_dry = _join(out, 1)
    if st.kind == "select":
        st.items = _select_items(toks, ctx)


def _pair(x):
    return (" " + x[0], " " + x[1]) if isinstance(x, tuple) else " " + x


def _join(out, which):
    """The SQLite text, with parameters (which=0) or with NULL in their place (which=1, for type probing)."""
    return "".join(p[which] if isinstance(p, tuple) else p for p in out).strip()


_KEYWORDS_BEFORE_PAREN = {"IN", "EXISTS", "VALUES", "ON", "AND", "OR", "NOT", "AS", "FROM", "JOIN", "WHERE",
                          "SELECT", "INTO", "BY", "WHEN", "THEN", "ELSE", "CASE", "OVER", "UNION", "ALL",
                          "HAVING", "SET", "IS", "LIKE", "BETWEEN", "OFFSET", "TOP", "FETCH", "DISTINCT",
                          "NEXT", "ROWS", "ONLY", "CROSS", "APPLY"}


def _function(t, toks, i, ctx):
    up = t.up
    if up not in _FUNCTIONS:
        # INSERT INTO t (cols): a column list, not a call
        if i > 0 and toks[i - 1].up == "INTO":
            return _quote_ident(t.value)
        raise SqlError(195, "'%s' is not a recognized built-in function name." % t.text, 15, 10)
    mapped = _FUNCTIONS[up]
    return mapped if mapped else t.text


# Functions the session registers on its SQLite connection under their T-SQL names.
SESSION_FUNCTIONS = ("GETDATE", "SYSDATETIME", "DB_NAME", "USER_NAME", "SUSER_SNAME", "NEWID", "CHARINDEX",
                     "SERVERPROPERTY", "SCOPE_IDENTITY")


def _use_param(st, t):
    if t.text not in st.params:
        st.params.append(t.text)


# ----------------------------------------------------------------------------- select list

def _select_items(toks, ctx):
    """[(name, type hint, is_star)] of the outermost select list, or None when it cannot be told apart."""
    i = 1
    n = len(toks)
    if i < n and toks[i].up in ("DISTINCT", "ALL"):
        i += 1
    if i < n and toks[i].up == "TOP":
        i += 1
        if i < n and toks[i].text == "(":
            while i < n and toks[i].text != ")":
                i += 1
        i += 1
    items = []
    cur = []
    depth = 0
    while i < n:
        t = toks[i]
        if depth == 0 and (t.up in ("FROM", "WHERE", "ORDER", "GROUP", "HAVING", "UNION", "INTO", "EXCEPT",
                                    "INTERSECT", "OFFSET") or (t.kind == "punct" and t.text == ",")):
            items.append(cur)
            cur = []
            if t.text != ",":
                break
            i += 1
            continue
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
        cur.append(t)
        i += 1
    else:
        items.append(cur)
    return [_describe_item(item, ctx) for item in items if item]


_LITERAL_HINTS = {"num": "int", "str": "varchar(8000)", "nstr": "nvarchar(4000)"}


def _describe_item(item, ctx):
    if item[-1].text == "*":
        return (None, None, True)
    alias = None
    expr = item
    if len(item) >= 3 and item[-2].up == "AS" and item[-1].kind in ("ident", "qident", "str"):
        alias, expr = item[-1].value, item[:-2]
    elif len(item) >= 3 and item[1].kind == "op" and item[1].text == "=" and item[0].kind in ("ident", "qident"):
        alias, expr = item[0].value, item[2:]
    elif len(item) >= 2 and item[-1].kind in ("ident", "qident") and item[-2].text != "." and \
            item[-1].up not in ("END",):
        alias, expr = item[-1].value, item[:-1]
    hint = None
    plain = all(t.kind in ("ident", "qident") or t.text == "." for t in expr) and len(expr) % 2 == 1
    name = alias
    if plain and name is None:
        name = expr[-1].value
    if not plain:
        hint = _expr_hint(expr, ctx)
        if name is None:
            name = ""
    return (name, hint, False)


def _expr_hint(expr, ctx):
    first = expr[0]
    if len(expr) == 1:
        if first.kind == "num":
            if "." in first.text or "e" in first.text.lower():
                return "float" if "e" in first.text.lower() else "decimal(18,%d)" % len(first.text.split(".")[1])
            return "int" if int(first.text) < 2 ** 31 else "bigint"
        if first.kind in _LITERAL_HINTS:
            return _LITERAL_HINTS[first.kind]
        if first.kind == "hex":
            return "varbinary(%d)" % max(1, (len(first.value) + 1) // 2)
        if first.kind == "sysvar":
            return _sysvar(first, ctx)[1]
        if first.up == "NULL":
            return "int"
    if first.up == "MIN_ACTIVE_ROWVERSION":
        return "binary(8)"
    if first.up in ("COUNT",):
        return "int"
    if first.up == "COUNT_BIG":
        return "bigint"
    if first.up in ("GETDATE", "SYSDATETIME", "CURRENT_TIMESTAMP"):
        return "datetime"
    if first.up in ("DB_NAME", "USER_NAME", "SUSER_SNAME"):
        return "nvarchar(128)"
    if first.up == "CAST" and len(expr) >= 4 and expr[-1].text == ")":
        # CAST ( ... AS type [(n[,m])] )
        depth = 0
        as_at = None
        for k, t in enumerate(expr):
            if t.text == "(":
                depth += 1
            elif t.text == ")":
                depth -= 1
            elif t.up == "AS" and depth == 1:
                as_at = k
        if as_at is not None:
            target = "".join(t.text for t in expr[as_at + 1:-1])
            if "(" not in target and target.upper() in ("VARCHAR", "NVARCHAR", "CHAR", "NCHAR", "VARBINARY",
                                                         "BINARY"):
                target += "(30)"  # SQL Server's length for a CAST without one
            return target
    return None


def check_type_name(name):
    """The SqlType of a CAST target or declared parameter type, or raises 243."""
    st = tds.sql_type(name)
    if st is None:
        raise SqlError(243, "Type %s is not a defined system type." % name, 16)
    return st


def parse_param_declarations(text):
    """'@P1 int, @P2 nvarchar(10) OUTPUT' -> [(name, type text)]."""
    if not text or not text.strip():
        return []
    decls = []
    for part in _split_top_commas(text):
        part = part.strip()
        m = re.match(r"^(@[A-Za-z_#@$][\w#@$]*)\s+(.+?)(\s+(OUT|OUTPUT))?\s*$", part, re.IGNORECASE | re.DOTALL)
        if not m:
            raise syntax_error(part.split()[0] if part.split() else ",")
        decls.append((m.group(1), m.group(2).strip()))
    return decls


def _split_top_commas(text):
    parts, cur, depth = [], "", 0
    for c in text:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += c
    parts.append(cur)
    return parts
