"""One client session: runs T-SQL batches and RPC calls on the store and builds the TDS answer tokens."""

import datetime
import sqlite3
import struct
import traceback
import uuid

from . import sqlxlate
from . import store
from . import tds
from .sqlxlate import SqlError

SERVER_NAME = "ERPSIM"

CMD_SELECT = 0xC1
CMD_INSERT = 0xC3
CMD_DELETE = 0xC4
CMD_UPDATE = 0xC5

PROC_NAMES = {10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec", 15: "sp_unprepare"}


class Session:
    def __init__(self, db_path, database, user, spid, tds_version, log):
        self.conn = store.open_store(db_path)
        self.database = database
        self.user = user
        self.spid = spid
        self.tds_version = tds_version
        self.wide = tds_version >= 0x72090002
        self.log = log
        self.nocount = False
        self.fmtonly = False
        self.rowcount_limit = 0
        self.textsize = 4096
        self.last_rowcount = 0
        self.prepared = {}
        self.next_handle = 1
        self.type_cache = {}
        self._register_functions()

    def close(self):
        try:
            self.conn.close()
        except sqlite3.Error:
            pass

    def _register_functions(self):
        c = self.conn
        c.create_function("GETDATE", 0, lambda: datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3])
        c.create_function("SYSDATETIME", 0, lambda: datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f"))
        c.create_function("DB_NAME", 0, lambda: self.database)
        c.create_function("USER_NAME", 0, lambda: "dbo")
        c.create_function("SUSER_SNAME", 0, lambda: self.user)
        c.create_function("NEWID", 0, lambda: str(uuid.uuid4()).upper())
        c.create_function("CHARINDEX", 2, lambda a, b: 0 if a is None or b is None else str(b).find(str(a)) + 1)
        c.create_function("SERVERPROPERTY", 1, self._serverproperty)
        c.create_function("SCOPE_IDENTITY", 0, lambda: None)

    def _serverproperty(self, name):
        return {"productversion": "15.0.2000.5", "edition": "Developer Edition (64-bit)", "servername": SERVER_NAME,
                "productlevel": "RTM", "engineedition": 3, "collation": "Latin1_General_CI_AS"}.get(
            str(name).lower())

    def context(self):
        return sqlxlate.Context(self.database, self.user, self.spid, lambda: store.current_rowversion(self.conn),
                                self.last_rowcount, self.textsize)

    # ------------------------------------------------------------------ tokens

    def error_token(self, e):
        return tds.tok_message(tds.TOK_ERROR, e.number, e.state, e.severity, e.text, SERVER_NAME, "", 1) \
            if self.wide else self._narrow_message(tds.TOK_ERROR, e)

    def _narrow_message(self, token, e):
        body = struct.pack("<iBB", e.number, e.state, e.severity) + tds.us_varchar(e.text) + \
            tds.b_varchar(SERVER_NAME) + tds.b_varchar("") + struct.pack("<H", 1)
        return struct.pack("<BH", token, len(body)) + body

    def info_token(self, number, state, text):
        if self.wide:
            return tds.tok_info(number, state, 0, text, SERVER_NAME)
        return self._narrow_message(tds.TOK_INFO, SqlError(number, text, 0, state))

    def done(self, token, status, cmd=0, count=0):
        return tds.tok_done(token, status, cmd, count, self.wide)

    # ------------------------------------------------------------------ batches

    def run_batch(self, sql, params=None, in_proc=False):
        """Runs a batch; returns (token bytes, error or None).

        Every statement with a result ends in a DONE (DONEINPROC inside a procedure). In a plain batch the
        last DONE is the final one; a batch whose last statement sends none gets a final empty DONE.
        """
        try:
            stmts = sqlxlate.parse_batch(sql, self.context())
        except SqlError as e:
            return self._render([self.error_token(e)], in_proc, e), e
        parts = []
        for st in stmts:
            try:
                tokens, done = self.run_statement(st, params or {})
            except SqlError as e:
                parts.append(self.error_token(e))
                return self._render(parts, in_proc, e), e
            except Exception as e:  # a fault of erpsim itself: the client gets an error, the session lives on
                traceback.print_exc()
                e = SqlError(50000, "erpsim cannot run this statement: %s" % e, 16, 1)
                parts.append(self.error_token(e))
                return self._render(parts, in_proc, e), e
            parts.append(tokens)
            if done is not None:
                parts.append(done)
        return self._render(parts, in_proc, None), None

    def _render(self, parts, in_proc, error):
        dones = [k for k, p in enumerate(parts) if isinstance(p, tuple)]
        out = []
        for k, p in enumerate(parts):
            if not isinstance(p, tuple):
                out.append(p)
                continue
            status, cmd, count = p
            if in_proc:
                out.append(self.done(tds.TOK_DONEINPROC, status | tds.DONE_MORE, cmd, count))
            else:
                final = k == dones[-1] and error is None
                out.append(self.done(tds.TOK_DONE, status | (0 if final else tds.DONE_MORE), cmd, count))
        if not in_proc and (error is not None or not dones):
            out.append(self.done(tds.TOK_DONE, tds.DONE_ERROR if error is not None else tds.DONE_FINAL))
        return b"".join(out)

    def run_statement(self, st, params):
        if st.kind == "set":
            self._apply_set(st)
            return b"", None
        if st.kind == "use":
            if st.database.lower() != self.database.lower():
                raise SqlError(911, "Database '%s' does not exist. Make sure that the name is entered correctly."
                               % st.database, 16, 1)
            return tds.tok_envchange(1, self.database, self.database) + \
                self.info_token(5701, 1, "Changed database context to '%s'." % self.database), None
        bound = self._bind(st, params)
        if st.kind == "select":
            return self._run_select(st, bound)
        return self._run_dml(st, bound)

    def _apply_set(self, st):
        opt, value = st.option
        if isinstance(opt, list):
            for name in opt:
                if name == "NOCOUNT":
                    self.nocount = value
                elif name == "FMTONLY":
                    self.fmtonly = value
                elif name in ("IMPLICIT_TRANSACTIONS",) and value:
                    pass  # every statement commits on its own here
            return
        if opt == "TEXTSIZE":
            n = int(value)
            self.textsize = 2147483647 if n <= 0 else n
        elif opt == "ROWCOUNT":
            self.rowcount_limit = max(0, int(value))

    def _bind(self, st, params):
        lower = {k.lower(): v for k, v in params.items()}
        bound = {}
        for name in st.params:
            if name.lower() not in lower:
                raise SqlError(137, 'Must declare the scalar variable "%s".' % name, 15, 2)
            bound[name[1:]] = lower[name.lower()]
        return bound

    def _sqlite_error(self, e, st):
        msg = str(e)
        low = msg.lower()
        if low.startswith("no such table:"):
            name = msg.split(":", 1)[1].strip()
            return SqlError(208, "Invalid object name '%s'." % self._written_name(st, name), 16, 1)
        if low.startswith("unknown database"):
            return SqlError(208, "Invalid object name '%s'." % msg.split(" ", 2)[2].strip(), 16, 1)
        if low.startswith("no such column:"):
            name = msg.split(":", 1)[1].strip()
            return SqlError(207, "Invalid column name '%s'." % name.split(".")[-1].strip("[]`"), 16, 1)
        if low.startswith("ambiguous column name:"):
            name = msg.split(":", 1)[1].strip()
            return SqlError(209, "Ambiguous column name '%s'." % name.split(".")[-1], 16, 1)
        if low.startswith("no such function:"):
            name = msg.split(":", 1)[1].strip()
            return SqlError(195, "'%s' is not a recognized built-in function name." % name, 15, 10)
        if "syntax error" in low or "incomplete input" in low:
            near = msg.split('"')[1] if '"' in msg else (st.toks[-1].text if st.toks else "")
            return sqlxlate.syntax_error(near)
        if low.startswith("unique constraint failed"):
            return SqlError(2627, "Violation of PRIMARY KEY constraint. Cannot insert duplicate key (%s)." %
                            msg.split(":", 1)[1].strip(), 14, 1)
        if low.startswith("not null constraint failed"):
            col = msg.split(":", 1)[1].strip()
            return SqlError(515, "Cannot insert the value NULL into column '%s'; column does not allow nulls. "
                                 "INSERT fails." % col.split(".")[-1], 16, 2)
        if "mismatch" in low or "datatype" in low:
            return SqlError(8114, "Error converting data type: %s." % msg, 16, 5)
        if "locked" in low or "busy" in low:
            return SqlError(1222, "Lock request time out period exceeded.", 16, 56)
        return SqlError(50000, "Statement failed: %s" % msg, 16, 1)

    def _written_name(self, st, name):
        """The object name as the statement wrote it (with its schema), for error texts."""
        toks = st.toks
        for k, t in enumerate(toks):
            if t.kind in ("ident", "qident") and t.value.lower() == name.lower():
                parts = [t.value]
                j = k - 1
                while j >= 1 and toks[j].text == "." and toks[j - 1].kind in ("ident", "qident"):
                    parts.insert(0, toks[j - 1].value)
                    j -= 2
                return ".".join(parts)
        return name

    def _run_dml(self, st, bound):
        try:
            cur = self.conn.execute(st.sqlite, bound)
        except sqlite3.Error as e:
            raise self._sqlite_error(e, st)
        count = cur.rowcount if cur.rowcount >= 0 else 0
        self.last_rowcount = count
        cmd = {"INSERT": CMD_INSERT, "UPDATE": CMD_UPDATE, "DELETE": CMD_DELETE}[st.toks[0].up]
        return b"", (0 if self.nocount else tds.DONE_COUNT, cmd, count)

    def _run_select(self, st, bound):
        try:
            cur = self.conn.execute(st.sqlite, bound)
            rows = [] if self.fmtonly else cur.fetchall()
            names = [d[0] for d in cur.description] if cur.description else []
        except sqlite3.Error as e:
            raise self._sqlite_error(e, st)
        if self.rowcount_limit:
            rows = rows[: self.rowcount_limit]
        declared = self._declared_types(st, len(names))
        items = st.items if st.items and len(st.items) == len(names) and not any(x[2] for x in st.items) else None
        columns = []
        for i, raw_name in enumerate(names):
            name, hint = raw_name, None
            if items:
                name, hint = items[i][0], items[i][1]
            st_type = None
            if hint:
                st_type = sqlxlate.check_type_name(hint)
            elif declared[i]:
                st_type = tds.sql_type(declared[i])
            if st_type is None:
                st_type = value_type([r[i] for r in rows])
            if st_type.tds == tds.T_DATEN and self.tds_version < 0x730A0003:
                st_type = tds.sql_type("nvarchar(10)")  # as SQL Server sends date to older clients
            columns.append((name, st_type))
        types = [c[1] for c in columns]
        try:
            body = [tds.column_metadata(columns, self.wide)]
            for r in rows:
                body.append(tds.row_token(types, r))
        except tds.ConversionError as e:
            raise SqlError(e.number, e.text, 16, 1)
        self.last_rowcount = len(rows)
        status = 0 if (self.nocount or self.fmtonly) else tds.DONE_COUNT
        return b"".join(body), (status, CMD_SELECT, len(rows))

    def _declared_types(self, st, ncols):
        """Declared SQL Server types of the result columns ('' for expressions), probed through a temp view."""
        key = st.sqlite_dry
        if key in self.type_cache:
            types = self.type_cache[key]
            return types if len(types) == ncols else [""] * ncols
        types = [""] * ncols
        try:
            self.conn.execute("DROP VIEW IF EXISTS temp.erpsim_probe")
            self.conn.execute("CREATE TEMP VIEW erpsim_probe AS " + st.sqlite_dry)
            info = self.conn.execute("PRAGMA temp.table_info(erpsim_probe)").fetchall()
            self.conn.execute("DROP VIEW temp.erpsim_probe")
            if len(info) == ncols:
                types = [row[2] or "" for row in info]
        except sqlite3.Error:
            pass
        if len(self.type_cache) > 500:
            self.type_cache.clear()
        self.type_cache[key] = types
        return types

    # ------------------------------------------------------------------ RPC

    def run_rpc(self, calls):
        """Runs the calls of one RPC message; returns (tokens, log entries)."""
        out = []
        entries = []
        for k, call in enumerate(calls):
            last = k == len(calls) - 1
            proc = call["proc"]
            name = PROC_NAMES.get(proc, proc) if isinstance(proc, int) else proc
            base = name.lower().split(".")[-1].strip("[]")
            entry = {"kind": "rpc", "proc": base}
            entries.append(entry)
            try:
                body, error = self._dispatch(base, call["params"], entry)
            except SqlError as e:
                body, error = self.error_token(e), e
            except Exception as e:  # a fault of erpsim itself
                traceback.print_exc()
                error = SqlError(50000, "erpsim cannot run this call: %s" % e, 16, 1)
                body = self.error_token(error)
            if error is not None:
                entry["error"] = error.number
            status = (tds.DONE_ERROR if error else 0) | (0 if last else tds.DONE_MORE)
            out.append(body + self.done(tds.TOK_DONEPROC, status))
        return b"".join(out), entries

    def _dispatch(self, name, params, entry):
        if name == "sp_executesql":
            if not params:
                raise SqlError(201, "Procedure or function 'sp_executesql' expects parameter '@statement', "
                                    "which was not supplied.", 16, 4)
            sql = params[0]["value"] or ""
            decl = params[1]["value"] if len(params) > 1 else ""
            return self._execute(sql, decl, params[2:], entry, [])
        if name in ("sp_prepexec", "sp_prepare"):
            if len(params) < 3:
                raise SqlError(201, "Procedure or function '%s' expects parameter '@stmt', which was not supplied."
                               % name, 16, 4)
            decl = params[1]["value"] or ""
            sql = params[2]["value"] or ""
            handle = self.next_handle
            self.next_handle += 1
            self.prepared[handle] = (sql, decl)
            outputs = [(params[0]["name"], handle)]
            if name == "sp_prepare":
                entry["sql"] = sql
                entry["params"] = {}
                ret = tds.tok_returnstatus(0) + tds.tok_returnvalue(0, params[0]["name"], tds.SqlType("int", tds.T_INTN, 4), handle)
                return ret, None
            return self._execute(sql, decl, params[3:], entry, outputs)
        if name == "sp_execute":
            if not params or params[0]["value"] not in self.prepared:
                raise SqlError(8179, "Could not find prepared statement with handle %s." %
                               (params[0]["value"] if params else "NULL"), 16, 4)
            sql, decl = self.prepared[params[0]["value"]]
            return self._execute(sql, decl, params[1:], entry, [])
        if name == "sp_unprepare":
            if params:
                self.prepared.pop(params[0]["value"], None)
            return tds.tok_returnstatus(0), None
        raise SqlError(2812, "Could not find stored procedure '%s'." % name, 16, 62)

    def _execute(self, sql, decl, values, entry, outputs):
        entry["sql"] = sql
        try:
            decls = sqlxlate.parse_param_declarations(decl)
        except SqlError as e:
            return self.error_token(e), e
        bound = {}
        for pos, p in enumerate(values):
            pname = p["name"]
            if not pname:
                if pos >= len(decls):
                    e = SqlError(8144, "Procedure or function has too many arguments specified.", 16, 2)
                    return self.error_token(e), e
                pname = decls[pos][0]
            declared = dict((n.lower(), t) for n, t in decls).get(pname.lower())
            bound[pname] = coerce_param(p["value"], declared)
        entry["params"] = {k: json_value(v) for k, v in bound.items()}
        body, error = self.run_batch(sql, bound, in_proc=True)
        if error is None:
            body += tds.tok_returnstatus(0)
            for ordinal, (oname, value) in enumerate(outputs):
                body += tds.tok_returnvalue(ordinal, oname, tds.SqlType("int", tds.T_INTN, 4), value)
        return body, error


def coerce_param(value, declared):
    """Brings a parameter value to its declared type, as SQL Server converts on binding."""
    if value is None or not declared:
        return value
    st = tds.sql_type(declared)
    if st is None:
        return value
    try:
        if st.tds in (tds.T_INTN, tds.T_BITN) and not isinstance(value, int):
            return int(float(value)) if not isinstance(value, (bytes, bytearray)) else int.from_bytes(value, "big")
        if st.tds == tds.T_FLTN and not isinstance(value, float):
            return float(value)
    except (TypeError, ValueError):
        raise SqlError(8114, "Error converting data type to %s." % declared, 16, 5)
    return value


def json_value(v):
    if isinstance(v, (bytes, bytearray)):
        return "0x" + bytes(v).hex().upper()
    return v


def value_type(values):
    """A column type chosen from the values of an expression column."""
    present = [v for v in values if v is not None]
    if not present:
        return tds.sql_type("int")
    if all(isinstance(v, int) for v in present):
        if all(-2 ** 31 <= v < 2 ** 31 for v in present):
            return tds.sql_type("int")
        return tds.sql_type("bigint")
    if all(isinstance(v, (int, float)) for v in present):
        return tds.sql_type("float")
    if all(isinstance(v, (bytes, bytearray)) for v in present):
        longest = max(len(v) for v in present)
        return tds.sql_type("varbinary(max)" if longest > 8000 else "varbinary(8000)")
    longest = max(len(str(v)) for v in present)
    return tds.sql_type("nvarchar(max)" if longest > 4000 else "nvarchar(4000)")
