"""Starting erpsim from tests: a temp folder, a store, a server on a free loopback port, stopped on exit.

    from erpsim.testing import running_erpsim
    with running_erpsim(customers=20, suppliers=5) as erp:
        ... connect to 127.0.0.1:erp.port as erp.user / erp.password, database erp.database ...
        erp.exec("UPDATE tKunde SET cWWW = 'x' WHERE kKunde = 1")
        erp.ctl("stall", "on")

    from erpsim.testing import ErpSim
    erp = ErpSim(folder, password="...")     # a store in folder, kept when the server stops
    erp.generate(20, 5); erp.start(); ...; erp.stop(); erp.start()
"""

import contextlib
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
START_TIMEOUT_SECONDS = 30


class ErpSim:
    """erpsim serving a store in folder: where it listens and how to reach its store and control port.

    The server can be stopped and started again on the same store. names gives the file names of the
    store, the state file and the server's error output inside folder.
    """

    def __init__(self, folder, user="sa", password="Erp;Sim=pw1", database="eazybusiness", tls_files=None,
                 extra_args=(), names=("erp.sqlite", "state.json", "serve.err")):
        self.folder = folder
        self.db, self.state_file, self.err_path = (os.path.join(folder, n) for n in names)
        self.user = user
        self.password = password
        self.database = database
        self.tls_files = tls_files  # (certificate, key) to offer TLS with
        self.ca_file = tls_files[0] if tls_files else None  # the self-signed certificate when TLS is on
        self.extra_args = list(extra_args)
        self.process = None
        self.port = None
        self.control_port = None

    def _run(self, *args):
        proc = subprocess.run([sys.executable, HERE] + list(args), capture_output=True, text=True, timeout=120)
        if proc.returncode != 0:
            raise RuntimeError("erpsim %s failed: %s" % (args[0], proc.stderr.strip()))
        return proc.stdout

    def init(self):
        """The ERP tables without rows."""
        self._run("init", "--db", self.db)

    def generate(self, customers, suppliers=0, seed=1):
        """Demo customers and suppliers."""
        self._run("generate", "--db", self.db, "--customers", str(customers), "--suppliers", str(suppliers),
                  "--seed", str(seed))

    def exec(self, sql):
        """Runs SQLite SQL on the store (triggers fire); returns the tab-separated output."""
        return self._run("exec", "--db", self.db, sql)

    def ctl(self, command, *args):
        return self._run("ctl", "--state-file", self.state_file, command, *[a for a in args if a is not None])

    def statements(self):
        """The statements received so far, as dicts."""
        return [json.loads(line) for line in self.ctl("statements").splitlines() if line.strip()]

    def start(self):
        """Serves the store on a free loopback port; raises RuntimeError when it does not come up."""
        tls_args = ["--tls-cert", self.tls_files[0], "--tls-key", self.tls_files[1]] if self.tls_files else []
        with open(self.err_path, "a") as err:
            self.process = subprocess.Popen(
                [sys.executable, HERE, "serve", "--db", self.db, "--host", "127.0.0.1", "--port", "0", "--user",
                 self.user, "--password", self.password, "--database", self.database, "--state-file",
                 self.state_file] + tls_args + self.extra_args,
                stdout=subprocess.PIPE, stderr=err, stdin=subprocess.DEVNULL, text=True)
        try:
            info = json.loads(_first_line(self.process, self.err_path))
        except Exception:
            self.stop()
            raise
        self.port, self.control_port = info["port"], info["control_port"]
        return self

    def stop(self, sig=signal.SIGTERM):
        """Ends the server with sig (SIGKILL after 10 s) and reaps it; the store stays."""
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()
        self.process = None


@contextlib.contextmanager
def running_erpsim(customers=None, suppliers=0, seed=1, user="sa", password="Erp;Sim=pw1",
                   database="eazybusiness", tls=False, extra_args=()):
    """Yields an ErpSim; customers=None makes an empty schema, a number generates demo data.

    tls=True makes a self-signed certificate with openssl and offers TLS in the pre-login.
    """
    folder = tempfile.mkdtemp(prefix="erpsim-")
    erp = None
    try:
        tls_files = None
        if tls:
            tls_files = (os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tls_files[1],
                            "-out", tls_files[0], "-days", "2", "-subj", "/CN=localhost", "-addext",
                            "subjectAltName=IP:127.0.0.1,DNS:localhost"], check=True, capture_output=True, timeout=60)
        erp = ErpSim(folder, user, password, database, tls_files, extra_args)
        if customers is None:
            erp.init()
        else:
            erp.generate(customers, suppliers, seed)
        yield erp.start()
    finally:
        if erp is not None:
            erp.stop()
        shutil.rmtree(folder, ignore_errors=True)


def _first_line(process, err_path):
    deadline = time.monotonic() + START_TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if ready:
            line = process.stdout.readline()
            if line:
                return line
            break
    with open(err_path) as f:
        raise RuntimeError("erpsim did not start: %s" % f.read().strip())
