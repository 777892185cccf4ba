"""HTTP/1.1 server: the XML-RPC and JSON-RPC endpoints, uploads and downloads, faults."""

import base64
import http.server
import ssl
import urllib.parse

from . import compression, service, wire
from .transports import JUNK, SERVER_AGENT, close_both, hold, pause, send_all, stream


ENDPOINTS = {"xmlrpc": ("xmlrpc", "text/xml"), "json": ("jsonrpc", "application/json")}
REASONS = {200: "OK", 204: "No Content", 400: "Bad Request", 404: "Not Found", 411: "Length Required",
           413: "Payload Too Large", 415: "Unsupported Media Type", 500: "Internal Server Error",
           502: "Bad Gateway", 503: "Service Unavailable"}


class HttpHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "gwsim"
    timeout = None

    def log_message(self, fmt, *args):
        if self.server.app.verbose:
            super().log_message(fmt, *args)

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def _route(self):
        """(endpoint key, rest of the path after it, query string) or None."""
        parsed = urllib.parse.urlsplit(self.path)
        path = parsed.path
        for key in ENDPOINTS:
            base = "/" + key
            if path == base or path.startswith(base + "/"):
                return key, urllib.parse.unquote(path[len(base) + 1:]), parsed.query
        return None

    def _plain(self, status, text):
        body = (text + "\n").encode("utf-8")
        self._raw_response(status, [("Content-Type", "text/plain; charset=utf-8"),
                                    ("Content-Length", str(len(body)))], body)

    def _raw_response(self, status, headers, body, reason=None):
        head = "HTTP/1.1 %d %s\r\n" % (status, reason or REASONS.get(status, "Status"))
        head += "Server: %s\r\nDate: %s\r\n" % (SERVER_AGENT, self.date_time_string())
        if self.close_connection:
            headers = headers + [("Connection", "close")]
        else:
            headers = headers + [("Connection", "keep-alive")]
        head += "".join("%s: %s\r\n" % kv for kv in headers) + "\r\n"
        send_all(self.connection, head.encode("latin-1") + body)

    def _credentials(self):
        auth = self.headers.get("Authorization", "")
        if not auth.lower().startswith("basic "):
            return "", ""
        try:
            raw = base64.b64decode(auth[6:].strip(), validate=True)
        except ValueError:
            return "", ""
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            text = wire.cp1252_decode(raw)
        user, _, password = text.partition(":")
        return user, password

    def _meta(self):
        h = self.headers
        return {"user_agent": h.get("User-Agent"), "content_type": h.get("Content-Type"), "accept": h.get("Accept"),
                "content_encoding": h.get("Content-Encoding"), "connection": h.get("Connection"),
                "content_length": h.get("Content-Length"), "http_version": self.request_version,
                "path": self.path, "peer": "%s:%d" % tuple(self.client_address[:2])}

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if self.headers.get("Transfer-Encoding"):
            self.close_connection = True
            self._plain(411, "Transfer-Encoding is not supported; send Content-Length")
            return None
        if length is None:
            self.close_connection = True
            self._plain(411, "Content-Length required")
            return None
        try:
            n = int(length)
        except ValueError:
            n = -1
        if n < 0 or n > self.server.app.limits.max_body:
            self.close_connection = True
            self._plain(413, "Request body of %s bytes refused" % length)
            return None
        body = self.rfile.read(n)
        if len(body) < n:
            self.close_connection = True
            return None
        return body

    def _inflate(self, body):
        """Inflated body, or None after answering an error."""
        enc = (self.headers.get("Content-Encoding") or "").strip().lower()
        if not enc or enc == "identity":
            return body
        if enc != "deflate":
            self._plain(415, "Content-Encoding %s not supported" % enc)
            return None
        try:
            return compression.inflate(body, self.server.app.limits.max_inflated)
        except compression.InflateError as e:
            self._plain(400, "Invalid request: " + str(e))
            return None

    def do_POST(self):
        app = self.server.app
        route = self._route()
        body = self._read_body()
        if body is None:
            return
        if route is None:
            self._plain(404, "No endpoint at %s (use /xmlrpc/ or /json/)" % self.path)
            return
        key, rest, query = route
        encoding, media = ENDPOINTS[key]
        meta = self._meta()
        ctype = (self.headers.get("Content-Type") or "").strip()
        if ctype.lower().startswith("application/octet-stream"):
            self._upload(key, rest, query, ctype, body, meta)
            return
        if rest or query:
            self._plain(404, "Calls go to /%s/, not %s" % (key, self.path))
            return
        body = self._inflate(body)
        if body is None:
            return
        login, password = self._credentials()
        header_problems = self._header_problems(media, ctype)
        if header_problems:
            meta.setdefault("problems", []).extend(header_problems)
        if header_problems and app.service.options.strict:
            payload = app.fault_document(encoding, 400, "Invalid request: " + header_problems[0])
            app.log_rejected(self.server.transport, encoding, login, 400, header_problems[0], meta)
            self._reply(media, payload, None, False)
            return
        out = app.service.process(self.server.transport, encoding, body, login, password, meta)
        compress = app.limits.compress((self.headers.get("Content-Encoding") or "").lower() == "deflate"
                                       or "deflate" in (self.headers.get("Accept-Encoding") or "").lower())
        self._reply(media, out.payload, out.plan, compress)

    def _header_problems(self, media, ctype):
        """Media type checks of a call; the program's own client is held to its exact headers."""
        problems = []
        if not ctype.lower().startswith(media):
            problems.append("Content-Type %r, expected %s" % (ctype, media))
        if service.is_program(self.headers.get("User-Agent")):
            wanted = media + ";charset=utf-8"
            for name in ("Content-Type", "Accept"):
                value = (self.headers.get(name) or "").replace(" ", "").lower()
                if value != wanted:
                    problems.append("%s %r, the program's client sends %s; charset=utf-8"
                                    % (name, self.headers.get(name), media))
        return problems

    def _reply(self, media, payload, plan, compress):
        app = self.server.app
        stop = app.stop
        if plan is not None and plan.delay:
            pause(stop, plan.delay)
        fault = plan.delivery if plan is not None else None
        headers = [("Content-Type", media + "; charset=utf-8")]
        if compress:
            payload = compression.deflate(payload)
            headers.append(("Content-Encoding", "deflate"))
        if fault is None:
            self._raw_response(200, headers + [("Content-Length", str(len(payload)))], payload)
            return
        kind = fault["kind"]
        sock = self.connection
        self.close_connection = True
        if kind == "drop":
            if fault["when"] == "mid":
                self.close_connection = False
                self._raw_response(200, headers + [("Content-Length", str(len(payload)))],
                                   payload[:len(payload) // 2])
                self.close_connection = True
        elif kind == "stall":
            hold(sock, stop, fault["seconds"])
        elif kind == "oversize":
            self._raw_response(200, [("Content-Type", media + "; charset=utf-8"),
                                     ("Content-Length", str(fault["bytes"]))], b"")
            stream(sock, stop, JUNK * 64, fault["bytes"])
        elif kind == "endless":
            if fault["part"] == "header":
                send_all(sock, b"HTTP/1.1 200 OK\r\nX-Endless: ")
                stream(sock, stop, JUNK * 64)
            else:
                self._raw_response(200, [("Content-Type", media + "; charset=utf-8"),
                                         ("Transfer-Encoding", "chunked")], b"")
                chunk = JUNK * 64
                stream(sock, stop, b"%x\r\n" % len(chunk) + chunk + b"\r\n")
        elif kind == "zipbomb":
            bomb = compression.bomb(fault["bytes"])
            self._raw_response(200, [("Content-Type", media + "; charset=utf-8"), ("Content-Encoding", "deflate"),
                                     ("Content-Length", str(len(bomb)))], bomb)
        elif kind == "mediatype":
            body = b"<html><body><h1>Simulated wrong media type</h1></body></html>"
            status = fault["status"]
            self._raw_response(status, [("Content-Type", fault["type"]), ("Content-Length", str(len(body)))], body)
        elif kind == "garbage":
            junk = (b'<?xml version="1.0"?><methodResponse><garbage>' if media == "text/xml"
                    else b'{"version":"1.1","result":{"ID":')
            self._raw_response(200, [("Content-Type", media + "; charset=utf-8"),
                                     ("Content-Length", str(len(junk)))], junk)
        close_both(sock)

    def _upload(self, key, rest, query, ctype, body, meta):
        app = self.server.app
        encoding, media = ENDPOINTS[key]
        name = ""
        if "name=" in ctype:
            name = ctype.split("name=", 1)[1].strip()
            if len(name) >= 2 and name[0] == name[-1] == '"':
                name = urllib.parse.unquote_plus(name[1:-1])
        params = urllib.parse.parse_qs(query)
        meta["upload_params"] = {k: v[0] for k, v in params.items()}
        body = self._inflate(body)
        if body is None:
            return
        login, password = self._credentials()
        code, message = app.file_upload(self.server.transport, login, password, rest, name, body, meta)
        if code == 0:
            self._raw_response(204, [], b"")
        else:
            payload = app.fault_document(encoding, code, message)
            self._raw_response(200, [("Content-Type", media + "; charset=utf-8"),
                                     ("Content-Length", str(len(payload)))], payload)

    def do_GET(self):
        app = self.server.app
        route = self._route()
        if route is None or not route[1]:
            self._plain(404, "Downloads are GET /xmlrpc/<query> or /json/<query>")
            return
        key, rest, query = route
        encoding, media = ENDPOINTS[key]
        login, password = self._credentials()
        q = rest + ("?" + query if query else "")
        code, message, name, data = app.file_download(self.server.transport, login, password, q, self._meta())
        if code:
            payload = app.fault_document(encoding, code, message)
            self._raw_response(200, [("Content-Type", media + "; charset=utf-8"),
                                     ("Content-Length", str(len(payload)))], payload)
            return
        headers = [("Content-Type", 'application/octet-stream; name="%s"' % urllib.parse.quote_plus(name or ""))]
        if app.limits.compress("deflate" in (self.headers.get("Accept-Encoding") or "").lower()):
            data = compression.deflate(data)
            headers.append(("Content-Encoding", "deflate"))
        self._raw_response(200, headers + [("Content-Length", str(len(data)))], data)
