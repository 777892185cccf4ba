"""RPCP: the header line and the binary record encoding."""

import struct

from . import schema, wire
from .values import WireError

MAGIC = b"RPCP"
TEXT_FIELDS = ("Message", "Method", "FileName", "Username", "Password", "UserAgent")
KIND_DOWNLOAD, KIND_UPLOAD, KIND_CALL, KIND_RESPONSE = 1, 2, 3, 4


def new_header(**fields):
    h = {"Version": b"1.0", "Kind": 0, "Compressed": False, "KeepAlive": False, "ContentLength": 0,
         "StatusCode": 0, "Timeout": 60000}
    for n in TEXT_FIELDS:
        h[n] = b""
    for n, v in fields.items():
        h[n] = v.encode("cp1252", "replace") if isinstance(v, str) and n in TEXT_FIELDS + ("Version",) else v
    return h


def pack_header(h):
    """Header bytes before escaping. Texts longer than 255 bytes are refused."""
    out = bytearray(MAGIC)
    out += h["Version"][:3].ljust(3, b"\0")
    out += struct.pack("<BBBii", h["Kind"], 1 if h["Compressed"] else 0, 1 if h["KeepAlive"] else 0,
                       h["ContentLength"], h["StatusCode"])
    for n in TEXT_FIELDS:
        t = h[n]
        if len(t) > 255:
            raise ValueError("header text %s longer than 255 bytes" % n)
        out.append(len(t))
        out += t
    out += struct.pack("<i", h["Timeout"])
    return bytes(out)


def escape(raw):
    return raw.replace(b"\\", b"\\\\").replace(b"\n", b"\\n")


def unescape(line):
    out = bytearray()
    i = 0
    n = len(line)
    while i < n:
        c = line[i]
        if c == 0x5C:
            if i + 1 >= n:
                break
            nxt = line[i + 1]
            out.append(0x0A if nxt == 0x6E else nxt)
            i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


def header_line(h):
    """The escaped header followed by its line feed."""
    return escape(pack_header(h)) + b"\n"


def parse_header(line):
    """Reads an escaped header line (without its line feed). Raises WireError on a bad header."""
    raw = unescape(line)
    if len(raw) < 7 or raw[:4].upper() != MAGIC:
        raise WireError(400, "Invalid request header: bad magic")
    if raw[4:7] != b"1.0":
        raise WireError(400, "Invalid request header: unsupported version %r" % raw[4:7].decode("latin-1"))
    h = new_header()
    p = 7
    try:
        h["Kind"], comp, keep, h["ContentLength"], h["StatusCode"] = struct.unpack_from("<BBBii", raw, p)
        h["Compressed"], h["KeepAlive"] = comp != 0, keep != 0
        p += 11
        for n in TEXT_FIELDS:
            k = raw[p]
            p += 1
            if p + k > len(raw):
                raise IndexError
            h[n] = raw[p:p + k]
            p += k
        (h["Timeout"],) = struct.unpack_from("<i", raw, p)
    except (struct.error, IndexError):
        raise WireError(400, "Invalid request header: truncated") from None
    return h


class _Reader:
    def __init__(self, data, problems):
        self.data = data
        self.pos = 0
        self.problems = problems

    def left(self):
        return len(self.data) - self.pos

    def take(self, n, what, cls):
        if n < 0 or self.left() < n:
            raise WireError(400, 'Missing value for property "%s" in object "%s".' % (what, cls))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def i32(self, what, cls):
        return struct.unpack("<i", self.take(4, what, cls))[0]


def _decode_field(r, t, name, cls):
    k = schema.kind_of(t)
    if k in ("int", "set"):
        return r.i32(name, cls)
    if k == "enum":
        v = r.i32(name, cls)
        if not 0 <= v < schema.enum_bound(t):
            raise WireError(400, 'Invalid value for property "%s" in object "%s": Does not fit bounds 0 - %d, '
                                 'value is %d.' % (name, cls, schema.enum_bound(t) - 1, v))
        return v
    if k == "bool":
        v = r.i32(name, cls)
        if v not in (0, 1):
            r.problems.add("%s.%s: Boolean value %d" % (cls, name, v))
        return v != 0
    if k == "int64":
        return struct.unpack("<q", r.take(8, name, cls))[0]
    if k in ("double", "datetime"):
        return struct.unpack("<d", r.take(8, name, cls))[0]
    if k in ("string", "binary"):
        n = r.i32(name, cls)
        if n < 0 or r.left() < n:
            raise WireError(400, 'Missing value for property "%s" in object "%s" (string not found).' % (name, cls))
        b = r.take(n, name, cls)
        return wire.cp1252_decode(b) if k == "string" else b
    # record or array: length, then its own encoding
    n = r.i32(name, cls)
    if n < 0 or r.left() < n:
        raise WireError(400, 'Missing value for property "%s" in object "%s" (object not found).' % (name, cls))
    sub = _Reader(r.take(n, name, cls), r.problems)
    if n == 0:
        return schema.initial(t)
    v = _decode_container(sub, t, "%s.%s" % (cls, name))
    if sub.left():
        r.problems.add("%s.%s: %d bytes left over inside the field" % (cls, name, sub.left()))
    return v


def _decode_record(r, cls):
    return {n: _decode_field(r, t, n, cls) for n, t in schema.RECORDS[cls]}


def _decode_container(r, t, where):
    k = schema.kind_of(t)
    if k == "rec":
        return _decode_record(r, schema.target_of(t))
    count = r.i32("(count)", where)
    if count < 0:
        raise WireError(400, 'Negative array count in "%s".' % where)
    out = []
    for _ in range(count):
        if r.left() == 0:
            r.problems.add("%s: array count %d, only %d elements" % (where, count, len(out)))
            break
        if k == "intarr":
            out.append(r.i32("(element)", where))
        elif k == "strarr":
            out.append(_decode_field(r, "string", "(element)", where))
        else:
            out.append(_decode_record(r, schema.target_of(t)))
    return out


def decode_params(method, data, problems):
    """The positional parameters of a call (all but Return), in order."""
    params, _ = schema.METHODS[method]
    r = _Reader(data, problems)
    values = [_decode_field(r, t, n, method) for n, t in params]
    if r.left():
        problems.add("%s: %d bytes after the last parameter" % (method, r.left()))
    return values


def encode_value(t, v):
    """The bytes of one field value (records and arrays with their length in front)."""
    k = schema.kind_of(t)
    if k in ("int", "set", "enum"):
        return struct.pack("<i", int(v))
    if k == "bool":
        return struct.pack("<i", 1 if v else 0)
    if k == "int64":
        return struct.pack("<q", int(v))
    if k in ("double", "datetime"):
        return struct.pack("<d", float(v))
    if k == "string":
        b = wire.cp1252_encode(v)
        return struct.pack("<i", len(b)) + b
    if k == "binary":
        return struct.pack("<i", len(v)) + v
    body = encode_container(t, v)
    return struct.pack("<i", len(body)) + body


def encode_container(t, v):
    k = schema.kind_of(t)
    if k == "rec":
        out = bytearray()
        for n, ft in schema.RECORDS[schema.target_of(t)]:
            out += encode_value(ft, v.get(n, schema.initial(ft)))
        return bytes(out)
    out = bytearray(struct.pack("<i", len(v)))
    for e in v:
        if k == "intarr":
            out += struct.pack("<i", e)
        elif k == "strarr":
            out += encode_value("binary" if isinstance(e, bytes) else "string", e)
        else:
            out += encode_container("rec:" + schema.target_of(t), e)
    return bytes(out)


def encode_return(method, value):
    """The response body: only Return, as the caller's load expects it."""
    _, rt = schema.METHODS[method]
    if rt is None:
        return b""
    return encode_value(rt, value)
