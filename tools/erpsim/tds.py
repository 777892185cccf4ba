"""TDS 7.x wire format: packets, pre-login, LOGIN7, tokens, data types and RPC parameters."""

import datetime
import decimal
import re
import struct

# Packet types
PT_SQL_BATCH = 0x01
PT_RPC = 0x03
PT_REPLY = 0x04
PT_ATTENTION = 0x06
PT_BULK = 0x07
PT_TRANSACTION = 0x0E
PT_LOGIN7 = 0x10
PT_SSPI = 0x11
PT_PRELOGIN = 0x12

STATUS_EOM = 0x01

# Pre-login encryption values
ENCRYPT_OFF = 0
ENCRYPT_ON = 1
ENCRYPT_NOT_SUP = 2
ENCRYPT_REQ = 3

# Token types
TOK_RETURNSTATUS = 0x79
TOK_COLMETADATA = 0x81
TOK_ORDER = 0xA9
TOK_ERROR = 0xAA
TOK_INFO = 0xAB
TOK_RETURNVALUE = 0xAC
TOK_LOGINACK = 0xAD
TOK_FEATUREEXTACK = 0xAE
TOK_ROW = 0xD1
TOK_NBCROW = 0xD2
TOK_ENVCHANGE = 0xE3
TOK_DONE = 0xFD
TOK_DONEPROC = 0xFE
TOK_DONEINPROC = 0xFF

DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

# Data types
T_NULL = 0x1F
T_IMAGE = 0x22
T_TEXT = 0x23
T_GUID = 0x24
T_INTN = 0x26
T_DATEN = 0x28
T_TIMEN = 0x29
T_DATETIME2N = 0x2A
T_DATETIMEOFFSETN = 0x2B
T_INT1 = 0x30
T_BIT = 0x32
T_INT2 = 0x34
T_INT4 = 0x38
T_DATETIM4 = 0x3A
T_FLT4 = 0x3B
T_MONEY = 0x3C
T_DATETIME = 0x3D
T_FLT8 = 0x3E
T_NTEXT = 0x63
T_BITN = 0x68
T_DECIMALN = 0x6A
T_NUMERICN = 0x6C
T_FLTN = 0x6D
T_MONEYN = 0x6E
T_DATETIMN = 0x6F
T_MONEY4 = 0x7A
T_INT8 = 0x7F
T_BIGVARBIN = 0xA5
T_BIGVARCHR = 0xA7
T_BIGBINARY = 0xAD
T_BIGCHAR = 0xAF
T_NVARCHAR = 0xE7
T_NCHAR = 0xEF

# Latin1_General_CI_AS: LCID 0x0409, case-insensitive, sort id 52 (code page 1252).
COLLATION_1252 = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])

USERTYPE_TIMESTAMP = 80

EPOCH_1900 = datetime.datetime(1900, 1, 1)
PLP_NULL = 0xFFFFFFFFFFFFFFFF
PLP_UNKNOWN = 0xFFFFFFFFFFFFFFFE


class ProtocolError(Exception):
    """The peer sent something that is not valid TDS."""


# ----------------------------------------------------------------------------- helpers

def ucs2(text):
    return text.encode("utf-16-le")


def b_varchar(text):
    data = ucs2(text)
    return struct.pack("<B", len(data) // 2) + data


def us_varchar(text):
    data = ucs2(text)
    return struct.pack("<H", len(data) // 2) + data


def b_varbyte(data):
    return struct.pack("<B", len(data)) + data


class Reader:
    """Bounded little-endian reader over a message body."""

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ProtocolError("message truncated")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def b_varchar(self):
        return self.take(self.u8() * 2).decode("utf-16-le", "replace")

    def us_varchar(self):
        return self.take(self.u16() * 2).decode("utf-16-le", "replace")

    def at_end(self):
        return self.pos >= len(self.data)


# ----------------------------------------------------------------------------- packets

def packets(msg_type, payload, packet_size, spid=0):
    """Splits one message into TDS packets of at most packet_size bytes."""
    chunk = max(packet_size - 8, 1)
    out = []
    pieces = [payload[i:i + chunk] for i in range(0, len(payload), chunk)] or [b""]
    for n, piece in enumerate(pieces):
        status = STATUS_EOM if n == len(pieces) - 1 else 0
        out.append(struct.pack(">BBHHBB", msg_type, status, len(piece) + 8, spid, (n + 1) % 256, 0) + piece)
    return b"".join(out)


# ----------------------------------------------------------------------------- pre-login

PL_VERSION, PL_ENCRYPTION, PL_INSTOPT, PL_THREADID, PL_MARS, PL_TRACEID, PL_FEDAUTH, PL_NONCE = range(8)
PL_TERMINATOR = 0xFF


def parse_prelogin(data):
    """Returns {option: bytes} of a PRELOGIN message."""
    options = {}
    r = Reader(data)
    while True:
        token = r.u8()
        if token == PL_TERMINATOR:
            break
        offset, length = struct.unpack(">HH", r.take(4))
        if offset + length > len(data):
            raise ProtocolError("pre-login option beyond the message")
        options[token] = data[offset:offset + length]
    return options


def build_prelogin(options):
    """options: list of (token, bytes) in order."""
    header_len = 5 * len(options) + 1
    head = b""
    body = b""
    for token, value in options:
        head += struct.pack(">BHH", token, header_len + len(body), len(value))
        body += value
    return head + bytes([PL_TERMINATOR]) + body


# ----------------------------------------------------------------------------- LOGIN7

def _unscramble(data):
    out = bytearray()
    for b in data:
        b ^= 0xA5
        out.append(((b << 4) & 0xF0) | (b >> 4))
    return bytes(out)


def parse_login7(data):
    r = Reader(data)
    fields = {}
    fields["length"] = r.u32()
    fields["tds_version"] = r.u32()
    fields["packet_size"] = r.u32()
    r.take(12)  # client prog version, pid, connection id
    fields["flags1"] = r.u8()
    fields["flags2"] = r.u8()
    fields["type_flags"] = r.u8()
    fields["flags3"] = r.u8()
    r.take(8)  # time zone, LCID
    names = ["host", "user", "password", "app", "server", "extension", "library", "language", "database"]
    spans = {}
    for name in names:
        spans[name] = (r.u16(), r.u16())
    r.take(6)  # client id (MAC)
    for name in ["sspi", "attach_db", "change_password"]:
        spans[name] = (r.u16(), r.u16())

    def text(span):
        off, cch = span
        if off + cch * 2 > len(data):
            raise ProtocolError("login field beyond the message")
        return data[off:off + cch * 2]

    for name in ["host", "user", "app", "server", "library", "language", "database", "attach_db"]:
        fields[name] = text(spans[name]).decode("utf-16-le", "replace")
    fields["password"] = _unscramble(text(spans["password"])).decode("utf-16-le", "replace")
    fields["sspi"] = spans["sspi"][1] > 0
    fields["feature_ext"] = bool(fields["flags3"] & 0x10)
    return fields


# ----------------------------------------------------------------------------- tokens

def tok_envchange(kind, new, old):
    if kind == 7:  # collation: B_VARBYTE values
        body = struct.pack("<B", kind) + b_varbyte(new) + b_varbyte(old)
    else:
        body = struct.pack("<B", kind) + b_varchar(new) + b_varchar(old)
    return struct.pack("<BH", TOK_ENVCHANGE, len(body)) + body


def tok_message(token, number, state, severity, text, server, proc="", line=1):
    body = struct.pack("<iBB", number, state, severity) + us_varchar(text) + b_varchar(server) \
        + b_varchar(proc) + struct.pack("<i", line)
    return struct.pack("<BH", token, len(body)) + body


def tok_error(number, state, severity, text, server, line=1):
    return tok_message(TOK_ERROR, number, state, severity, text, server, "", line)


def tok_info(number, state, severity, text, server, line=1):
    return tok_message(TOK_INFO, number, state, severity, text, server, "", line)


def tok_loginack(tds_version, prog_name, prog_version):
    body = struct.pack("<B", 1) + struct.pack(">I", tds_version) + b_varchar(prog_name) + bytes(prog_version)
    return struct.pack("<BH", TOK_LOGINACK, len(body)) + body


def tok_done(token=TOK_DONE, status=DONE_FINAL, cur_cmd=0, count=0, wide=True):
    if wide:
        return struct.pack("<BHHQ", token, status, cur_cmd, count)
    return struct.pack("<BHHI", token, status, cur_cmd, count)


def tok_returnstatus(value):
    return struct.pack("<Bi", TOK_RETURNSTATUS, value)


# ----------------------------------------------------------------------------- column types

class SqlType:
    """One SQL Server column type: TDS TYPE_INFO and value encoding."""

    def __init__(self, name, tds, size=0, precision=0, scale=0, usertype=0, plp=False):
        self.name = name
        self.tds = tds
        self.size = size
        self.precision = precision
        self.scale = scale
        self.usertype = usertype
        self.plp = plp

    def __repr__(self):
        return "SqlType(%s)" % self.name

    def type_info(self):
        t = self.tds
        if t in (T_INTN, T_BITN, T_FLTN, T_DATETIMN, T_MONEYN):
            return struct.pack("<BB", t, self.size)
        if t in (T_DECIMALN, T_NUMERICN):
            return struct.pack("<BBBB", t, self.size, self.precision, self.scale)
        if t in (T_BIGVARCHR, T_BIGCHAR, T_NVARCHAR, T_NCHAR):
            return struct.pack("<BH", t, 0xFFFF if self.plp else self.size) + COLLATION_1252
        if t in (T_BIGVARBIN, T_BIGBINARY):
            return struct.pack("<BH", t, 0xFFFF if self.plp else self.size)
        if t == T_GUID:
            return struct.pack("<BB", t, 16)
        if t == T_DATEN:
            return struct.pack("<B", t)
        raise ValueError("no TYPE_INFO for %r" % self)

    def encode(self, value):
        """Encodes a value (Python object from SQLite, or None) as TDS data including its length prefix."""
        t = self.tds
        if t in (T_INTN, T_BITN, T_FLTN, T_DATETIMN, T_DECIMALN, T_NUMERICN, T_GUID, T_DATEN):
            if value is None:
                return b"\x00"
            raw = self._fixed(value)
            return struct.pack("<B", len(raw)) + raw
        if value is None:
            return struct.pack("<Q", PLP_NULL) if self.plp else b"\xff\xff"
        raw = self.raw_bytes(value)
        if self.plp:
            out = struct.pack("<Q", len(raw))
            if raw:
                out += struct.pack("<I", len(raw)) + raw
            return out + struct.pack("<I", 0)
        return struct.pack("<H", len(raw)) + raw

    def raw_bytes(self, value):
        """Bytes of a variable-length value."""
        t = self.tds
        if t in (T_NVARCHAR, T_NCHAR):
            text = _as_text(value)
            if not self.plp:
                text = text[: self.size // 2]
            data = ucs2(text)
            if t == T_NCHAR:
                data += " ".encode("utf-16-le") * max(0, (self.size - len(data)) // 2)
            return data[: self.size] if not self.plp else data
        if t in (T_BIGVARCHR, T_BIGCHAR):
            data = _as_text(value).encode("cp1252", "replace")
            if t == T_BIGCHAR:
                data = data.ljust(self.size, b" ")
            return data if self.plp else data[: self.size]
        if t in (T_BIGVARBIN, T_BIGBINARY):
            if isinstance(value, int) and not isinstance(value, bool):
                width = self.size if (t == T_BIGBINARY and self.size) else 8
                data = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "big")
            elif isinstance(value, (bytes, bytearray, memoryview)):
                data = bytes(value)
            else:
                data = _as_text(value).encode("utf-8")
            if t == T_BIGBINARY:
                data = data[: self.size].ljust(self.size, b"\x00")
            return data if self.plp else data[: self.size]
        raise ValueError("not a variable-length type: %r" % self)

    def _fixed(self, value):
        t = self.tds
        if t == T_INTN:
            v = _as_int(value)
            fmt = {1: "<B", 2: "<h", 4: "<i", 8: "<q"}[self.size]
            if self.size == 1:
                v &= 0xFF
            try:
                return struct.pack(fmt, v)
            except struct.error:
                raise ConversionError(8115, "Arithmetic overflow error converting expression to data type %s." % self.name)
        if t == T_BITN:
            return b"\x01" if _as_int(value) else b"\x00"
        if t == T_FLTN:
            v = _as_float(value)
            return struct.pack("<f", v) if self.size == 4 else struct.pack("<d", v)
        if t == T_DATETIMN:
            dt = _as_datetime(value)
            delta = dt - EPOCH_1900
            days = delta.days
            secs = delta.seconds + delta.microseconds / 1e6
            ticks = int(round(secs * 300))
            if self.size == 4:
                return struct.pack("<HH", days, int(secs // 60))
            return struct.pack("<iI", days, ticks)
        if t in (T_DECIMALN, T_NUMERICN):
            d = _as_decimal(value).quantize(decimal.Decimal(1).scaleb(-self.scale), rounding=decimal.ROUND_HALF_UP)
            unscaled = int(d.scaleb(self.scale))
            sign = 1 if unscaled >= 0 else 0
            mag = abs(unscaled)
            if mag >= 10 ** self.precision:
                raise ConversionError(8115, "Arithmetic overflow error converting %s to data type numeric." % type(value).__name__)
            return struct.pack("<B", sign) + mag.to_bytes(self.size - 1, "little")
        if t == T_DATEN:
            dt = _as_datetime(value)
            return (dt.date() - datetime.date(1, 1, 1)).days.to_bytes(3, "little")
        raise ValueError("not a fixed type: %r" % self)


class ConversionError(Exception):
    """A stored value cannot be sent as its column's type (SQL Server error number and text)."""

    def __init__(self, number, text):
        super().__init__(text)
        self.number = number
        self.text = text


def _as_text(value):
    if isinstance(value, str):
        return value
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value).decode("utf-8", "replace")
    if isinstance(value, float):
        return repr(value)
    return str(value)


def _as_int(value):
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, int):
        return value
    if isinstance(value, float):
        return int(value)
    if isinstance(value, (bytes, bytearray)):
        return int.from_bytes(value, "big")
    try:
        return int(str(value).strip())
    except ValueError:
        raise ConversionError(245, "Conversion failed when converting the varchar value '%s' to data type int." % value)


def _as_float(value):
    try:
        return float(value)
    except (TypeError, ValueError):
        raise ConversionError(8114, "Error converting data type varchar to float.")


def _as_decimal(value):
    try:
        if isinstance(value, float):
            return decimal.Decimal(repr(value))
        return decimal.Decimal(str(value).strip())
    except decimal.InvalidOperation:
        raise ConversionError(8114, "Error converting data type varchar to numeric.")


_DT_FORMATS = ["%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S.%f", "%Y-%m-%dT%H:%M:%S",
               "%Y-%m-%d %H:%M", "%Y-%m-%d"]


def _as_datetime(value):
    if isinstance(value, datetime.datetime):
        return value
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return EPOCH_1900 + datetime.timedelta(days=value)
    text = _as_text(value).strip()
    for fmt in _DT_FORMATS:
        try:
            return datetime.datetime.strptime(text, fmt)
        except ValueError:
            pass
    raise ConversionError(241, "Conversion failed when converting date and/or time from character string.")


_TYPE_RE = re.compile(r"^\s*([a-zA-Z_ ]+?)\s*(?:\(\s*(max|\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*$", re.IGNORECASE)


def _decimal_size(precision):
    if precision <= 9:
        return 5
    if precision <= 19:
        return 9
    if precision <= 28:
        return 13
    return 17


def sql_type(declared):
    """SqlType of an SQL Server type name as declared in the store ("nvarchar(255)"), or None if unknown."""
    m = _TYPE_RE.match(declared or "")
    if not m:
        return None
    base = " ".join(m.group(1).lower().split())
    arg1, arg2 = m.group(2), m.group(3)
    is_max = arg1 is not None and arg1.lower() == "max"
    if base.endswith(" max") and arg1 is None:  # as the store keeps nvarchar(max)
        base, is_max = base[:-4], True
    n = int(arg1) if arg1 and not is_max else None
    ints = {"tinyint": 1, "smallint": 2, "int": 4, "integer": 4, "bigint": 8}
    if base in ints:
        return SqlType(base, T_INTN, ints[base])
    if base == "bit":
        return SqlType("bit", T_BITN, 1)
    if base in ("float", "double precision"):
        return SqlType("float", T_FLTN, 8)
    if base == "real":
        return SqlType("real", T_FLTN, 4)
    if base in ("decimal", "numeric", "money", "smallmoney"):
        if base == "money":
            p, s = 19, 4
        elif base == "smallmoney":
            p, s = 10, 4
        else:
            p = n if n is not None else 18
            s = int(arg2) if arg2 else 0
        if not 1 <= p <= 38 or s > p:
            return None
        return SqlType("%s(%d,%d)" % ("numeric" if base == "numeric" else "decimal", p, s),
                       T_NUMERICN if base == "numeric" else T_DECIMALN, _decimal_size(p), p, s)
    if base in ("datetime", "smalldatetime"):
        return SqlType("datetime", T_DATETIMN, 8)
    if base == "date":
        return SqlType("date", T_DATEN, 3)
    if base in ("timestamp", "rowversion"):
        return SqlType("timestamp", T_BIGBINARY, 8, usertype=USERTYPE_TIMESTAMP)
    if base in ("varchar", "char", "text"):
        if base == "text" or is_max:
            return SqlType("varchar(max)", T_BIGVARCHR, 0, plp=True)
        size = n or 1
        if size > 8000:
            return None
        return SqlType("%s(%d)" % (base, size), T_BIGCHAR if base == "char" else T_BIGVARCHR, size)
    if base in ("nvarchar", "nchar", "ntext"):
        if base == "ntext" or is_max:
            return SqlType("nvarchar(max)", T_NVARCHAR, 0, plp=True)
        size = n or 1
        if size > 4000:
            return None
        return SqlType("%s(%d)" % (base, size), T_NCHAR if base == "nchar" else T_NVARCHAR, size * 2)
    if base in ("varbinary", "binary", "image"):
        if base == "image" or is_max:
            return SqlType("varbinary(max)", T_BIGVARBIN, 0, plp=True)
        size = n or 1
        if size > 8000:
            return None
        return SqlType("%s(%d)" % (base, size), T_BIGBINARY if base == "binary" else T_BIGVARBIN, size)
    return None


def column_metadata(columns, wide_usertype=True):
    """COLMETADATA token for [(name, SqlType)]."""
    out = struct.pack("<BH", TOK_COLMETADATA, len(columns))
    for name, st in columns:
        flags = 0x0001 | 0x0008  # nullable, updateable unknown
        if st.usertype == USERTYPE_TIMESTAMP:
            flags = 0x0000
        out += struct.pack("<I" if wide_usertype else "<H", st.usertype) + struct.pack("<H", flags)
        out += st.type_info() + b_varchar(name)
    return out


def row_token(types, values):
    """NBCROW when the row has NULLs, ROW otherwise."""
    if any(v is None for v in values):
        bitmap = bytearray((len(values) + 7) // 8)
        body = b""
        for i, (st, v) in enumerate(zip(types, values)):
            if v is None:
                bitmap[i // 8] |= 1 << (i % 8)
            else:
                body += st.encode(v)
        return bytes([TOK_NBCROW]) + bytes(bitmap) + body
    return bytes([TOK_ROW]) + b"".join(st.encode(v) for st, v in zip(types, values))


def tok_returnvalue(ordinal, name, st, value):
    body = struct.pack("<H", ordinal) + b_varchar(name) + struct.pack("<B", 0x01)
    body += struct.pack("<IH", st.usertype, 0x0001) + st.type_info() + st.encode(value)
    return bytes([TOK_RETURNVALUE]) + body


# ----------------------------------------------------------------------------- incoming values (RPC parameters)

def read_type_info(r):
    """Reads TYPE_INFO; returns a dict describing the type."""
    t = r.u8()
    info = {"tds": t}
    if t in (T_NULL, T_INT1, T_BIT, T_INT2, T_INT4, T_INT8, T_FLT4, T_FLT8, T_DATETIME, T_DATETIM4, T_MONEY, T_MONEY4):
        info["fixed"] = {T_NULL: 0, T_INT1: 1, T_BIT: 1, T_INT2: 2, T_INT4: 4, T_INT8: 8, T_FLT4: 4, T_FLT8: 8,
                         T_DATETIME: 8, T_DATETIM4: 4, T_MONEY: 8, T_MONEY4: 4}[t]
    elif t in (T_INTN, T_BITN, T_FLTN, T_DATETIMN, T_MONEYN, T_GUID):
        info["size"] = r.u8()
    elif t in (T_DECIMALN, T_NUMERICN):
        info["size"] = r.u8()
        info["precision"] = r.u8()
        info["scale"] = r.u8()
    elif t == T_DATEN:
        pass
    elif t in (T_TIMEN, T_DATETIME2N, T_DATETIMEOFFSETN):
        info["scale"] = r.u8()
    elif t in (T_BIGVARCHR, T_BIGCHAR, T_NVARCHAR, T_NCHAR):
        info["size"] = r.u16()
        info["collation"] = r.take(5)
    elif t in (T_BIGVARBIN, T_BIGBINARY):
        info["size"] = r.u16()
    elif t in (T_TEXT, T_NTEXT):
        info["size"] = r.u32()
        info["collation"] = r.take(5)
    elif t == T_IMAGE:
        info["size"] = r.u32()
    else:
        raise ProtocolError("unsupported parameter type 0x%02x" % t)
    return info


def _read_plp(r):
    total = r.u64()
    if total == PLP_NULL:
        return None
    chunks = []
    while True:
        n = r.u32()
        if n == 0:
            break
        chunks.append(r.take(n))
    return b"".join(chunks)


def _decode_text(raw, info, unicode):
    if raw is None:
        return None
    if unicode:
        return raw.decode("utf-16-le", "replace")
    return raw.decode("cp1252", "replace")


def read_value(r, info):
    """Reads one value of the type described by info; returns a Python value or None."""
    t = info["tds"]
    if "fixed" in info:
        n = info["fixed"]
        raw = r.take(n)
        return _fixed_value(t, raw)
    if t in (T_INTN, T_BITN, T_FLTN, T_DATETIMN, T_MONEYN, T_GUID, T_DECIMALN, T_NUMERICN, T_DATEN,
             T_TIMEN, T_DATETIME2N, T_DATETIMEOFFSETN):
        n = r.u8()
        if n == 0:
            return None
        raw = r.take(n)
        if t == T_INTN:
            return int.from_bytes(raw, "little", signed=(n != 1))
        if t == T_BITN:
            return 1 if raw[0] else 0
        if t == T_FLTN:
            return struct.unpack("<f" if n == 4 else "<d", raw)[0]
        if t == T_DATETIMN:
            return _fixed_value(T_DATETIME if n == 8 else T_DATETIM4, raw)
        if t == T_MONEYN:
            return _fixed_value(T_MONEY if n == 8 else T_MONEY4, raw)
        if t == T_GUID:
            return raw
        if t in (T_DECIMALN, T_NUMERICN):
            mag = int.from_bytes(raw[1:], "little")
            d = decimal.Decimal(mag).scaleb(-info["scale"])
            d = d if raw[0] == 1 else -d
            return int(d) if info["scale"] == 0 else float(d)
        if t == T_DATEN:
            return (datetime.date(1, 1, 1) + datetime.timedelta(days=int.from_bytes(raw, "little"))).isoformat()
        if t in (T_TIMEN, T_DATETIME2N, T_DATETIMEOFFSETN):
            scale = info["scale"]
            tlen = {0: 3, 1: 3, 2: 3, 3: 4, 4: 4, 5: 5, 6: 5, 7: 5}[scale]
            ticks = int.from_bytes(raw[:tlen], "little")
            micros = ticks * 10 ** 6 // 10 ** scale
            tm = (datetime.datetime(1, 1, 1) + datetime.timedelta(microseconds=micros)).time()
            if t == T_TIMEN:
                return tm.isoformat()
            day = datetime.date(1, 1, 1) + datetime.timedelta(days=int.from_bytes(raw[tlen:tlen + 3], "little"))
            return datetime.datetime.combine(day, tm).strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    if t in (T_BIGVARCHR, T_BIGCHAR, T_NVARCHAR, T_NCHAR, T_BIGVARBIN, T_BIGBINARY):
        if info["size"] == 0xFFFF:
            raw = _read_plp(r)
        else:
            n = r.u16()
            raw = None if n == 0xFFFF else r.take(n)
        if t in (T_BIGVARBIN, T_BIGBINARY):
            return raw
        return _decode_text(raw, info, t in (T_NVARCHAR, T_NCHAR))
    if t in (T_TEXT, T_NTEXT, T_IMAGE):
        # in RPC parameters these carry a 4-byte length, no text pointer
        n = r.u32()
        if n == 0xFFFFFFFF:
            return None
        raw = r.take(n)
        if t == T_IMAGE:
            return raw
        return _decode_text(raw, info, t == T_NTEXT)
    raise ProtocolError("unsupported parameter type 0x%02x" % t)


def _fixed_value(t, raw):
    if t == T_NULL:
        return None
    if t == T_INT1:
        return raw[0]
    if t == T_BIT:
        return 1 if raw[0] else 0
    if t in (T_INT2, T_INT4, T_INT8):
        return int.from_bytes(raw, "little", signed=True)
    if t == T_FLT4:
        return struct.unpack("<f", raw)[0]
    if t == T_FLT8:
        return struct.unpack("<d", raw)[0]
    if t == T_DATETIME:
        days, ticks = struct.unpack("<iI", raw)
        dt = EPOCH_1900 + datetime.timedelta(days=days, milliseconds=round(ticks * 10 / 3))
        return dt.strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    if t == T_DATETIM4:
        days, mins = struct.unpack("<HH", raw)
        return (EPOCH_1900 + datetime.timedelta(days=days, minutes=mins)).strftime("%Y-%m-%d %H:%M:%S")
    if t == T_MONEY:
        hi, lo = struct.unpack("<iI", raw)
        return ((hi << 32) | lo) / 10000.0
    if t == T_MONEY4:
        return struct.unpack("<i", raw)[0] / 10000.0
    raise ProtocolError("unsupported fixed type 0x%02x" % t)


def skip_all_headers(r, tds_version):
    """Skips ALL_HEADERS at the start of a batch or RPC request (TDS 7.2+)."""
    if tds_version < 0x72090002:
        return
    start = r.pos
    if len(r.data) - start < 4:
        return
    total = struct.unpack("<I", r.data[start:start + 4])[0]
    if total < 4 or start + total > len(r.data):
        raise ProtocolError("bad ALL_HEADERS length")
    r.pos = start + total


def parse_rpc(data, tds_version):
    """Parses an RPC request message into a list of calls: {'proc': name or id, 'params': [...]}."""
    r = Reader(data)
    skip_all_headers(r, tds_version)
    calls = []
    while not r.at_end():
        name_len = r.u16()
        if name_len == 0xFFFF:
            proc = r.u16()
        else:
            proc = r.take(name_len * 2).decode("utf-16-le", "replace")
        r.u16()  # option flags
        params = []
        while not r.at_end():
            nxt = r.data[r.pos]
            if nxt in (0x80, 0xFF, 0xFE):  # batch separator / no-exec flag
                r.pos += 1
                break
            pname = r.b_varchar()
            status = r.u8()
            info = read_type_info(r)
            value = read_value(r, info)
            params.append({"name": pname, "output": bool(status & 0x01), "info": info, "value": value})
        calls.append({"proc": proc, "params": params})
    return calls

