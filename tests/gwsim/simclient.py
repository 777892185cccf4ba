"""Test-side peers for gwsim, written from the wire descriptions and independent of gwsim's encoders.

RPCP headers are laid out byte by byte from the header table; binary records are written and
read from field-type strings copied from the record tables.
"""

import base64
import http.client
import json
import os
import re
import socket
import ssl
import struct
import sys
import zlib

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tools"))

from gwsim.testing import GwSim, GwSimError, login  # noqa: E402,F401

INSTANCE = "0123456789ABCDEF0123456789ABCDEF"
OTHER_INSTANCE = "FEDCBA9876543210FEDCBA9876543210"

# --- RPCP header -----------------------------------------------------------------------------


def header(kind, content_length=0, method=b"", username=b"", password=b"", compressed=0, keep_alive=1,
           status=0, message=b"", file_name=b"", user_agent=b"KALMIRODE RPC Client 1.0.0 build 1", timeout=5000,
           magic=b"RPCP", version=b"1.0"):
    """Header bytes before escaping, offset by offset."""
    out = bytearray()
    out += magic                                  # 0..3
    out += version                                # 4..6
    out.append(kind)                              # 7
    out.append(compressed)                        # 8
    out.append(keep_alive)                        # 9
    out += struct.pack("<i", content_length)      # 10..13
    out += struct.pack("<i", status)              # 14..17
    for text in (message, method, file_name, username, password, user_agent):
        out.append(len(text))
        out += text
    out += struct.pack("<i", timeout)
    return bytes(out)


def escape(raw):
    out = bytearray()
    for b in raw:
        if b == 0x0A:
            out += b"\\n"
        elif b == 0x5C:
            out += b"\\\\"
        else:
            out.append(b)
    return bytes(out)


def unescape(line):
    out = bytearray()
    i = 0
    while i < len(line):
        if line[i] == 0x5C and i + 1 < len(line):
            out.append(0x0A if line[i + 1] == ord("n") else line[i + 1])
            i += 2
        elif line[i] == 0x5C:
            i += 1
        else:
            out.append(line[i])
            i += 1
    return bytes(out)


def parse_response_header(raw):
    """dict of the fields of an unescaped header."""
    assert raw[:4].upper() == b"RPCP", raw[:16]
    h = {"version": raw[4:7], "kind": raw[7], "compressed": raw[8], "keep_alive": raw[9],
         "content_length": struct.unpack_from("<i", raw, 10)[0], "status": struct.unpack_from("<i", raw, 14)[0]}
    p = 18
    for name in ("message", "method", "file_name", "username", "password", "user_agent"):
        n = raw[p]
        h[name] = raw[p + 1:p + 1 + n]
        p += 1 + n
    h["timeout"] = struct.unpack_from("<i", raw, p)[0]
    return h


class Rpcp:
    """One RPCP connection."""

    def __init__(self, port, host="127.0.0.1", tls_context=None, server_hostname="localhost", timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        if tls_context is not None:
            self.sock = tls_context.wrap_socket(self.sock, server_hostname=server_hostname)
        self.buf = b""

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *a):
        self.close()

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("connection closed")
        self.buf += chunk

    def read_line(self, limit=1 << 20):
        while b"\n" not in self.buf:
            if len(self.buf) > limit:
                raise ValueError("header line longer than %d bytes" % limit)
            self._fill()
        line, self.buf = self.buf.split(b"\n", 1)
        return line

    def read_exact(self, n):
        while len(self.buf) < n:
            self._fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def read_all(self):
        """Everything until the peer closes."""
        while True:
            try:
                self._fill()
            except EOFError:
                data, self.buf = self.buf, b""
                return data

    def call(self, method, body=b"", user=None, password=b"demo", compressed=False, keep_alive=1, **kw):
        user = ("%s-demo" % INSTANCE).encode() if user is None else user
        payload = zlib.compress(body, 1) if compressed and body else body
        raw = header(3, len(payload), method.encode("cp1252"), user, password, compressed=int(compressed),
                     keep_alive=keep_alive, **kw)
        self.send(escape(raw) + b"\n" + payload)
        return self.response()

    def response(self):
        h = parse_response_header(unescape(self.read_line()))
        body = self.read_exact(h["content_length"]) if h["content_length"] > 0 else b""
        if h["compressed"]:
            body = zlib.decompress(body)
        return h, body


# --- binary records --------------------------------------------------------------------------
# One letter per field, in table order: i Integer/Enumeration/Set, b Boolean, q Int64,
# d Double/DateTime, s String/Binary, r nested record, a array (both as length + bytes).

DETAILED_ITEM_FIELDS = [
    ("ID", "i"), ("RefID", "i"), ("GroupRef", "i"), ("GroupName", "s"), ("GroupPath", "s"),
    ("GroupForceTopic", "b"), ("GroupPrevRef", "i"), ("UserRef", "i"), ("UserName", "s"), ("UserPrevRef", "i"),
    ("TopicRef", "i"), ("TopicName", "s"), ("TopicPath", "s"), ("TopicPrevRef", "i"), ("ColorRef", "i"),
    ("ColorCode", "i"), ("ColorName", "s"), ("ColorPrevRef", "i"), ("TemplateRef", "i"), ("TemplateName", "s"),
    ("TextBlockRef", "i"), ("TextBlockName", "s"), ("TextBlockPath", "s"), ("State", "i"), ("Kind", "i"),
    ("PreviousKind", "i"), ("Priority", "i"), ("Flags", "i"), ("Classified", "a"), ("From", "r"),
    ("Recipients", "a"), ("Subject", "s"), ("Number", "s"), ("Size", "i"), ("StartDate", "d"), ("EndDate", "d"),
    ("Remind", "d"), ("NextWorkflow", "d"), ("ReadingUsers", "a"), ("LockData", "r"), ("Created", "d"),
    ("Modified", "d"), ("Protocol", "a"), ("Remarks", "a"), ("Attachments", "a"), ("Recurrence", "r"),
    ("Properties", "r"), ("UserFields", "a"), ("RemindUsers", "a"), ("ReadUsers", "a"), ("Rules", "a"),
    ("Variables", "a"), ("Pop3Ref", "i"), ("ExcludesAi", "i")]
ITEM_PROPERTIES = [(n, "r") for n in ("Appointment", "Contact", "Email", "Fax", "Letter", "Note", "Message",
                                      "Task", "Call", "Files")]
CONTACT = [("Salutation", "s"), ("Title", "s"), ("Firstname", "s"), ("Secondname", "s"), ("Lastname", "s"),
           ("Callname", "s"), ("Company", "s"), ("Birthday", "d"), ("Url", "s"), ("Sex", "i"), ("Picture", "s"),
           ("EditorData", "s"), ("ViewData", "s"), ("ComLinks", "a")]
COMLINK = [("ItemRef", "i"), ("Kind", "i"), ("Category", "i"), ("Preferred", "b"), ("Text", "s"),
           ("Relevance", "d"), ("Mru", "b")]
PROTOCOL_ITEM = [("Date", "d"), ("UserRef", "i"), ("UserName", "s"), ("RuleName", "s"), ("Text", "s")]
USER_FIELD_ITEM = [("FieldRef", "i"), ("Name", "s"), ("Description", "s"), ("Visible", "i"), ("Condition", "s"),
                   ("Highlight", "b"), ("ReadOnly", "b"), ("DataType", "i"), ("Validation", "s"), ("Values", "s"),
                   ("Regex", "s"), ("DisplayFormat", "s"), ("Value", "s")]
GROUP = [("ID", "i"), ("ParentRef", "i"), ("CategoryRefs", "a"), ("UserRefs", "a"), ("Signatures", "r"),
         ("Order", "i"), ("WorkSpace", "i"), ("Name", "s"), ("Path", "s"), ("Email", "s"), ("Phone", "s"),
         ("Fax", "s"), ("Mobile", "s"), ("PostalAddress", "s"), ("Message", "s"), ("ForceTopic", "b"),
         ("LockData", "r"), ("Created", "d"), ("Modified", "d")]
USER_FIELD = [("ID", "i"), ("Name", "s"), ("Description", "s"), ("Protects", "i"), ("Visible", "i"),
              ("Condition", "s"), ("Highlight", "b"), ("ReadOnly", "b"), ("DataType", "i"), ("Kinds", "i"),
              ("Validation", "s"), ("Values", "s"), ("Regex", "s"), ("Match", "s"), ("RemoveChars", "s"),
              ("Weight", "i"), ("DisplayFormat", "s"), ("Order", "i"), ("LockData", "r"), ("Created", "d"),
              ("Modified", "d")]


def i32(v):
    return struct.pack("<i", v)


def lp(data):
    """Length-prefixed bytes (strings, nested records and arrays)."""
    return i32(len(data)) + data


def record(fields, values):
    """Binary form of a record: every field in order, missing ones at their initial value.
    values: str for s (Windows-1252), bytes for s/r/a (already encoded)."""
    out = bytearray()
    for name, t in fields:
        v = values.get(name)
        if t in "ie":
            out += i32(v or 0)
        elif t == "b":
            out += i32(1 if v else 0)
        elif t == "q":
            out += struct.pack("<q", v or 0)
        elif t == "d":
            out += struct.pack("<d", v or 0.0)
        elif t == "s":
            out += lp(v.encode("cp1252") if isinstance(v, str) else (v or b""))
        elif t in "ra":
            out += lp(v if v is not None else (b"" if t == "r" else i32(0)))
    return bytes(out)


def struct_array(fields, elements):
    return i32(len(elements)) + b"".join(record(fields, e) for e in elements)


def read_record(fields, data, pos=0):
    """(dict, new position): strings come back as bytes, nested records and arrays as raw bytes."""
    out = {}
    for name, t in fields:
        if t in "ieb":
            out[name] = struct.unpack_from("<i", data, pos)[0]
            pos += 4
        elif t == "q":
            out[name] = struct.unpack_from("<q", data, pos)[0]
            pos += 8
        elif t == "d":
            out[name] = struct.unpack_from("<d", data, pos)[0]
            pos += 8
        else:
            n = struct.unpack_from("<i", data, pos)[0]
            out[name] = data[pos + 4:pos + 4 + n]
            assert len(out[name]) == n, "field %s cut short" % name
            pos += 4 + n
    return out, pos


def read_struct_array(fields, data):
    n = struct.unpack_from("<i", data, 0)[0]
    pos = 4
    out = []
    for _ in range(n):
        rec, pos = read_record(fields, data, pos)
        out.append(rec)
    assert pos == len(data), "bytes left after the array"
    return out


# --- JSON-RPC over http.client ---------------------------------------------------------------

def basic(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode("utf-8")).decode("ascii")


PROGRAM_AGENT = "KALMIRODE RPC Client 1.0.0 build 1"


def program_json(value):
    """JSON as the program writes it: compact, '/' escaped, \\u00XX escapes in upper case."""
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":")).replace("/", "\\/")
    return re.sub(r"\\u00([0-9a-f]{2})", lambda m: "\\u00" + m.group(1).upper(), text)


def json_call(conn, method, params, user="%s-demo" % INSTANCE, password="demo", compress=False,
              content_type="application/json; charset=utf-8", raw_body=None, user_agent=PROGRAM_AGENT,
              accept="application/json; charset=utf-8"):
    """Sends the headers of the program's client unless told otherwise."""
    """(HTTP response, parsed body) of one JSON-RPC call on an http.client connection."""
    body = raw_body if raw_body is not None else program_json(
        {"version": "1.1", "method": method, "params": params}).encode("utf-8")
    headers = {"Content-Type": content_type, "Accept": accept, "Authorization": basic(user, password),
               "Connection": "keep-alive", "User-Agent": user_agent}
    if compress:
        body = zlib.compress(body, 1)
        headers["Content-Encoding"] = "deflate"
    conn.request("POST", "/json/", body=body, headers=headers)
    resp = conn.getresponse()
    data = resp.read()
    if (resp.getheader("Content-Encoding") or "").lower() == "deflate":
        data = zlib.decompress(data)
    return resp, data


def tls_client_context(ca_file, max_version=None):
    ctx = ssl.create_default_context(cafile=ca_file)
    if max_version is not None:
        ctx.maximum_version = max_version
    return ctx


def http_connection(sim, tls=False, ca_file=None, timeout=10):
    if tls:
        return http.client.HTTPSConnection("localhost", sim.ports["https"], timeout=timeout,
                                           context=tls_client_context(ca_file or sim.ca_file))
    return http.client.HTTPConnection(sim.host, sim.ports["http"], timeout=timeout)
