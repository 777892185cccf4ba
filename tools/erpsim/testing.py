"""Starting erpsim from tests: a temp folder, a store, a server on a free loopback port, stopped on exit.

    from erpsim.testing import running_erpsim
    with running_erpsim(customers=20, suppliers=5) as erp:
        ... connect to 127.0.0.1:erp.port as erp.user / erp.password, database erp.database ...
        erp.exec("UPDATE tKunde SET cWWW = 'x' WHERE kKunde = 1")
        erp.ctl("stall", "on")
"""

import contextlib
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
START_TIMEOUT_SECONDS = 30


class ErpSim:
    """A running erpsim: where it listens and how to reach its store and control port."""

    def __init__(self, folder, db, state_file, port, control_port, user, password, database, process,
                 ca_file=None):
        self.folder = folder
        self.db = db
        self.state_file = state_file
        self.port = port
        self.control_port = control_port
        self.user = user
        self.password = password
        self.database = database
        self.process = process
        self.ca_file = ca_file  # the self-signed certificate (CN localhost, IP 127.0.0.1) when TLS is on

    def _run(self, *args):
        proc = subprocess.run([sys.executable, HERE] + list(args), capture_output=True, text=True, timeout=60)
        if proc.returncode != 0:
            raise RuntimeError("erpsim %s failed: %s" % (args[0], proc.stderr.strip()))
        return proc.stdout

    def exec(self, sql):
        """Runs SQLite SQL on the store (triggers fire); returns the tab-separated output."""
        return self._run("exec", "--db", self.db, sql)

    def ctl(self, command, arg=None):
        return self._run("ctl", "--state-file", self.state_file, command, *([arg] if arg else []))

    def statements(self):
        """The statements received so far, as dicts."""
        return [json.loads(line) for line in self.ctl("statements").splitlines() if line.strip()]


@contextlib.contextmanager
def running_erpsim(customers=None, suppliers=0, seed=1, user="sa", password="Erp;Sim=pw1",
                   database="eazybusiness", tls=False, extra_args=()):
    """Yields an ErpSim; customers=None makes an empty schema, a number generates demo data.

    tls=True makes a self-signed certificate with openssl and offers TLS in the pre-login.
    """
    folder = tempfile.mkdtemp(prefix="erpsim-")
    db = os.path.join(folder, "erp.sqlite")
    state = os.path.join(folder, "state.json")
    process = None
    err_path = os.path.join(folder, "serve.err")
    try:
        if customers is None:
            cmd = ["init", "--db", db]
        else:
            cmd = ["generate", "--db", db, "--customers", str(customers), "--suppliers", str(suppliers),
                   "--seed", str(seed)]
        subprocess.run([sys.executable, HERE] + cmd, check=True, capture_output=True, timeout=120)
        tls_args = []
        ca_file = None
        if tls:
            ca_file = os.path.join(folder, "cert.pem")
            key = os.path.join(folder, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                            ca_file, "-days", "2", "-subj", "/CN=localhost", "-addext",
                            "subjectAltName=IP:127.0.0.1,DNS:localhost"], check=True, capture_output=True, timeout=60)
            tls_args = ["--tls-cert", ca_file, "--tls-key", key]
        with open(err_path, "w") as err:
            process = subprocess.Popen(
                [sys.executable, HERE, "serve", "--db", db, "--host", "127.0.0.1", "--port", "0", "--user", user,
                 "--password", password, "--database", database, "--state-file", state] + tls_args + list(extra_args),
                stdout=subprocess.PIPE, stderr=err, stdin=subprocess.DEVNULL, text=True)
        line = _first_line(process, err_path)
        info = json.loads(line)
        yield ErpSim(folder, db, state, info["port"], info["control_port"], user, password, database, process,
                     ca_file)
    finally:
        if process is not None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            if process.stdout:
                process.stdout.close()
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
