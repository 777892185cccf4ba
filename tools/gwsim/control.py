"""Run-time control: one JSON object per line over a loopback TCP port, guarded by a token."""

import hmac
import json
import socket
import socketserver

from . import faults


class ControlHandler(socketserver.StreamRequestHandler):
    def handle(self):
        app = self.server.app
        for line in self.rfile:
            try:
                req = json.loads(line)
                if not hmac.compare_digest(str(req.get("token", "")), app.token):
                    reply = {"ok": False, "error": "wrong control token"}
                else:
                    reply = app.control(req.get("cmd", ""), [str(a) for a in req.get("args", [])])
            except faults.FaultError as e:
                reply = {"ok": False, "error": str(e)}
            except (ValueError, KeyError, TypeError) as e:
                reply = {"ok": False, "error": "bad control request: %s" % e}
            self.wfile.write((json.dumps(reply) + "\n").encode("utf-8"))
            self.wfile.flush()


def call(host, port, token, cmd, args=(), timeout=10.0):
    """Sends one control command and returns the reply dict."""
    with socket.create_connection((host, port), timeout=timeout) as s:
        s.sendall((json.dumps({"token": token, "cmd": cmd, "args": list(args)}) + "\n").encode("utf-8"))
        f = s.makefile("rb")
        line = f.readline()
    if not line:
        raise ConnectionError("the simulator closed the control connection without answering")
    return json.loads(line)
