"""Where adrelon-sync keeps the passwords: in the keyring of a private session bus (gnome-keyring)
when one is open, in the settings file without one or when asked to; a run whose password is in a
keyring that is locked or gone ends with a message saying where the password is and what to do,
and sends nothing. erpsim and gwsim refuse a wrong password, so a run that works read the right
ones."""

import configparser
import os
import subprocess
import unittest

from harness import CLI, ERP_PASSWORD, GW_PASSWORD, World
from keyring_session import KeyringSession, available


def settings_values(path):
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    ini.read(path, encoding="utf-8")
    return {(s, k): v for s in ini.sections() for k, v in ini.items(s)}


class PasswordPlacesTest(unittest.TestCase):
    def world(self, keyring):
        world = World()
        self.addCleanup(world.close)
        world.erp.generate(3, 1)
        if keyring:
            missing = available()
            if missing:
                self.skipTest(missing)
            session = KeyringSession(world.folder)
            self.addCleanup(session.close)
            world.env = session.start().env
            world.keyring = session
        else:
            # No session bus: no address, and a runtime folder without one.
            runtime = os.path.join(world.folder, "run")
            os.makedirs(runtime, mode=0o700)
            world.env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
            world.env["XDG_RUNTIME_DIR"] = runtime
        return world.start(passwords_in_file=False)

    def assert_run_works(self, world):
        """A run that logs in on both sides (a record of the demo data may fail on its own)."""
        result = world.run()
        self.assertIn(result.returncode, (0, 1), result.stderr)
        self.assertTrue(world.contacts())

    def assert_run_refused(self, world, why):
        before = len(world.calls())
        result = world.run()
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        for text in ("keyring", why, "--set-password server --in-file"):
            self.assertIn(text, result.stderr)
        self.assertEqual(len(world.calls()), before, "nothing was sent")
        self.assertEqual(world.contacts(), {})
        for secret in (ERP_PASSWORD, GW_PASSWORD):
            self.assertNotIn(secret, result.stdout + result.stderr)

    def test_with_a_keyring_the_passwords_live_there_and_the_file_says_so(self):
        world = self.world(keyring=True)
        self.assertEqual(world.keyring.secrets(world.settings), {"server": GW_PASSWORD, "database": ERP_PASSWORD})
        values = settings_values(world.settings)
        for section in ("Connection", "Database"):
            self.assertEqual(values[(section, "Password")], "", "no copy left in the file")
            self.assertEqual(values[(section, "PasswordInKeyring")], "1")
        status = world.status()
        self.assertEqual(status["passwords"], {"server": "keyring", "database": "keyring"})
        self.assertEqual(status["keyring"], "open")
        self.assert_run_works(world)

    def test_without_a_session_bus_the_passwords_are_encoded_in_the_file(self):
        world = self.world(keyring=False)
        values = settings_values(world.settings)
        for section in ("Connection", "Database"):
            self.assertNotEqual(values[(section, "Password")], "")
            self.assertNotEqual(values.get((section, "PasswordInKeyring"), "0"), "1")
        with open(world.settings, encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn(GW_PASSWORD, text)
        self.assertNotIn(ERP_PASSWORD, text)
        status = world.status()
        self.assertEqual(status["passwords"], {"server": "file", "database": "file"})
        self.assertEqual(status["keyring"], "not reachable")
        self.assert_run_works(world)

    def test_a_locked_keyring_stops_the_run_until_the_password_is_unlocked_or_in_the_file(self):
        world = self.world(keyring=True)
        world.keyring.lock()
        self.assertEqual(world.status()["keyring"], "locked")
        self.assert_run_refused(world, "locked")
        # --set-password without --in-file does not move it silently either.
        p = subprocess.run([CLI, "--set-password", "server", "--settings", world.settings], input=GW_PASSWORD + "\n",
                           capture_output=True, text=True, timeout=30, env=world.env)
        self.assertEqual(p.returncode, 2)
        self.assertIn("--in-file", p.stderr)
        self.assertEqual(world.status()["passwords"]["server"], "keyring")
        # What the message says to do for a service works.
        world.set_password("server", GW_PASSWORD, in_file=True)
        world.set_password("database", ERP_PASSWORD, in_file=True)
        self.assertEqual(world.status()["passwords"], {"server": "file", "database": "file"})
        self.assert_run_works(world)

    def test_a_keyring_gone_after_the_passwords_moved_there_stops_the_run(self):
        world = self.world(keyring=True)
        world.keyring.stop_keyring()
        self.assert_run_refused(world, "cannot be read now")
        # Without a session bus at all, the same.
        world.keyring.close()
        self.assert_run_refused(world, "cannot be read now")

    def test_a_password_the_keyring_lost_is_no_empty_password(self):
        world = self.world(keyring=True)
        subprocess.run(["secret-tool", "clear", "settings", os.path.realpath(world.settings), "kind", "database"],
                       check=True, timeout=30, env=world.env)
        result = world.run()
        self.assertEqual(result.returncode, 2)
        self.assertIn("holds none", result.stderr)
        self.assertEqual(world.calls(), [])


if __name__ == "__main__":
    unittest.main()
