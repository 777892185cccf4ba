"""Start gwsim for a test: a subprocess on free loopback ports with its own temporary folder.

    import sys; sys.path.insert(0, "<repo>/tools")
    from gwsim.testing import GwSim

    with GwSim(users={"anna": "geheim"}, tls=True) as sim:
        sim.ports["rpcp"], sim.ports["https"], sim.ca_file
        sim.ctl("fault", "error", "method=RpcItems.Lock", "code=1700")
        snapshot = sim.show()          # what 'gwsim show --json --calls' prints
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from . import control, service

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
INSTANCE = "0123456789ABCDEF0123456789ABCDEF"


def login(user, instance=INSTANCE):
    """The login a client sends: instance id, '-', user name."""
    return "%s-%s" % (instance, user)


class GwSimError(RuntimeError):
    pass


class GwSim:
    """Context manager around one 'gwsim serve' process.

    users: dict name -> password (default {"demo": "demo"}); tls: also serve RPCP over TLS and HTTPS
    with test material made in the temporary folder (or in tls_dir, which is then kept and reused);
    tls_serve: which test certificate to present; faults: rules active from the start; extra_args:
    more 'serve' options; store: an existing store file to use instead of a fresh one.
    """

    def __init__(self, users=None, tls=False, tls_dir=None, tls_serve="localhost", faults=(), extra_args=(),
                 store=None, python=None, start_timeout=30.0):
        self.users = {"demo": "demo"} if users is None else users
        self.tls = tls or tls_dir is not None
        self.tls_dir = tls_dir
        self.tls_serve = tls_serve
        self.faults = list(faults)
        self.extra_args = list(extra_args)
        self.store_arg = store
        self.python = python or sys.executable
        self.start_timeout = start_timeout
        self.proc = None
        self.tmp = None
        self.state = None

    # -- lifecycle ------------------------------------------------------------------------------
    def start(self):
        self.tmp = tempfile.mkdtemp(prefix="gwsim-")
        self.store = self.store_arg or os.path.join(self.tmp, "store.sqlite")
        self.state_file = os.path.join(self.tmp, "state.json")
        self.log_file = os.path.join(self.tmp, "stderr.log")
        cmd = [self.python, PACKAGE_DIR, "serve", "--store", self.store, "--state-file", self.state_file]
        for name, password in self.users.items():
            cmd += ["--user", "%s:%s" % (name, password)]
        if self.tls:
            cmd += ["--tls-auto", self.tls_dir or os.path.join(self.tmp, "tls"), "--tls-serve", self.tls_serve]
        for f in self.faults:
            cmd += ["--fault", f]
        cmd += self.extra_args
        self._stderr = open(self.log_file, "wb")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=self._stderr, stdin=subprocess.DEVNULL)
        line = self._first_line()
        if not line:
            self.proc.wait(5)
            self._stderr.close()
            with open(self.log_file, encoding="utf-8", errors="replace") as f:
                err = f.read().strip()
            self._cleanup()
            raise GwSimError("gwsim did not start: %s" % (err or "no output"))
        self.state = json.loads(line)
        with open(self.state_file, encoding="utf-8") as f:
            self._token = json.load(f)["token"]
        return self

    def _first_line(self):
        box = []
        t = threading.Thread(target=lambda: box.append(self.proc.stdout.readline()), daemon=True)
        t.start()
        t.join(self.start_timeout)
        if not box:
            self.proc.kill()
            return b""
        return box[0]

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            try:
                self.ctl("shutdown")
                self.proc.wait(10)
            except Exception:
                self.proc.terminate()
                try:
                    self.proc.wait(5)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
        self.proc.stdout.close()
        self._stderr.close()
        self.proc = None
        self._cleanup()

    def _cleanup(self):
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
        self.tmp = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    # -- facts ------------------------------------------------------------------------------------
    @property
    def host(self):
        return self.state["host"]

    @property
    def ports(self):
        """dict: rpcp, rpcps, http, https, control (TLS ones None without TLS)."""
        return {k: self.state[k] for k in ("rpcp", "rpcps", "http", "https", "control")}

    @property
    def ca_file(self):
        return (self.state.get("tls") or {}).get("ca")

    @property
    def tls_files(self):
        """Paths of the test material (ca, localhost, other, selfsigned, expired and their _key files)."""
        from . import tlsmaterial
        return tlsmaterial.paths(os.path.dirname(self.ca_file)) if self.ca_file else None

    def url(self, endpoint="xmlrpc", tls=False):
        return "%s://%s:%d/%s/" % ("https" if tls else "http", self.host,
                                   self.ports["https" if tls else "http"], endpoint)

    # -- control --------------------------------------------------------------------------------
    def ctl(self, cmd, *args):
        """Sends a control command; raises GwSimError when the simulator refuses it."""
        reply = control.call(self.host, self.ports["control"], self._token, cmd, args)
        if not reply.get("ok"):
            raise GwSimError(reply.get("error", "control command failed"))
        return reply

    def fault(self, rule):
        """Adds a fault rule such as 'error method=RpcItems.Lock code=1700'."""
        return self.ctl("fault", *rule.split())

    def clear_faults(self):
        return self.ctl("clear")

    def show(self):
        """The store as 'gwsim show --json --calls' prints it."""
        r = subprocess.run([self.python, PACKAGE_DIR, "show", "--store", self.store, "--json", "--calls"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        if r.returncode != 0:
            raise GwSimError(r.stderr.decode("utf-8", "replace"))
        return json.loads(r.stdout)


split_login = service.split_login
