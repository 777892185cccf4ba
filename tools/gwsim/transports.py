"""What the RPCP and HTTP servers share: limits, socket helpers, loopback servers with lazy TLS."""

import http.server
import select
import socket
import socketserver
import ssl
import sys
import time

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


def pause(stop, seconds):
    stop.wait(seconds)


def send_all(sock, data):
    try:
        sock.sendall(data)
    except (OSError, ssl.SSLError):
        raise ClientGone() from None


def hold(sock, stop, seconds=None):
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


def stream(sock, stop, chunk, total=None):
    """Sends chunk repeatedly: total bytes, or without end until the peer or the server stops."""
    sent = 0
    while not stop.is_set() and (total is None or sent < total):
        piece = chunk if total is None else chunk[:total - sent]
        send_all(sock, piece)
        sent += len(piece)


def close_both(sock):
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


def make_http_server(handler, host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    server_cls = type("HttpSimServer", (_HttpServerBase,), {"address_family": family})
    return server_cls((host, port), handler)
