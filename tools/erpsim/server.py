"""The TDS listener, its client connections and the control port (stall, drop, statement log)."""

import json
import os
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import traceback

from . import session as session_mod
from . import tds

SERVER_VERSION = (15, 0, 0x07, 0xD0)  # 15.0.2000
TDS_74 = 0x74000004
MAX_LOGGED = 100000  # statements kept for "ctl statements"; the oldest go first


class ConnectionClosed(Exception):
    pass


class ErpServer:
    """Serves one SQLite store over TDS; one thread per client connection."""

    def __init__(self, db, host="127.0.0.1", port=0, user="sa", password="", database="eazybusiness",
                 certfile=None, keyfile=None):
        self.db = db
        self.user = user
        self.password = password
        self.database = database
        self.tls_context = None
        if certfile:
            self.tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls_context.minimum_version = ssl.TLSVersion.TLSv1_2
            self.tls_context.load_cert_chain(certfile, keyfile)
            # TLS 1.2 as SQL Server speaks it inside TDS 7.x pre-login (in TLS 1.3 the client's last
            # handshake flight would leave the pre-login wrapping before the server's)
            self.tls_context.maximum_version = ssl.TLSVersion.TLSv1_2
        self.stall_mode = "off"        # off, on (attention still answered), hard (nothing answered)
        self.lock = threading.Lock()
        self.connections = set()
        self.statements = []
        self.next_spid = 51
        outer = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                ClientConnection(outer, self.request).run()

        class Listener(socketserver.ThreadingTCPServer):
            allow_reuse_address = True
            daemon_threads = True

        self.listener = Listener((host, port), Handler)
        self.port = self.listener.server_address[1]

        class ControlHandler(socketserver.StreamRequestHandler):
            def handle(self):
                for line in self.rfile:
                    try:
                        reply = outer.control(json.loads(line))
                    except Exception as e:  # a bad command is reported to the caller, never fatal
                        reply = {"ok": False, "error": str(e)}
                    self.wfile.write((json.dumps(reply) + "\n").encode())
                    self.wfile.flush()

        self.control_listener = Listener((host, 0), ControlHandler)
        self.control_port = self.control_listener.server_address[1]

    def serve_forever(self):
        t = threading.Thread(target=self.control_listener.serve_forever, daemon=True)
        t.start()
        self.listener.serve_forever()

    def shutdown(self):
        self.listener.shutdown()
        self.control_listener.shutdown()
        self.drop_all()

    # ------------------------------------------------------------------ shared state

    def allocate_spid(self):
        with self.lock:
            spid = self.next_spid
            self.next_spid += 1
            return spid

    def register(self, conn):
        with self.lock:
            self.connections.add(conn)

    def unregister(self, conn):
        with self.lock:
            self.connections.discard(conn)

    def drop_all(self):
        with self.lock:
            conns = list(self.connections)
        for c in conns:
            c.kill()
        return len(conns)

    def record(self, entry):
        with self.lock:
            self.statements.append(entry)
            if len(self.statements) > MAX_LOGGED:
                del self.statements[: len(self.statements) - MAX_LOGGED]

    def stalled(self):
        return self.stall_mode != "off"

    def control(self, msg):
        cmd = msg.get("cmd")
        if cmd == "stall":
            mode = msg.get("arg", "on")
            if mode not in ("on", "off", "hard"):
                raise ValueError("stall takes on, off or hard")
            self.stall_mode = mode
            return {"ok": True, "stall": mode}
        if cmd == "drop":
            return {"ok": True, "dropped": self.drop_all()}
        if cmd == "password":
            # The administrator changed the login's password: from now on only the new one logs in.
            password = msg.get("arg")
            if not password:
                raise ValueError("password takes the new password")
            self.password = password
            return {"ok": True}
        if cmd == "statements":
            with self.lock:
                return {"ok": True, "statements": list(self.statements)}
        if cmd == "reset-log":
            with self.lock:
                self.statements.clear()
            return {"ok": True}
        if cmd == "ping":
            return {"ok": True}
        raise ValueError("unknown command %r" % cmd)


class ClientConnection:
    """One TDS client: pre-login, login, then requests until the client leaves."""

    def __init__(self, server, sock):
        self.server = server
        self.sock = sock
        self.tls = None            # ssl.SSLObject while TLS is on
        self.tls_in = None
        self.tls_out = None
        self.tls_login_only = False
        self.packet_size = 4096
        self.spid = server.allocate_spid()
        self.session = None
        self.tds_version = TDS_74
        self.pending = b""
        self.dead = False

    def kill(self):
        self.dead = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def run(self):
        self.server.register(self)
        try:
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self._serve()
        except (ConnectionClosed, OSError, ssl.SSLError):
            pass
        except tds.ProtocolError as e:
            print("erpsim: connection %d closed: %s" % (self.spid, e), file=sys.stderr, flush=True)
        except Exception:
            traceback.print_exc()
        finally:
            self.server.unregister(self)
            if self.session:
                self.session.close()
            try:
                self.sock.close()
            except OSError:
                pass

    # ------------------------------------------------------------------ transport

    def _raw_recv(self, n):
        data = self.sock.recv(n)
        if not data:
            raise ConnectionClosed()
        return data

    def _recv_bytes(self, n):
        """Exactly n bytes of the TDS stream (decrypted when TLS is on)."""
        while len(self.pending) < n:
            if self.tls is not None:
                try:
                    chunk = self.tls.read(65536)
                    if not chunk:
                        raise ConnectionClosed()
                    self.pending += chunk
                    continue
                except ssl.SSLWantReadError:
                    self.tls_in.write(self._raw_recv(65536))
                    continue
            self.pending += self._raw_recv(65536)
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def _send_bytes(self, data):
        if self.tls is not None:
            self.tls.write(data)
            self.sock.sendall(self.tls_out.read())
        else:
            self.sock.sendall(data)

    def read_message(self):
        """(type, payload) of the next complete message."""
        payload = b""
        first_type = None
        while True:
            head = self._recv_bytes(8)
            ptype, status, length = struct.unpack(">BBH", head[:4])
            if length < 8 or length > 65536:
                raise tds.ProtocolError("bad packet length")
            body = self._recv_bytes(length - 8)
            if first_type is None:
                first_type = ptype
            payload += body
            if len(payload) > 64 * 1024 * 1024:
                raise tds.ProtocolError("message too large")
            if status & tds.STATUS_EOM:
                return first_type, payload

    def send(self, payload, msg_type=tds.PT_REPLY):
        self._send_bytes(tds.packets(msg_type, payload, self.packet_size, self.spid))

    def readable(self, timeout):
        if self.pending or (self.tls is not None and self.tls.pending()):
            return True
        r, _, _ = select.select([self.sock], [], [], timeout)
        return bool(r)

    def wait_while_stalled(self):
        """Holds a request while the server is stalled; returns False if an attention cancelled it."""
        while self.server.stalled() and not self.dead:
            if self.readable(0.05):
                mtype, _ = self.read_message()
                if mtype == tds.PT_ATTENTION and self.server.stall_mode != "hard":
                    self.send(self._attention_ack())
                    return False
        if self.dead:
            raise ConnectionClosed()
        return True

    def _attention_ack(self):
        return tds.tok_done(tds.TOK_DONE, tds.DONE_ATTN, 0, 0, self.tds_version >= 0x72090002)

    # ------------------------------------------------------------------ protocol

    def _serve(self):
        mtype, payload = self.read_message()
        if not self.wait_while_stalled():
            return
        if mtype == tds.PT_PRELOGIN:
            self._prelogin(payload)
            mtype, payload = self.read_message()
            if self.tls_login_only:
                # the login packet was the only one to be encrypted
                self.tls = None
                self.pending += self.tls_in.read()  # anything the client sent in clear after it
        if mtype != tds.PT_LOGIN7:
            raise tds.ProtocolError("expected LOGIN7")
        if not self._login(payload):
            return
        while not self.dead:
            mtype, payload = self.read_message()
            if mtype == tds.PT_ATTENTION:
                self.send(self._attention_ack())
                continue
            if not self.wait_while_stalled():
                continue
            if mtype == tds.PT_SQL_BATCH:
                self._batch(payload)
            elif mtype == tds.PT_RPC:
                self._rpc(payload)
            elif mtype == tds.PT_TRANSACTION:
                # every statement commits on its own here; begin, commit and rollback are acknowledged
                r = tds.Reader(payload)
                tds.skip_all_headers(r, self.tds_version)
                request = r.u16() if len(payload) - r.pos >= 2 else None
                self.server.record({"kind": "transaction", "request": request})
                self.send(self.session.done(tds.TOK_DONE, tds.DONE_FINAL))
            else:
                raise tds.ProtocolError("unexpected message type 0x%02x" % mtype)

    def _prelogin(self, payload):
        opts = tds.parse_prelogin(payload)
        client_enc = opts.get(tds.PL_ENCRYPTION, b"\x02")[0] if opts.get(tds.PL_ENCRYPTION) else tds.ENCRYPT_NOT_SUP
        if self.server.tls_context is None:
            answer = tds.ENCRYPT_NOT_SUP
        elif client_enc == tds.ENCRYPT_NOT_SUP:
            answer = tds.ENCRYPT_NOT_SUP
        elif client_enc == tds.ENCRYPT_OFF:
            answer = tds.ENCRYPT_OFF
        else:
            answer = tds.ENCRYPT_ON
        reply = [
            (tds.PL_VERSION, bytes([15, 0, 0x07, 0xD0, 0, 0])),
            (tds.PL_ENCRYPTION, bytes([answer])),
            (tds.PL_INSTOPT, b"\x00"),
            (tds.PL_THREADID, b""),
            (tds.PL_MARS, b"\x00"),
        ]
        self.send(tds.build_prelogin(reply))
        if answer in (tds.ENCRYPT_OFF, tds.ENCRYPT_ON):
            self._tls_handshake()
            self.tls_login_only = answer == tds.ENCRYPT_OFF

    def _tls_handshake(self):
        """TLS handshake carried inside PRELOGIN packets, as TDS 7.x does it."""
        self.tls_in = ssl.MemoryBIO()
        self.tls_out = ssl.MemoryBIO()
        obj = self.server.tls_context.wrap_bio(self.tls_in, self.tls_out, server_side=True)
        while True:
            try:
                obj.do_handshake()
                break
            except ssl.SSLWantReadError:
                out = self.tls_out.read()
                if out:
                    self.send(out, tds.PT_PRELOGIN)
                _, payload = self.read_message()
                self.tls_in.write(payload)
        out = self.tls_out.read()
        if out:
            self.send(out, tds.PT_PRELOGIN)
        self.tls = obj
        # bytes already read past the handshake are TLS records
        self.tls_in.write(self.pending)
        self.pending = b""

    def _login(self, payload):
        login = tds.parse_login7(payload)
        self.tds_version = min(login["tds_version"], TDS_74) if login["tds_version"] >= 0x70000000 else TDS_74
        wide = self.tds_version >= 0x72090002
        requested = login["packet_size"]
        self.packet_size = requested if 512 <= requested <= 32767 else 4096
        srv = self.server
        user_ok = login["user"].lower() == srv.user.lower() and login["password"] == srv.password
        database = login["database"] or srv.database
        self.server.record({"kind": "login", "user": login["user"], "database": login["database"],
                            "app": login["app"], "tds_version": "0x%08X" % login["tds_version"],
                            "packet_size": requested})
        sess = session_mod.Session(srv.db, srv.database, login["user"], self.spid, self.tds_version,
                                   self.server.record)
        if not user_ok or database.lower() != srv.database.lower():
            out = b""
            if user_ok:
                out += sess.error_token(session_mod.SqlError(
                    4060, 'Cannot open database "%s" requested by the login. The login failed.' % database, 11, 1))
            out += sess.error_token(session_mod.SqlError(
                18456, "Login failed for user '%s'." % login["user"], 14, 1))
            out += tds.tok_done(tds.TOK_DONE, tds.DONE_ERROR, 0, 0, wide)
            sess.close()
            self.send(out)
            return False
        self.session = sess
        out = tds.tok_envchange(1, srv.database, "master")
        out += sess.info_token(5701, 2, "Changed database context to '%s'." % srv.database)
        if self.tds_version >= 0x71000001:
            out += tds.tok_envchange(7, tds.COLLATION_1252, b"")
        out += tds.tok_envchange(2, "us_english", "")
        out += sess.info_token(5703, 1, "Changed language setting to us_english.")
        out += tds.tok_loginack(self.tds_version, "Microsoft SQL Server", SERVER_VERSION)
        if login["feature_ext"]:
            out += bytes([tds.TOK_FEATUREEXTACK, 0xFF])
        out += tds.tok_envchange(4, str(self.packet_size), "4096")
        out += tds.tok_done(tds.TOK_DONE, tds.DONE_FINAL, 0, 0, wide)
        self.send(out)
        return True

    def _batch(self, payload):
        r = tds.Reader(payload)
        tds.skip_all_headers(r, self.tds_version)
        sql = payload[r.pos:].decode("utf-16-le", "replace")
        body, error = self.session.run_batch(sql)
        entry = {"kind": "batch", "sql": sql}
        if error is not None:
            entry["error"] = error.number
        self.server.record(entry)
        self.send(body)

    def _rpc(self, payload):
        calls = tds.parse_rpc(payload, self.tds_version)
        body, entries = self.session.run_rpc(calls)
        for e in entries:
            self.server.record(e)
        self.send(body)


def write_state(path, info):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(json.dumps(info) + "\n")
    os.replace(tmp, path)


def control_request(state_file, msg):
    with open(state_file) as f:
        info = json.loads(f.read())
    with socket.create_connection(("127.0.0.1", info["control_port"]), timeout=10) as s:
        s.sendall((json.dumps(msg) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data)
