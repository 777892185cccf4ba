#!/usr/bin/env python3
"""A small HTTP/1.1 peer for transport tests. Prints "PORT <n>" once it listens.

The first path segment picks the behaviour:

  POST /echo/      the (inflated) request body as text/xml, deflated when the request was
  POST /plain/     the inflated request body, never deflated
  POST /whoami/    request facts, one "name=hex" line each
  POST /html/      404 with text/html
  POST /fault/     500 with a text/xml body
  POST /big/       announces 100 MB, sends 2 MiB, closes
  POST /endless/   a chunked body without end
  POST /bomb/      a deflated body inflating to 8 MiB
  POST /stall/     prints "STALLING", answers nothing until the client goes away
  POST /drop/      closes without an answer
  POST /close/     answers like echo, then closes the connection
  POST /upload/    stores the upload and answers 204 ("status=200" in the query: 200)
  POST /lastupload/  what the last upload stored, as facts
  GET  /download/  a file; "name=<n>" in the query names it, "deflate" compresses it
  GET  /xmlanswer/ a text/xml answer to a download
"""

import argparse
import http.server
import socket
import ssl
import sys
import threading
import urllib.parse
import zlib

STATE = {"connections": 0, "last_upload": {}}
LOCK = threading.Lock()


def facts_text(facts):
    lines = []
    for key, value in sorted(facts.items()):
        raw = value if isinstance(value, bytes) else str(value).encode("utf-8")
        lines.append("%s=%s" % (key, raw.hex()))
    return ("\n".join(lines) + "\n").encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        with LOCK:
            STATE["connections"] += 1
            self.number = STATE["connections"]
        self.index = 0

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="text/xml; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        deflated = self.headers.get("Content-Encoding", "").lower() == "deflate"
        return (zlib.decompress(raw) if deflated and raw else raw), deflated, raw

    def do_GET(self):
        self.index += 1
        path, _, query = self.path.partition("?")
        params = urllib.parse.parse_qs(query)
        if path.startswith("/download/"):
            data = b"file \xe4 content\n" * 200
            name = params.get("name", ["x"])[0]
            headers = []
            if "deflate" in params:
                data = zlib.compress(data, 1)
                headers.append(("Content-Encoding", "deflate"))
            quoted = '"%s"' % urllib.parse.quote(name, safe="")
            self.reply(200, data, "application/octet-stream; name=" + quoted, headers)
        elif path.startswith("/xmlanswer/"):
            self.reply(200, b"<answer/>")
        else:
            self.reply(404, b"no", "text/plain")

    def do_POST(self):
        self.index += 1
        path = self.path.split("?")[0]
        kind = path.strip("/").split("/")[0]
        if kind == "drop":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if kind == "stall":
            self.read_body()
            print("STALLING", flush=True)
            self.connection.settimeout(30)
            try:
                self.connection.recv(1)
            except OSError:
                pass
            self.close_connection = True
            return
        body, deflated, raw = self.read_body()
        if kind in ("echo", "close"):
            out = zlib.compress(body, 1) if deflated and body else body
            headers = [("Content-Encoding", "deflate")] if deflated and body else []
            self.reply(200, out, headers=headers)
            if kind == "close":
                self.close_connection = True
        elif kind == "plain":
            self.reply(200, body)
        elif kind == "whoami":
            auth = self.headers.get("Authorization", "")
            if auth.startswith("Basic "):
                import base64
                auth = base64.b64decode(auth[6:])
            facts = {"method": self.command, "path": self.path, "auth": auth,
                     "useragent": self.headers.get("User-Agent", ""),
                     "contenttype": self.headers.get("Content-Type", ""),
                     "accept": self.headers.get("Accept", ""),
                     "encoding": self.headers.get("Content-Encoding", ""),
                     "expect": "yes" if "Expect" in self.headers else "no",
                     "connectionheader": self.headers.get("Connection", ""),
                     "connection": self.number, "index": self.index, "body": body, "raw": raw}
            self.reply(200, facts_text(facts))
        elif kind == "html":
            self.send_response(404, "Not Found")
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "9")
            self.end_headers()
            self.wfile.write(b"Not Found")
        elif kind == "fault":
            self.reply(500, b"<fault/>")
        elif kind == "big":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", "100000000")
            self.end_headers()
            try:
                self.wfile.write(b"x" * (2 * 1024 * 1024))
            except OSError:
                pass
            self.close_connection = True
        elif kind == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"y" * 65536
            try:
                for _ in range(4096):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except OSError:
                pass
            self.close_connection = True
        elif kind == "bomb":
            self.reply(200, zlib.compress(b"\0" * (8 * 1024 * 1024), 9), headers=[("Content-Encoding", "deflate")])
        elif kind == "upload":
            STATE["last_upload"] = {"path": self.path, "contenttype": self.headers.get("Content-Type", ""),
                                    "accept": self.headers.get("Accept", ""),
                                    "encoding": self.headers.get("Content-Encoding", ""), "data": body}
            if "status=200" in self.path:
                self.reply(200, b"<ok/>")
            else:
                self.send_response(204)
                self.end_headers()
        elif kind == "lastupload":
            self.reply(200, facts_text(STATE["last_upload"]))
        else:
            self.reply(404, b"unknown", "text/plain")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
