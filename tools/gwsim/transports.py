"""RPCP over TCP/TLS and HTTP/HTTPS servers, with the delivery faults."""

import base64
import http.server
import select
import socket
import socketserver
import ssl
import sys
import time
import urllib.parse

from . import compression, enc_binary, service, wire
from .enc_binary import KIND_CALL, KIND_DOWNLOAD, KIND_RESPONSE, KIND_UPLOAD
from .values import WireError

MAX_HEADER_LINE = 65535
SERVER_AGENT = "gwsim groupware server simulator"
JUNK = bytes(range(32, 127)) * 8


class Limits:
    def __init__(self, max_body=64 * 1024 * 1024, max_inflated=64 * 1024 * 1024, compress_responses="mirror"):
        self.max_body = max_body
        self.max_inflated = max_inflated
        self.compress_responses = compress_responses

    def compress(self, request_compressed):
        return {"always": True, "never": False}.get(self.compress_responses, request_compressed)


class ClientGone(Exception):
    pass


def _sleep(stop, seconds):
    stop.wait(seconds)


def _send(sock, data):
    try:
        sock.sendall(data)
    except (OSError, ssl.SSLError):
        raise ClientGone() from None


def _hold(sock, stop, seconds=None):
    """Holds a connection without answering until the peer closes it, the server stops or time runs out."""
    end = None if seconds is None else time.monotonic() + seconds
    while not stop.is_set():
        if end is not None and time.monotonic() >= end:
            return
        try:
            if isinstance(sock, ssl.SSLSocket) and sock.pending():
                r = [sock]
            else:
                r, _, _ = select.select([sock], [], [], 0.1)
            if r and not sock.recv(65536):
                return
        except (OSError, ssl.SSLError, ValueError):
            return


def _stream(sock, stop, chunk, total=None):
    """Sends chunk repeatedly: total bytes, or without end until the peer or the server stops."""
    sent = 0
    while not stop.is_set() and (total is None or sent < total):
        piece = chunk if total is None else chunk[:total - sent]
        _send(sock, piece)
        sent += len(piece)


def _shutdown(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


class _ServerBase:
    """Binds to loopback on a free port; wraps accepted sockets in TLS lazily (handshake in the handler)."""
    daemon_threads = True
    allow_reuse_address = True
    block_on_close = False

    def setup_sim(self, app, transport, tls_context):
        self.app = app
        self.transport = transport
        self.tls_context = tls_context

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.tls_context is not None:
            sock = self.tls_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if isinstance(exc, (ClientGone, ConnectionError, ssl.SSLError, TimeoutError, OSError)):
            return
        if self.app.verbose:
            super().handle_error(request, client_address)


def make_server(cls, host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    server_cls = type(cls.__name__ + "Server", (_ServerBase, socketserver.ThreadingTCPServer),
                      {"address_family": family})
    return server_cls((host, port), cls)


class _HttpServerBase(_ServerBase, http.server.ThreadingHTTPServer):
    pass


def make_http_server(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    server_cls = type("HttpSimServer", (_HttpServerBase,), {"address_family": family})
    return server_cls((host, port), HttpHandler)


# --- RPCP -------------------------------------------------------------------------------------

class RpcpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        srv = self.server
        app = srv.app
        sock = self.request
        try:
            if isinstance(sock, ssl.SSLSocket):
                sock.do_handshake()
            rfile = sock.makefile("rb")
            while not app.stop.is_set():
                line = rfile.readline(MAX_HEADER_LINE + 2)
                if not line:
                    return
                if not line.endswith(b"\n"):
                    self._error(sock, 400, "Invalid request header: line too long or cut short", False)
                    return
                try:
                    h = enc_binary.parse_header(line[:-1])
                except WireError as e:
                    self._error(sock, e.code, e.message, False)
                    return
                if h["Kind"] not in (KIND_CALL, KIND_UPLOAD, KIND_DOWNLOAD):
                    self._error(sock, 400, "Invalid request kind %d" % h["Kind"], False)
                    return
                n = h["ContentLength"]
                if n < 0 or n > app.limits.max_body:
                    self._error(sock, 413, "Request body of %d bytes refused" % n, False)
                    return
                body = rfile.read(n) if n else b""
                if len(body) < n:
                    return
                if not self._exchange(sock, h, body):
                    return
                if not h["KeepAlive"]:
                    return
        except (ClientGone, OSError, ssl.SSLError):
            return
        finally:
            _shutdown(sock)

    def _error(self, sock, code, message, keep):
        h = enc_binary.new_header(Kind=KIND_RESPONSE, StatusCode=code, KeepAlive=keep, UserAgent=SERVER_AGENT)
        h["Message"] = wire.cp1252_encode(message)[:255]
        _send(sock, enc_binary.header_line(h))

    def _exchange(self, sock, h, body):
        """Answers one request; False when the connection must end."""
        app = self.server.app
        transport = self.server.transport
        text = wire.cp1252_decode
        login, password = text(h["Username"]), text(h["Password"])
        meta = {"user_agent": text(h["UserAgent"]), "compressed": h["Compressed"], "keep_alive": h["KeepAlive"],
                "timeout": h["Timeout"], "content_length": h["ContentLength"]}
        if h["Compressed"] and body:
            try:
                body = compression.inflate(body, app.limits.max_inflated)
            except compression.InflateError as e:
                self._error(sock, 400, "Invalid request: " + str(e), False)
                return False
        if h["Kind"] == KIND_UPLOAD:
            return self._upload(sock, h, body, login, password, meta)
        if h["Kind"] == KIND_DOWNLOAD:
            return self._download(sock, h, login, password, meta)
        out = app.service.process(transport, "binary", body, login, password, meta, method=text(h["Method"]))
        compress = app.limits.compress(h["Compressed"])
        payload = out.payload
        if out.code == 0 and compress and payload:
            payload = compression.deflate(payload)
        resp = enc_binary.new_header(Kind=KIND_RESPONSE, StatusCode=out.code or 200, KeepAlive=h["KeepAlive"],
                                     Compressed=bool(compress and out.code == 0 and out.payload),
                                     ContentLength=len(payload), UserAgent=SERVER_AGENT, Timeout=h["Timeout"])
        resp["Message"] = wire.cp1252_encode(out.message)[:255]
        return self._deliver(sock, resp, payload, out.plan)

    def _deliver(self, sock, resp, payload, plan):
        stop = self.server.app.stop
        if plan is not None and plan.delay:
            _sleep(stop, plan.delay)
        fault = plan.delivery if plan is not None else None
        frame = enc_binary.header_line(resp) + payload
        if fault is None:
            _send(sock, frame)
            return True
        kind = fault["kind"]
        if kind == "drop":
            if fault["when"] == "mid":
                _send(sock, frame[:max(1, len(frame) // 2)])
        elif kind == "stall":
            _hold(sock, stop, fault["seconds"])
        elif kind == "oversize":
            resp.update(ContentLength=fault["bytes"], Compressed=False, StatusCode=200)
            _send(sock, enc_binary.header_line(resp))
            _stream(sock, stop, JUNK * 64, fault["bytes"])
            return True
        elif kind == "endless":
            if fault["part"] == "header":
                _send(sock, b"RPCP1.0\x04")
                _stream(sock, stop, JUNK * 64)
            else:
                resp.update(ContentLength=0x7FFFFFFF, Compressed=False, StatusCode=200)
                _send(sock, enc_binary.header_line(resp))
                _stream(sock, stop, JUNK * 64)
        elif kind == "zipbomb":
            bomb = compression.bomb(fault["bytes"])
            resp.update(ContentLength=len(bomb), Compressed=True, StatusCode=200)
            _send(sock, enc_binary.header_line(resp) + bomb)
            return True
        elif kind == "truncate":
            if fault["part"] == "header":
                raw = enc_binary.pack_header(resp)
                _send(sock, enc_binary.escape(raw[:12]) + b"\n")
            else:
                resp["ContentLength"] = max(8, len(payload) * 2)
                _send(sock, enc_binary.header_line(resp) + payload[:len(payload) // 2])
        elif kind == "garbage":
            junk = b"\xff\xff\xff"
            resp.update(ContentLength=len(junk), Compressed=False, StatusCode=200, Message=b"")
            _send(sock, enc_binary.header_line(resp) + junk)
            return True
        return False

    def _upload(self, sock, h, body, login, password, meta):
        app = self.server.app
        text = wire.cp1252_decode
        query = text(h["Method"])
        code, message = app.file_upload(self.server.transport, login, password, query, text(h["FileName"]),
                                        body, meta)
        resp = enc_binary.new_header(Kind=KIND_RESPONSE, StatusCode=code or 204, KeepAlive=h["KeepAlive"],
                                     UserAgent=SERVER_AGENT)
        resp["Message"] = wire.cp1252_encode(message)[:255]
        _send(sock, enc_binary.header_line(resp))
        return True

    def _download(self, sock, h, login, password, meta):
        app = self.server.app
        query = wire.cp1252_decode(h["Method"])
        code, message, name, data = app.file_download(self.server.transport, login, password, query, meta)
        compress = app.limits.compress(h["Compressed"]) and code == 0
        if compress:
            data = compression.deflate(data)
        resp = enc_binary.new_header(Kind=KIND_RESPONSE, StatusCode=code or 200, KeepAlive=h["KeepAlive"],
                                     Compressed=compress, ContentLength=len(data) if code == 0 else 0,
                                     UserAgent=SERVER_AGENT)
        resp["Message"] = wire.cp1252_encode(message)[:255]
        resp["FileName"] = wire.cp1252_encode(name or "")[:255]
        _send(sock, enc_binary.header_line(resp) + (data if code == 0 else b""))
        return True


# --- HTTP -------------------------------------------------------------------------------------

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
        _send(self.connection, head.encode("latin-1") + body)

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
                "path": self.path}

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
            _sleep(stop, plan.delay)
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
            _hold(sock, stop, fault["seconds"])
        elif kind == "oversize":
            self._raw_response(200, [("Content-Type", media + "; charset=utf-8"),
                                     ("Content-Length", str(fault["bytes"]))], b"")
            _stream(sock, stop, JUNK * 64, fault["bytes"])
        elif kind == "endless":
            if fault["part"] == "header":
                _send(sock, b"HTTP/1.1 200 OK\r\nX-Endless: ")
                _stream(sock, stop, JUNK * 64)
            else:
                self._raw_response(200, [("Content-Type", media + "; charset=utf-8"),
                                         ("Transfer-Encoding", "chunked")], b"")
                chunk = JUNK * 64
                _stream(sock, stop, b"%x\r\n" % len(chunk) + chunk + b"\r\n")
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
        _shutdown(sock)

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
