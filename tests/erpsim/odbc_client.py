"""A small ODBC client over ctypes (unixODBC + the FreeTDS driver), for talking to erpsim like a real program."""

import ctypes
import ctypes.util
import glob

SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_ATTR_ODBC_VERSION = 200
SQL_OV_ODBC3 = 3
SQL_ATTR_LOGIN_TIMEOUT = 103
SQL_ATTR_QUERY_TIMEOUT = 0
SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA = 0, 1, 100
SQL_NTS = -3
SQL_NULL_DATA = -1
SQL_PARAM_INPUT = 1

SQL_C_CHAR, SQL_C_WCHAR, SQL_C_SLONG, SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_BINARY = 1, -8, -16, -25, 8, -2
SQL_CHAR, SQL_VARCHAR, SQL_WCHAR, SQL_WVARCHAR = 1, 12, -8, -9
SQL_INTEGER, SQL_BIGINT, SQL_SMALLINT, SQL_TINYINT, SQL_BIT = 4, -5, 5, -6, -7
SQL_DECIMAL, SQL_NUMERIC, SQL_FLOAT, SQL_REAL, SQL_DOUBLE = 3, 2, 6, 7, 8
SQL_BINARY, SQL_VARBINARY, SQL_TYPE_TIMESTAMP = -2, -3, 93
SQL_LONGVARCHAR, SQL_WLONGVARCHAR, SQL_LONGVARBINARY = -1, -10, -4

_INT_TYPES = {SQL_INTEGER, SQL_BIGINT, SQL_SMALLINT, SQL_TINYINT, SQL_BIT}
_FLOAT_TYPES = {SQL_FLOAT, SQL_REAL, SQL_DOUBLE}
_BINARY_TYPES = {SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY}

SQLLEN = ctypes.c_int64
SQLHANDLE = ctypes.c_void_p


def driver_path():
    """The FreeTDS ODBC driver library, or None when tdsodbc is not installed."""
    for pattern in ("/usr/lib/*/odbc/libtdsodbc.so", "/usr/lib/odbc/libtdsodbc.so", "/usr/lib64/libtdsodbc.so*"):
        hits = sorted(glob.glob(pattern))
        if hits:
            return hits[0]
    return None


def _load():
    name = ctypes.util.find_library("odbc")
    if not name:
        for candidate in ("libodbc.so.2", "libodbc.so"):
            try:
                return ctypes.CDLL(candidate)
            except OSError:
                pass
        return None
    return ctypes.CDLL(name)


_lib = None


def available():
    global _lib
    if _lib is None:
        _lib = _load() or False
    return bool(_lib) and driver_path() is not None


class OdbcError(Exception):
    def __init__(self, what, records):
        self.records = records  # [(sqlstate, native error, message)]
        super().__init__("%s: %s" % (what, "; ".join("[%s] (%d) %s" % r for r in records)))

    @property
    def native_errors(self):
        return [r[1] for r in self.records]


def _diag(handle_type, handle):
    records = []
    for i in range(1, 10):
        state = ctypes.create_string_buffer(6)
        native = ctypes.c_int()
        msg = ctypes.create_string_buffer(1024)
        length = ctypes.c_short()
        rc = _lib.SQLGetDiagRec(ctypes.c_short(handle_type), handle, ctypes.c_short(i), state, ctypes.byref(native),
                                msg, ctypes.c_short(len(msg)), ctypes.byref(length))
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            break
        records.append((state.value.decode(), native.value, msg.value.decode("utf-8", "replace")))
    return records


def _check(rc, what, handle_type, handle):
    if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
        raise OdbcError(what, _diag(handle_type, handle))


def connection_string(port, user, password, database, host="127.0.0.1", extra=""):
    def brace(v):
        # FreeTDS 1.3 ends a braced value at "}" followed by ";" or the end; it knows no "}}" escape
        if "};" in v:
            raise ValueError("FreeTDS cannot pass a value containing '};'")
        return "{" + v + "}"
    return ("Driver=%s;Server=%s;Port=%d;Database=%s;UID=%s;PWD=%s;TDS_Version=7.4;ClientCharset=UTF-8;%s"
            % (brace(driver_path()), host, port, brace(database), brace(user), brace(password), extra))


class Connection:
    def __init__(self, conn_str, login_timeout=10):
        if not available():
            raise RuntimeError("unixODBC or the FreeTDS ODBC driver is missing")
        self.env = SQLHANDLE()
        _check(_lib.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(self.env)), "env", SQL_HANDLE_ENV, None)
        _lib.SQLSetEnvAttr(self.env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(SQL_OV_ODBC3), 0)
        self.dbc = SQLHANDLE()
        _check(_lib.SQLAllocHandle(SQL_HANDLE_DBC, self.env, ctypes.byref(self.dbc)), "dbc", SQL_HANDLE_ENV, self.env)
        _lib.SQLSetConnectAttr(self.dbc, SQL_ATTR_LOGIN_TIMEOUT, ctypes.c_void_p(login_timeout), 0)
        out = ctypes.create_string_buffer(1024)
        out_len = ctypes.c_short()
        raw = conn_str.encode("utf-8")
        rc = _lib.SQLDriverConnect(self.dbc, None, raw, ctypes.c_short(len(raw)), out, ctypes.c_short(len(out)),
                                   ctypes.byref(out_len), ctypes.c_ushort(0))
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            err = OdbcError("connect", _diag(SQL_HANDLE_DBC, self.dbc))
            self._free()
            raise err

    def _free(self):
        if self.dbc:
            _lib.SQLFreeHandle(SQL_HANDLE_DBC, self.dbc)
            self.dbc = None
        if self.env:
            _lib.SQLFreeHandle(SQL_HANDLE_ENV, self.env)
            self.env = None

    def close(self):
        if self.dbc:
            _lib.SQLDisconnect(self.dbc)
        self._free()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def query(self, sql, params=(), prepare=False, timeout=None):
        """Runs sql with typed parameters [(kind, value)], kind in int, bigint, nvarchar, varbinary, float.

        Returns (column names, SQL types, rows); values come back as int, float, str, bytes or None.
        """
        stmt = SQLHANDLE()
        _check(_lib.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt)), "stmt", SQL_HANDLE_DBC, self.dbc)
        keep = []
        try:
            if timeout is not None:
                _lib.SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, ctypes.c_void_p(timeout), 0)
            for n, (kind, value) in enumerate(params, 1):
                keep.append(self._bind(stmt, n, kind, value))
            raw = sql.encode("utf-16-le") + b"\0\0"
            buf = ctypes.create_string_buffer(raw, len(raw))
            if prepare:
                _check(_lib.SQLPrepareW(stmt, buf, SQL_NTS), "prepare", SQL_HANDLE_STMT, stmt)
                rc = _lib.SQLExecute(stmt)
            else:
                rc = _lib.SQLExecDirectW(stmt, buf, SQL_NTS)
            if rc == SQL_NO_DATA:
                return [], [], []
            _check(rc, "execute", SQL_HANDLE_STMT, stmt)
            return self._fetch(stmt)
        finally:
            _lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

    def query_prepared(self, sql, param_sets):
        """Prepares sql once and executes it with each parameter list in turn; returns the row lists."""
        stmt = SQLHANDLE()
        _check(_lib.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt)), "stmt", SQL_HANDLE_DBC, self.dbc)
        try:
            raw = sql.encode("utf-16-le") + b"\0\0"
            buf = ctypes.create_string_buffer(raw, len(raw))
            _check(_lib.SQLPrepareW(stmt, buf, SQL_NTS), "prepare", SQL_HANDLE_STMT, stmt)
            results = []
            bound = None
            for params in param_sets:
                if bound is None:
                    bound = [self._bind(stmt, n, kind, value) for n, (kind, value) in enumerate(params, 1)]
                else:  # same bindings, new values: the driver executes the prepared statement again
                    for (buf, _), (kind, value) in zip(bound, params):
                        if kind not in ("int", "bigint", "float"):
                            raise ValueError("query_prepared changes numeric parameters only")
                        buf.value = value
                _check(_lib.SQLExecute(stmt), "execute", SQL_HANDLE_STMT, stmt)
                results.append(self._fetch(stmt)[2])
                _lib.SQLFreeStmt(stmt, 0)  # SQL_CLOSE: the cursor, not the prepared statement
            return results
        finally:
            _lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

    def _bind(self, stmt, n, kind, value):
        ind = SQLLEN(0)
        if kind == "int":
            c, s, size, buf = SQL_C_SLONG, SQL_INTEGER, 0, ctypes.c_int32(value or 0)
        elif kind == "bigint":
            c, s, size, buf = SQL_C_SBIGINT, SQL_BIGINT, 0, ctypes.c_int64(value or 0)
        elif kind == "float":
            c, s, size, buf = SQL_C_DOUBLE, SQL_DOUBLE, 0, ctypes.c_double(value or 0.0)
        elif kind == "nvarchar":
            data = (value or "").encode("utf-16-le")
            buf = ctypes.create_string_buffer(data + b"\0\0", len(data) + 2)
            c, s, size = SQL_C_WCHAR, SQL_WVARCHAR, max(1, len(data) // 2)
            ind = SQLLEN(len(data))
        elif kind == "varbinary":
            data = value or b""
            buf = ctypes.create_string_buffer(data, max(1, len(data)))
            c, s, size = SQL_C_BINARY, SQL_VARBINARY, max(1, len(data))
            ind = SQLLEN(len(data))
        else:
            raise ValueError(kind)
        if value is None:
            ind = SQLLEN(SQL_NULL_DATA)
        _check(_lib.SQLBindParameter(stmt, ctypes.c_ushort(n), ctypes.c_short(SQL_PARAM_INPUT), ctypes.c_short(c),
                                     ctypes.c_short(s), ctypes.c_uint64(size), ctypes.c_short(0),
                                     ctypes.byref(buf), SQLLEN(ctypes.sizeof(buf)), ctypes.byref(ind)),
               "bind", SQL_HANDLE_STMT, stmt)
        return buf, ind

    def _fetch(self, stmt):
        ncols = ctypes.c_short()
        _check(_lib.SQLNumResultCols(stmt, ctypes.byref(ncols)), "columns", SQL_HANDLE_STMT, stmt)
        names, types = [], []
        if ncols.value == 0:
            return names, types, []  # no result set (SET, USE, ...)
        for i in range(1, ncols.value + 1):
            name = ctypes.create_string_buffer(256)
            name_len, dtype, nullable, digits = ctypes.c_short(), ctypes.c_short(), ctypes.c_short(), ctypes.c_short()
            size = ctypes.c_uint64()
            _check(_lib.SQLDescribeCol(stmt, ctypes.c_ushort(i), name, ctypes.c_short(256), ctypes.byref(name_len),
                                       ctypes.byref(dtype), ctypes.byref(size), ctypes.byref(digits),
                                       ctypes.byref(nullable)), "describe", SQL_HANDLE_STMT, stmt)
            names.append(name.value.decode("utf-8", "replace"))
            types.append(dtype.value)
        rows = []
        while True:
            rc = _lib.SQLFetch(stmt)
            if rc == SQL_NO_DATA:
                break
            _check(rc, "fetch", SQL_HANDLE_STMT, stmt)
            rows.append(tuple(self._get(stmt, i + 1, t) for i, t in enumerate(types)))
        return names, types, rows

    def _get(self, stmt, col, sqltype):
        ind = SQLLEN()
        if sqltype in _INT_TYPES:
            v = ctypes.c_int64()
            _check(_lib.SQLGetData(stmt, ctypes.c_ushort(col), ctypes.c_short(SQL_C_SBIGINT), ctypes.byref(v),
                                   SQLLEN(8), ctypes.byref(ind)), "get", SQL_HANDLE_STMT, stmt)
            return None if ind.value == SQL_NULL_DATA else v.value
        if sqltype in _FLOAT_TYPES:
            v = ctypes.c_double()
            _check(_lib.SQLGetData(stmt, ctypes.c_ushort(col), ctypes.c_short(SQL_C_DOUBLE), ctypes.byref(v),
                                   SQLLEN(8), ctypes.byref(ind)), "get", SQL_HANDLE_STMT, stmt)
            return None if ind.value == SQL_NULL_DATA else v.value
        binary = sqltype in _BINARY_TYPES
        ctype = SQL_C_BINARY if binary else SQL_C_WCHAR
        buf = ctypes.create_string_buffer(65536)
        _check(_lib.SQLGetData(stmt, ctypes.c_ushort(col), ctypes.c_short(ctype), buf, SQLLEN(len(buf)),
                               ctypes.byref(ind)), "get", SQL_HANDLE_STMT, stmt)
        if ind.value == SQL_NULL_DATA:
            return None
        n = min(ind.value, len(buf) - (0 if binary else 2))
        raw = buf.raw[:n]
        return raw if binary else raw.decode("utf-16-le")
