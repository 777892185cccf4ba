"""The running simulator: store, services, transports and the control port."""

import json
import os
import secrets
import signal
import ssl
import threading

from . import control, enc_json, enc_xml, faults, httpserve, rpcpserve, service, store, transports

LOOPBACK = ("127.0.0.1", "::1", "localhost")


class App:
    def __init__(self, store_path, host="127.0.0.1", strict=True, require_instance_prefix=False,
                 limits=None, verbose=False):
        if host not in LOOPBACK:
            raise ValueError("gwsim listens on loopback only (127.0.0.1 or ::1), not on %s" % host)
        self.host = "127.0.0.1" if host == "localhost" else host
        self.store = store.Store(store_path)
        self.faults = faults.Faults()
        self.service = service.Service(self.store, self.faults,
                                       service.Options(strict=strict, require_instance_prefix=require_instance_prefix))
        self.limits = limits or transports.Limits()
        self.verbose = verbose
        self.stop = threading.Event()
        self.token = secrets.token_hex(16)
        self.servers = {}
        self.tls = None
        self.threads = []

    # -- start and stop -------------------------------------------------------------------------
    def tls_context(self, cert, key, max_version="1.3"):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2 if max_version == "1.2" else ssl.TLSVersion.TLSv1_3
        ctx.load_cert_chain(cert, key)
        return ctx

    def start(self, ports=None, tls=None):
        """ports: dict transport -> port (0 = free); tls: dict with cert, key, optional ca and max_version."""
        ports = ports or {}
        ctx = None
        if tls:
            ctx = self.tls_context(tls["cert"], tls["key"], tls.get("max_version", "1.3"))
            self.tls = {k: tls.get(k) for k in ("cert", "key", "ca", "max_version")}
        plan = [("rpcp", None), ("http", None)]
        if ctx is not None:
            plan += [("rpcps", ctx), ("https", ctx)]
        for name, c in plan:
            if name.startswith("http"):
                srv = transports.make_http_server(httpserve.HttpHandler, self.host, ports.get(name, 0))
            else:
                srv = transports.make_server(rpcpserve.RpcpHandler, self.host, ports.get(name, 0))
            srv.setup_sim(self, name, c)
            self.servers[name] = srv
        ctl = transports.make_server(control.ControlHandler, self.host, ports.get("control", 0))
        ctl.setup_sim(self, "control", None)
        self.servers["control"] = ctl
        self.service.options.ports = {n: s.server_address[1] for n, s in self.servers.items()}
        for name, srv in self.servers.items():
            t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.2}, name="gwsim-" + name,
                                 daemon=True)
            t.start()
            self.threads.append(t)

    def state(self):
        ports = {n: s.server_address[1] for n, s in self.servers.items()}
        return {"host": self.host, "rpcp": ports.get("rpcp"), "rpcps": ports.get("rpcps"), "http": ports.get("http"),
                "https": ports.get("https"), "control": ports.get("control"), "pid": os.getpid(),
                "store": os.path.abspath(self.store.path), "tls": self.tls}

    def write_state(self, path):
        data = dict(self.state(), token=self.token)
        tmp = path + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump(data, f, indent=1)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)

    def shutdown(self):
        self.stop.set()
        stoppers = [threading.Thread(target=srv.shutdown) for srv in self.servers.values()]
        for t in stoppers:
            t.start()
        for t in stoppers:
            t.join()
        for srv in self.servers.values():
            srv.server_close()

    def run_until_stopped(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            signal.signal(sig, lambda *_: self.stop.set())
        while not self.stop.wait(0.1):
            pass
        self.shutdown()
        self.store.close()

    # -- helpers for the transports -------------------------------------------------------------
    def fault_document(self, encoding, code, message):
        return (enc_xml if encoding == "xmlrpc" else enc_json).encode_fault(code, message)

    def log_rejected(self, transport, encoding, login, code, message, meta, method=None):
        instance, user = service.split_login(login)
        self.store.log_call({"transport": transport, "encoding": encoding, "method": method, "login": login,
                             "user": user, "instance": instance, "status": code, "message": message, "meta": meta})

    def _file_auth(self, transport, login, password, method, meta, query):
        try:
            self.service.authenticate(login, password)
            return 0, ""
        except service.WireError as e:
            self.log_rejected(transport, None, login, e.code, e.message, dict(meta, query=query), method)
            return e.code, e.message

    def file_upload(self, transport, login, password, query, name, data, meta):
        code, message = self._file_auth(transport, login, password, "#upload", meta, query)
        if code:
            return code, message
        key = query.split("?", 1)[0]
        self.store.put_file(key, name, data, dict(meta, query=query))
        instance, user = service.split_login(login)
        self.store.log_call({"transport": transport, "method": "#upload", "login": login, "user": user,
                             "instance": instance, "status": 0, "meta": dict(meta, query=query, name=name,
                                                                              size=len(data))})
        return 0, ""

    def file_download(self, transport, login, password, query, meta):
        code, message = self._file_auth(transport, login, password, "#download", meta, query)
        if code:
            return code, message, None, b""
        found = self.store.get_file(query.split("?", 1)[0])
        instance, user = service.split_login(login)
        status = 0 if found else 404
        self.store.log_call({"transport": transport, "method": "#download", "login": login, "user": user,
                             "instance": instance, "status": status, "meta": dict(meta, query=query)})
        if not found:
            return 404, "File not found: %s" % query, None, b""
        return 0, "", found[0], found[1]

    # -- control commands -----------------------------------------------------------------------
    def control(self, cmd, args):
        if cmd == "ping":
            return {"ok": True, "state": self.state()}
        if cmd == "fault":
            rule = self.faults.add(faults.parse_rule(args))
            return {"ok": True, "fault": faults.describe(rule)}
        if cmd == "clear":
            return {"ok": True, "cleared": self.faults.clear()}
        if cmd == "faults":
            return {"ok": True, "faults": self.faults.listing()}
        if cmd == "delete-item":
            ids = [int(a) for a in args]
            missing = [i for i in ids if not self.store.delete_item(i)]
            if missing:
                return {"ok": False, "error": "no item %s" % ", ".join(map(str, missing))}
            return {"ok": True, "deleted": ids}
        if cmd == "lock-item":
            if not args:
                return {"ok": False, "error": "lock-item ID [OWNER]"}
            item_id = int(args[0])
            owner = args[1] if len(args) > 1 else "another-session"
            if self.store.item_state(item_id) is None:
                return {"ok": False, "error": "no item %d" % item_id}
            self.store.lock_item(item_id, owner)
            return {"ok": True, "locked": item_id, "owner": owner}
        if cmd == "set-password":
            if len(args) != 2:
                return {"ok": False, "error": "set-password USER PASSWORD"}
            if not self.store.set_password(args[0], args[1]):
                return {"ok": False, "error": "no user %s" % args[0]}
            return {"ok": True}
        if cmd == "unlock-all":
            return {"ok": True, "unlocked": self.store.unlock_all()}
        if cmd == "reset-calls":
            self.store.reset_calls()
            return {"ok": True}
        if cmd == "shutdown":
            self.stop.set()
            return {"ok": True}
        return {"ok": False, "error": "unknown command %r (known: ping, fault, clear, faults, delete-item, "
                                      "lock-item, set-password, unlock-all, reset-calls, shutdown)" % cmd}
