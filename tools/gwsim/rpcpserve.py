"""RPCP server: header line plus body per exchange, keep-alive, uploads and downloads, faults."""

import socketserver
import ssl

from . import compression, enc_binary, wire
from .enc_binary import KIND_CALL, KIND_DOWNLOAD, KIND_RESPONSE, KIND_UPLOAD
from .transports import JUNK, SERVER_AGENT, ClientGone, close_both, hold, pause, send_all, stream
from .values import WireError

MAX_HEADER_LINE = 65535


def _peer(sock):
    """The client's address and port: one connection per value in the call log."""
    try:
        return "%s:%d" % tuple(sock.getpeername()[:2])
    except OSError:
        return None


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
            close_both(sock)

    def _error(self, sock, code, message, keep):
        h = enc_binary.new_header(Kind=KIND_RESPONSE, StatusCode=code, KeepAlive=keep, UserAgent=SERVER_AGENT)
        h["Message"] = wire.cp1252_encode(message)[:255]
        send_all(sock, enc_binary.header_line(h))

    def _exchange(self, sock, h, body):
        """Answers one request; False when the connection must end."""
        app = self.server.app
        transport = self.server.transport
        text = wire.cp1252_decode
        login, password = text(h["Username"]), text(h["Password"])
        meta = {"user_agent": text(h["UserAgent"]), "compressed": h["Compressed"], "keep_alive": h["KeepAlive"],
                "timeout": h["Timeout"], "content_length": h["ContentLength"], "peer": _peer(sock)}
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
            pause(stop, plan.delay)
        fault = plan.delivery if plan is not None else None
        frame = enc_binary.header_line(resp) + payload
        if fault is None:
            send_all(sock, frame)
            return True
        kind = fault["kind"]
        if kind == "drop":
            if fault["when"] == "mid":
                send_all(sock, frame[:max(1, len(frame) // 2)])
        elif kind == "stall":
            hold(sock, stop, fault["seconds"])
        elif kind == "oversize":
            resp.update(ContentLength=fault["bytes"], Compressed=False, StatusCode=200)
            send_all(sock, enc_binary.header_line(resp))
            stream(sock, stop, JUNK * 64, fault["bytes"])
            return True
        elif kind == "endless":
            if fault["part"] == "header":
                send_all(sock, b"RPCP1.0\x04")
                stream(sock, stop, JUNK * 64)
            else:
                resp.update(ContentLength=0x7FFFFFFF, Compressed=False, StatusCode=200)
                send_all(sock, enc_binary.header_line(resp))
                stream(sock, stop, JUNK * 64)
        elif kind == "zipbomb":
            bomb = compression.bomb(fault["bytes"])
            resp.update(ContentLength=len(bomb), Compressed=True, StatusCode=200)
            send_all(sock, enc_binary.header_line(resp) + bomb)
            return True
        elif kind == "truncate":
            if fault["part"] == "header":
                raw = enc_binary.pack_header(resp)
                send_all(sock, enc_binary.escape(raw[:12]) + b"\n")
            else:
                resp["ContentLength"] = max(8, len(payload) * 2)
                send_all(sock, enc_binary.header_line(resp) + payload[:len(payload) // 2])
        elif kind == "garbage":
            junk = b"\xff\xff\xff"
            resp.update(ContentLength=len(junk), Compressed=False, StatusCode=200, Message=b"")
            send_all(sock, enc_binary.header_line(resp) + junk)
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
        send_all(sock, enc_binary.header_line(resp))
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
        send_all(sock, enc_binary.header_line(resp) + (data if code == 0 else b""))
        return True
