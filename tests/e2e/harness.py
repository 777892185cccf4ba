"""End-to-end harness: erpsim and gwsim on loopback, the adrelon-sync program between them.

A World owns a temporary folder with the ERP store, the groupware store, the settings file and the
sync logs. ADRELON_SYNC names the program, ADRELON_SOURCE_DIR the repository.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xmlrpc.client

REPO = os.environ.get("ADRELON_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
CLI = os.environ.get("ADRELON_SYNC", "adrelon-sync")
sys.path.insert(0, os.path.join(REPO, "tools"))

from erpsim.testing import ErpSim  # noqa: E402
from gwsim.testing import GwSim  # noqa: E402

ERP_PASSWORD = "Erp;Sim}pw1"
GW_USER, GW_PASSWORD = "anna", "Gehe1m;"

# (protocol kind, TLS) -> gwsim port name
PORTS = {(0, False): "rpcp", (0, True): "rpcps", (1, False): "http", (1, True): "https", (2, False): "http",
         (2, True): "https"}


def _read(path, encoding="utf-8"):
    with open(path, encoding=encoding) as f:
        return f.read()


class World:
    """ERP, groupware server and one settings folder for the program."""

    def __init__(self, kind=0, tls=False, compression=False, block_size=0, faults=(), read_timeout=10, pool_size=1):
        """pool_size: the connections a run may use at once (1: one call at a time, in a fixed order)."""
        self.folder = tempfile.mkdtemp(prefix="adrelon-e2e-")
        self.kind, self.tls, self.compression = kind, tls, compression
        self.block_size, self.read_timeout, self.pool_size = block_size, read_timeout, pool_size
        self.query_timeout = 10
        self.selected_group = 0
        self.erp = ErpSim(self.folder, password=ERP_PASSWORD,
                          names=("erp.sqlite", "erp-state.json", "erp-serve.err"))
        self.gw_store = os.path.join(self.folder, "gw.sqlite")
        self.tls_dir = os.path.join(self.folder, "tls")
        self.faults = list(faults)
        self.gw = None
        self.settings = os.path.join(self.folder, "Adrelon.ini")
        self.env = None  # the program's environment; None: the test's own

    # -- lifecycle ---------------------------------------------------------------------------------
    def start(self, passwords_in_file=True):
        """passwords_in_file: the passwords go to the settings file (never to a keyring the test
        happens to run beside); False: wherever adrelon-sync puts them."""
        self.erp.start()
        self.start_gw()
        self.write_settings()
        for which, password in (("database", ERP_PASSWORD), ("server", GW_PASSWORD)):
            self.set_password(which, password, in_file=passwords_in_file)
        return self

    def set_password(self, which, password, in_file=False):
        """adrelon-sync --set-password, the password on standard input; returns its output."""
        p = subprocess.run([CLI, "--set-password", which, "--settings", self.settings] + (["--in-file"] if in_file else []),
                           input=password + "\n", capture_output=True, text=True, timeout=30, env=self.env)
        if p.returncode != 0:
            raise RuntimeError("--set-password failed: " + p.stderr)
        return p.stdout

    def start_gw(self):
        os.makedirs(self.tls_dir, mode=0o700, exist_ok=True)
        self.gw = GwSim(users={GW_USER: GW_PASSWORD}, tls_dir=self.tls_dir if self.tls else None,
                        faults=self.faults, store=self.gw_store).start()

    def close(self):
        if self.gw:
            self.gw.stop()
        self.erp.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def write_settings(self):
        """Writes every key the program reads; keeps the stored passwords and watermarks."""
        keep = {}
        if os.path.exists(self.settings):
            section = None
            for line in _read(self.settings).splitlines():
                if line.startswith("["):
                    section = line.strip("[]")
                elif "=" in line:
                    k, v = line.split("=", 1)
                    if k in ("Password", "PasswordInKeyring", "LastCustomerRowVersion", "LastSupplierRowVersion"):
                        keep[(section, k)] = v
        port = self.gw.ports[PORTS[(self.kind, self.tls)]]
        lines = [
            "[Global]", "BlockSize=%d" % self.block_size, "SelectedGroup=%d" % self.selected_group,
            "LastCustomerRowVersion=%s" % keep.get(("Global", "LastCustomerRowVersion"), "0"),
            "LastSupplierRowVersion=%s" % keep.get(("Global", "LastSupplierRowVersion"), "0"),
            "[Database]", "Host=127.0.0.1", "Port=%d" % self.erp.port, "Username=sa", "Encryption=off",
            "LoginTimeout=10", "QueryTimeout=%d" % self.query_timeout,
            "Password=%s" % keep.get(("Database", "Password"), ""),
            "PasswordInKeyring=%s" % keep.get(("Database", "PasswordInKeyring"), "0"),
            "[Connection]", "Host=127.0.0.1", "Port=%d" % port, "ProtocolKind=%d" % self.kind,
            "UseEncryption=%d" % int(self.tls), "UseCompression=%d" % int(self.compression),
            "Username=%s" % GW_USER, "ConnectTimeout=5", "ReadTimeout=%d" % self.read_timeout,
            "PoolSize=%d" % self.pool_size,
            "CaFile=%s" % (self.gw.ca_file if self.tls else ""),
            "Password=%s" % keep.get(("Connection", "Password"), ""),
            "PasswordInKeyring=%s" % keep.get(("Connection", "PasswordInKeyring"), "0"),
        ]
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write("\r\n".join(lines) + "\r\n")

    # -- the program -------------------------------------------------------------------------------
    def run(self, timeout=300):
        return subprocess.run([CLI, "--once", "--settings", self.settings], capture_output=True, text=True,
                              timeout=timeout, env=self.env)

    def status(self):
        """adrelon-sync --status --json as a dict."""
        p = subprocess.run([CLI, "--status", "--json", "--settings", self.settings], capture_output=True, text=True,
                           timeout=60, env=self.env)
        if p.returncode != 0:
            raise RuntimeError("--status failed: " + p.stderr)
        return json.loads(p.stdout)

    def start_run(self):
        return subprocess.Popen([CLI, "--once", "--settings", self.settings], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=self.env)

    def watermarks(self):
        values = {}
        for line in _read(self.settings).splitlines():
            if line.startswith("Last") and "=" in line:
                k, v = line.split("=", 1)
                values[k] = int(v)
        return values.get("LastCustomerRowVersion", 0), values.get("LastSupplierRowVersion", 0)

    def log(self, name="CustomerSync.log"):
        """key -> item ID of a sync log, its journal applied."""
        entries = {}
        for path, later_wins in ((os.path.join(self.folder, name), False),
                                 (os.path.join(self.folder, name + ".journal"), True)):
            if not os.path.exists(path):
                continue
            for line in _read(path, "utf-8").splitlines():
                if len(line) >= 2 and line[1] == " ":
                    continue  # the retry list's line in the kind's journal
                key, item = int(line[0:8], 16), int(line[9:17], 16)
                if later_wins or key not in entries:
                    entries[key] = item
        return entries

    def retry_list(self, name="CustomerSync.retry"):
        """key -> (attempts, possible duplicate, message) of a retry list, its journals applied: its
        own (earlier versions), then the kind's (the sync log's), where a mapping line may end in " D"."""
        entries = {}
        log_journal = os.path.join(self.folder, name.replace(".retry", ".log") + ".journal")
        for path in (os.path.join(self.folder, name), os.path.join(self.folder, name + ".journal"), log_journal):
            if not os.path.exists(path):
                continue
            for line in _read(path, "utf-8").splitlines():
                if len(line) >= 34 and line[8] == ":" and line[17] == ":":
                    if " D" in line[34:].split(" N")[0]:
                        entries.pop(int(line[0:8], 16), None)
                    continue
                parts = line.split(" ", 6)
                if parts[0] == "R" and len(parts) >= 6:
                    entries[int(parts[1])] = (int(parts[2]), parts[5] == "1", parts[6] if len(parts) > 6 else "")
                elif parts[0] == "D":
                    entries.pop(int(parts[1]), None)
        return entries

    # -- the groupware server ----------------------------------------------------------------------
    def session(self, instance):
        """A second client of the same user, logged in with another instance id (XML-RPC over HTTP)."""
        return xmlrpc.client.ServerProxy("http://%s-%s:%s@127.0.0.1:%d/xmlrpc/" % (
            instance, GW_USER, GW_PASSWORD, self.gw.ports["http"]), allow_none=True)

    def show(self):
        return self.gw.show()

    def contacts(self):
        """(kind, ERP key) -> list of stored contact items (a correct import has one per key)."""
        out = {}
        for c in self.show()["contacts"]:
            if c.get("deleted"):
                continue
            fields = {f.get("Name"): f.get("Value", "") for f in c["item"].get("UserFields", [])}
            out.setdefault((fields.get("Kontakttyp"), int(fields.get("JTLContactKey", "-1"))), []).append(c)
        return out

    def calls(self, method=None):
        """The call log: one dict per call received (method, status, login, params, ...)."""
        return [c for c in self.show().get("call_log", []) if method is None or c.get("method") == method]


SUMMARY = re.compile(r"^(suppliers|customers): (\d+) created, (\d+) updated, (\d+) recreated, (\d+) failed, "
                     r"(\d+) still failing, (\d+) waiting for a retry, (\d+) possible duplicates$", re.M)


def summary(output):
    """{"customers": {"created": n, ...}, ...} from the program's summary lines."""
    names = ("created", "updated", "recreated", "failed", "still_failing", "waiting", "duplicates")
    return {m.group(1): dict(zip(names, (int(m.group(i)) for i in range(2, 9)))) for m in SUMMARY.finditer(output)}


def wait_for(condition, timeout=60, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(interval)
    return False


def normalize(value):
    """Drops members at their initial value (0, false, empty) so that items compare by content."""
    if isinstance(value, dict):
        out = {}
        for k, v in value.items():
            v = normalize(v)
            if v not in (0, False, "", None, [], {}):
                out[k] = v
        return out
    if isinstance(value, list):
        return [normalize(v) for v in value]
    return value
