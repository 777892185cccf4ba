"""A private session bus with gnome-keyring's Secret Service on it, for the password tests.

The bus starts no service on demand, so that a keyring stopped by a test stays gone. The keyring
is unlocked with a password given on standard input. close() ends both daemons.
"""

import os
import shutil
import subprocess

from harness import wait_for

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

SECRETS = ["--dest=org.freedesktop.secrets", "/org/freedesktop/secrets"]


def available():
    """None when the daemons can run here, else what is missing."""
    for tool in ("dbus-daemon", "dbus-send", "gnome-keyring-daemon", "secret-tool"):
        if not shutil.which(tool):
            return tool + " is not installed (scripts/setup-deps.sh)"
    return None


class KeyringSession:
    def __init__(self, folder, password="Schl\u00fcssel-1"):
        self.folder = os.path.join(folder, "session")
        self.runtime = os.path.join(self.folder, "run")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(os.path.join(self.folder, "data"), mode=0o700)
        self.password = password
        self.bus = self.keyring = None
        self.env = None

    def start(self):
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % os.path.join(self.runtime, "bus"))
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, XDG_RUNTIME_DIR=self.runtime,
                        XDG_DATA_HOME=os.path.join(self.folder, "data"))
        self.start_keyring()
        return self

    def start_keyring(self):
        self.keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=self.env, text=True)
        self.keyring.stdin.write(self.password)
        self.keyring.stdin.close()
        if not wait_for(lambda: self.default_collection() not in (None, "/"), timeout=30):
            raise RuntimeError("gnome-keyring-daemon did not come up")

    def _call(self, method, *args):
        p = subprocess.run(["dbus-send", "--session", "--print-reply"] + SECRETS + [method] + list(args),
                           capture_output=True, text=True, timeout=30, env=self.env)
        return p.stdout if p.returncode == 0 else None

    def default_collection(self):
        """The object path of the default collection, "/" when there is none, None without a keyring."""
        out = self._call("org.freedesktop.Secret.Service.ReadAlias", "string:default")
        if out is None:
            return None
        return out.split('object path "', 1)[1].split('"', 1)[0] if 'object path "' in out else None

    def lock(self):
        """Locks the default collection, as a screen lock or a timeout would."""
        if self._call("org.freedesktop.Secret.Service.Lock", "array:objpath:" + self.default_collection()) is None:
            raise RuntimeError("the keyring could not be locked")

    def secrets(self, settings):
        """kind -> secret of the program's items for the settings file, as secret-tool reads them
        (each item's label names its kind)."""
        p = subprocess.run(["secret-tool", "search", "--all", "settings", os.path.realpath(settings)],
                           capture_output=True, text=True, timeout=30, env=self.env)
        found, kind = {}, None
        for line in p.stdout.splitlines():
            if line.startswith("label = Adrelon "):
                kind = line.split()[3]
            elif line.startswith("secret = ") and kind:
                found[kind] = line[len("secret = "):]
                kind = None
        return found

    def stop_keyring(self):
        if self.keyring and self.keyring.poll() is None:
            self.keyring.terminate()
            self.keyring.wait(timeout=30)

    def close(self):
        self.stop_keyring()
        if self.bus and self.bus.poll() is None:
            self.bus.terminate()
            self.bus.wait(timeout=30)
        if self.bus:
            self.bus.stdout.close()
