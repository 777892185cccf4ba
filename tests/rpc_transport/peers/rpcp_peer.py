#!/usr/bin/env python3
"""A small RPCP peer for transport tests, written from the header table of the protocol.

Prints "PORT <n>" once it listens. The request's Method picks the behaviour:

  echo            200 with the (inflated) request body, compressed when the request was
  whoami          200 with the request header fields and connection facts (facts_text)
  empty           200 without body
  error:<c>:<m>   status <c> with message <m>
  kind3           a response header of kind 3
  badmagic        a line that is not a header
  oversize        ContentLength 0x7FFFFFF0, then a few bytes
  negative        ContentLength 0xFFFFFFFF
  truncated       ContentLength 100, 10 bytes, then the connection closes
  stall           prints "STALLING" and answers nothing until the client goes away
  drop            closes the connection without an answer
  longline        70000 bytes without a line feed
  zipbomb         a compressed body inflating to 8 MiB of zeros
  badzlib         Compressed set on bytes that are not a zlib stream
  close           answers like echo, then closes the connection
  cp1252          200, Message "Grüße €" in Windows-1252
Uploads (kind 2) are stored and answered 204 ("upload-200" in the query: 200); "lastupload"
returns what was stored. Downloads (kind 1): "file:<name>" sends a file named <name>,
"fileerror" answers status 701.
"""

import argparse
import socket
import ssl
import struct
import sys
import threading
import zlib

MAGIC = b"RPCP"


def escape(raw):
    return raw.replace(b"\\", b"\\\\").replace(b"\n", b"\\n")


def unescape(line):
    out = bytearray()
    i = 0
    while i < len(line):
        c = line[i]
        if c == 0x5C:
            i += 1
            if i >= len(line):
                break
            out.append(0x0A if line[i] == ord("n") else line[i])
        else:
            out.append(c)
        i += 1
    return bytes(out)


TEXTS = ["message", "method", "filename", "username", "password", "useragent"]


def facts_text(facts):
    """One line per fact: name=hex of its bytes (texts as UTF-8, bools as 0/1)."""
    lines = []
    for key, value in sorted(facts.items()):
        if isinstance(value, bool):
            value = int(value)
        raw = value if isinstance(value, bytes) else str(value).encode("utf-8")
        lines.append("%s=%s" % (key, raw.hex()))
    return ("\n".join(lines) + "\n").encode()


def encode_header(h):
    raw = bytearray(MAGIC + h.get("version", b"1.0"))
    raw += struct.pack("<BBBIi", h.get("kind", 4), 1 if h.get("compressed") else 0,
                       1 if h.get("keepalive") else 0, h.get("length", 0) & 0xFFFFFFFF, h.get("status", 0))
    for name in TEXTS:
        value = h.get(name, b"")
        raw.append(len(value))
        raw += value
    raw += struct.pack("<i", h.get("timeout", 60000))
    return escape(bytes(raw)) + b"\n"


def decode_header(line):
    raw = unescape(line)
    if raw[:4].upper() != MAGIC or raw[4:7] != b"1.0":
        raise ValueError("bad header")
    kind, compressed, keepalive, length, status = struct.unpack_from("<BBBIi", raw, 7)
    pos = 7 + 3 + 8
    h = {"kind": kind, "compressed": bool(compressed), "keepalive": bool(keepalive), "length": length,
         "status": status}
    for name in TEXTS:
        n = raw[pos]
        h[name] = raw[pos + 1:pos + 1 + n]
        if len(h[name]) != n:
            raise ValueError("cut short")
        pos += 1 + n
    (h["timeout"],) = struct.unpack_from("<i", raw, pos)
    return h


class Peer:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.connections = 0
        self.last_upload = {}

    def serve(self):
        family = socket.AF_INET6 if self.args.ipv6 else socket.AF_INET
        host = "::1" if self.args.ipv6 else "127.0.0.1"
        listener = socket.socket(family, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((host, 0))
        listener.listen(16)
        context = None
        if self.args.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.args.cert, self.args.key)
        print("PORT %d" % listener.getsockname()[1], flush=True)
        while True:
            conn, _ = listener.accept()
            with self.lock:
                self.connections += 1
                number = self.connections
            threading.Thread(target=self.handle, args=(conn, context, number), daemon=True).start()

    def handle(self, conn, context, number):
        try:
            conn.settimeout(30)
            if context:
                conn = context.wrap_socket(conn, server_side=True)
            reader = conn.makefile("rb")
            index = 0
            while True:
                line = reader.readline(100000)
                if not line:
                    return
                index += 1
                request = decode_header(line.rstrip(b"\n"))
                body = reader.read(request["length"]) if request["length"] else b""
                if not self.answer(conn, reader, request, body, number, index):
                    return
        except (OSError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def send(self, conn, header, body=b""):
        header.setdefault("keepalive", True)
        header["length"] = header.get("length", len(body))
        conn.sendall(encode_header(header) + body)

    def answer(self, conn, reader, request, body, number, index):
        method = request["method"].decode("cp1252")
        kind = request["kind"]
        if kind == 2:
            data = zlib.decompress(body) if request["compressed"] and body else body
            self.last_upload = {"method": method, "filename": request["filename"],
                                "compressed": request["compressed"], "data": data}
            self.send(conn, {"status": 200 if "upload-200" in method else 204})
            return True
        if kind == 1:
            if method == "fileerror":
                self.send(conn, {"status": 701, "message": b"No such file"})
                return True
            name = method.split(":", 1)[1].encode("cp1252")
            data = b"downloaded \xe4 content\n" * 100
            if request["compressed"]:
                data = zlib.compress(data, 1)
            self.send(conn, {"status": 200, "filename": name, "compressed": request["compressed"]}, data)
            return True
        if request["compressed"] and body:
            body = zlib.decompress(body)
        if method in ("echo", "close"):
            out = zlib.compress(body, 1) if request["compressed"] and body else body
            self.send(conn, {"status": 200, "compressed": request["compressed"] and bool(body),
                             "keepalive": request["keepalive"]}, out)
            return method == "echo" and request["keepalive"]
        if method == "whoami":
            facts = dict(request)
            facts.update({"connection": number, "index": index, "body": body})
            self.send(conn, {"status": 200}, facts_text(facts))
            return True
        if method == "lastupload":
            self.send(conn, {"status": 200}, facts_text(self.last_upload))
            return True
        if method == "empty":
            self.send(conn, {"status": 200})
            return True
        if method.startswith("error:"):
            _, code, message = method.split(":", 2)
            self.send(conn, {"status": int(code), "message": message.encode("cp1252")})
            return True
        if method == "cp1252":
            self.send(conn, {"status": 200, "message": "Grüße €".encode("cp1252")}, b"x")
            return True
        if method == "kind3":
            self.send(conn, {"status": 200, "kind": 3})
            return True
        if method == "badmagic":
            conn.sendall(b"HTTP/1.0 200 OK\n")
            return True
        if method == "oversize":
            self.send(conn, {"status": 200, "length": 0x7FFFFFF0}, b"abc")
            return True
        if method == "negative":
            self.send(conn, {"status": 200, "length": 0xFFFFFFFF}, b"abc")
            return True
        if method == "truncated":
            self.send(conn, {"status": 200, "length": 100}, b"0123456789")
            return False
        if method == "stall":
            print("STALLING", flush=True)
            conn.settimeout(30)
            try:
                conn.recv(1)
            except OSError:
                pass
            return False
        if method == "drop":
            return False
        if method == "longline":
            conn.sendall(b"R" * 70000)
            return False
        if method == "zipbomb":
            data = zlib.compress(b"\0" * (8 * 1024 * 1024), 9)
            self.send(conn, {"status": 200, "compressed": True}, data)
            return True
        if method == "badzlib":
            self.send(conn, {"status": 200, "compressed": True}, b"not zlib at all")
            return True
        self.send(conn, {"status": 500, "message": ("Unknown method " + method).encode("cp1252")})
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ipv6", action="store_true")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    Peer(parser.parse_args()).serve()


if __name__ == "__main__":
    sys.exit(main())
