"""Fault cases against the groupware server and the ERP database: the server killed and restarted in
the middle of a block over each transport, a connection dropped in the middle of an answer, a stall
past the read timeout, errors on every n-th call, and logins that start failing. Each case runs a
synchronisation into the fault, lets the program recover, and then checks the server's store and the
files: every ERP customer stored exactly once (twice exactly when a run named it a possible duplicate)
with its latest data, the sync log mapping exactly the stored contacts, the retry list holding only
the customers still failing and no notes, the watermark covering every customer, no lock left on the
server or on the settings file."""

import fcntl
import os
import re
import subprocess
import unittest

from harness import CLI, GW_USER, World, wait_for

CUSTOMERS = 8  # imported first, then changed
ADDED = 4  # added before the run into the fault
FAILED = re.compile(r"^customer (\d+): ", re.M)
POSSIBLE_DUPLICATE = re.compile(r"^customer (\d+): Customer \1 may now exist twice on the server", re.M)
NOTHING_LEFT = re.compile(r"^customers: 0 created, 0 updated, 0 recreated, ", re.M)
ACCESS_DENIED = "Access denied: unknown user name or wrong password."
DATA_FILES = ("Adrelon.ini", "CustomerSync.log", "CustomerSync.log.journal", "CustomerSync.retry",
              "CustomerSync.retry.journal")


def rows(world, sql):
    """The rows of an ERP query as lists of text fields (the header line dropped)."""
    return [line.split("\t") for line in world.erp.exec(sql).splitlines()[1:] if line]


def retry_file(world):
    """(entries key -> message, lock notes, creation notes) of the customers' retry list, journals applied:
    its own (earlier versions), then the kind's (the sync log's), whose mapping lines settle the record's
    creation note and may carry " D" (off the list) and " N key item" (the next record's creation note)."""
    entries, locks, news = {}, set(), set()
    for name in ("CustomerSync.retry", "CustomerSync.retry.journal", "CustomerSync.log.journal"):
        path = os.path.join(world.folder, name)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            for line in f.read().splitlines():
                if len(line) >= 34 and line[8] == ":" and line[17] == ":":
                    key, suffix = int(line[0:8], 16), line[34:].split()
                    news.discard(key)
                    if "D" in suffix[:1]:
                        entries.pop(key, None)
                    if "N" in suffix:
                        news.add(int(suffix[suffix.index("N") + 1]))
                    continue
                parts = line.split(" ", 6)
                tag, key = parts[0], int(parts[1]) if len(parts) > 1 and parts[0] != "S" else None
                if tag == "R":
                    entries[key] = parts[6] if len(parts) > 6 else ""
                elif tag == "D":
                    entries.pop(key, None)
                elif tag in ("L", "l"):
                    (locks.add if tag == "L" else locks.discard)(key)
                elif tag in ("N", "n"):
                    (news.add if tag == "N" else news.discard)(key)
    return entries, locks, news


class ServerFaults(unittest.TestCase):
    def setUp(self):
        self.failed = set()  # customers a run reported
        self.named = set()  # customers a run named as possible duplicates
        self.watermark = 0

    def world(self, **kwargs):
        world = World(**kwargs)
        self.addCleanup(world.close)
        world.erp.generate(CUSTOMERS, 0)
        return world.start()

    def note(self, world, out):
        """Takes in what a run reported; the watermark never goes back."""
        self.failed |= {int(k) for k in FAILED.findall(out)}
        self.named |= {int(k) for k in POSSIBLE_DUPLICATE.findall(out)}
        watermark = world.watermarks()[0]
        self.assertGreaterEqual(watermark, self.watermark, "the watermark went back")
        self.watermark = watermark

    def run_program(self, world):
        result = world.run(timeout=120)
        self.note(world, result.stdout)
        return result

    def import_then_change(self, world):
        """The first import, then every customer changed and more added: the next run updates and creates."""
        first = self.run_program(world)
        self.assertIn(first.returncode, (0, 1), first.stdout + first.stderr)
        world.erp.exec("UPDATE tKunde SET cWWW = 'www.neu-' || kKunde || '.example';")
        world.erp.generate(ADDED, 0, seed=2)
        world.erp.exec("UPDATE tKunde SET cWWW = 'www.neu-' || kKunde || '.example' WHERE kKunde > %d;" % CUSTOMERS)

    def start_into(self, world, rule):
        """Starts a run with the fault rule set; returns once the rule has fired."""
        world.gw.fault(rule)
        run = world.start_run()
        self.addCleanup(lambda: run.poll() is None and run.kill())
        fired = lambda: world.gw.ctl("faults")["faults"][0]["fired"] > 0 or run.poll() is not None
        self.assertTrue(wait_for(fired, 60), "the fault did not fire")
        self.assertIsNone(run.poll(), "the run ended before the fault")
        return run

    def cut_off(self, world):
        """Customers on the retry list for another reason than an ERP row that cannot be read."""
        return [k for k, message in retry_file(world)[0].items() if not message.startswith("Cannot read")]

    def finish(self, world):
        """Runs until a run has nothing left to create or update, then checks everything."""
        for _ in range(3):
            result = self.run_program(world)
            self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
            if NOTHING_LEFT.search(result.stdout):
                break
        self.assertRegex(result.stdout, NOTHING_LEFT)
        self.check_consistent(world)

    def check_consistent(self, world):
        erp = {int(k): url for k, url in rows(world, "SELECT kKunde, cWWW FROM tKunde;")}
        self.assertEqual(len(erp), CUSTOMERS + ADDED)
        contacts = {key: items for (kind, key), items in world.contacts().items()}
        log = world.log()
        entries, locks, news = retry_file(world)
        # Stored once with the latest data (through the item the log maps), or still failing and waiting.
        for key, url in erp.items():
            items = contacts.get(key, [])
            if not items:
                self.assertIn(key, entries, "customer %d neither stored nor waiting" % key)
                self.assertIn(key, self.failed)
                continue
            self.assertLessEqual(len(items), 2 if key in self.named else 1,
                                 "customer %d stored %d times" % (key, len(items)))
            self.assertIn(key, log, "customer %d stored but not in the sync log" % key)
            [mapped] = [c for c in items if c["ID"] == log[key]]
            self.assertEqual(mapped["item"]["Properties"]["Contact"].get("Url"), url, "customer %d" % key)
        self.assertEqual(set(log), set(contacts))
        # In these cases the server always made the item whose answer was lost: each one named is twice.
        self.assertEqual({key for key, items in contacts.items() if len(items) > 1}, self.named)
        self.assertEqual(set(entries) & set(contacts), set(), "stored customers still on the retry list")
        self.assertEqual((locks, news), (set(), set()), "notes left on the retry list")
        # The watermark covers every customer and no more than the database handed out.
        self.assertGreaterEqual(self.watermark, max(int(r[0]) for r in rows(world, "SELECT bRowversion FROM tKunde;")))
        self.assertLessEqual(self.watermark, int(rows(world, "SELECT value FROM erpsim_rowversion;")[0][0]))
        # No lock left: none on the server, and the settings file's run lock is free.
        self.assertEqual(world.show()["locks"], [])
        with open(world.settings + ".sync.lock", "rb") as f:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)

    # -- the server killed and restarted -----------------------------------------------------------
    def test_server_killed_and_restarted_in_the_middle_of_a_block(self):
        # (transport, protocol kind, TLS, the call whose answer the kill cuts off)
        cases = [
            ("RPCP", 0, False, "RpcItems.New"),
            ("RPCP over TLS", 0, True, "RpcItems.Put"),
            ("XML-RPC", 1, False, "RpcItems.Lock"),
            ("JSON-RPC over HTTPS", 2, True, "RpcItems.Unlock"),
        ]
        for name, kind, tls, method in cases:
            with self.subTest(name, method=method):
                self.setUp()
                world = self.world(kind=kind, tls=tls)
                self.import_then_change(world)
                run = self.start_into(world, "stall method=%s every=2 times=1" % method)
                world.gw.proc.kill()
                world.gw.proc.wait()
                world.gw.stop()
                out, err = run.communicate(timeout=60)
                self.note(world, out)
                self.assertEqual(run.returncode, 2, out + err)
                self.assertIn("the run failed", err)
                world.start_gw()
                world.write_settings()
                # The record whose answer was cut off waits for a retry; an item the dead server had locked
                # is still locked, and the note that names it survives for the next run.
                [key] = self.cut_off(world)
                entries, locks, news = retry_file(world)
                self.assertEqual(self.named, {key} if method == "RpcItems.New" else set())
                self.assertEqual(bool(world.show()["locks"]), method in ("RpcItems.Lock", "RpcItems.Put"))
                if method != "RpcItems.New":
                    self.assertEqual(locks, {key})
                self.finish(world)
                world.close()

    # -- answers lost or refused -------------------------------------------------------------------
    def test_connection_dropped_in_the_middle_of_an_answer_to_put(self):
        world = self.world(kind=1)
        self.import_then_change(world)
        world.gw.fault("drop when=mid method=RpcItems.Put every=3 times=1")
        result = self.run_program(world)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        [key] = self.cut_off(world)
        self.assertIn("127.0.0.1:%d" % world.gw.ports["http"], retry_file(world)[0][key], "the message names the server")
        world.gw.clear_faults()
        self.finish(world)
        self.assertEqual(self.named, set())

    def test_stall_past_the_read_timeout_names_the_created_record_a_possible_duplicate(self):
        world = self.world(read_timeout=1)
        self.import_then_change(world)
        world.gw.fault("stall method=RpcItems.New every=2 times=1")
        result = self.run_program(world)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        [key] = self.named
        entries, _, _ = retry_file(world)
        self.assertIn(key, entries, "the record waits for a retry")
        world.gw.clear_faults()
        self.finish(world)

    def test_errors_on_every_third_call(self):
        world = self.world(kind=2)
        self.import_then_change(world)
        world.gw.fault("error code=503 message=Wartung every=3")
        result = self.run_program(world)
        self.assertIn(result.returncode, (1, 2), result.stdout + result.stderr)
        self.assertIn("Wartung", result.stdout + result.stderr)
        world.gw.clear_faults()
        self.finish(world)
        self.assertEqual(self.named, set())

    # -- logins that start failing -----------------------------------------------------------------
    def snapshot(self, world):
        files = {}
        for name in DATA_FILES:
            path = os.path.join(world.folder, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    files[name] = f.read()
        return files, world.show()["contacts"]

    def set_password(self, world, which, password):
        p = subprocess.run([CLI, "--set-password", which, "--settings", world.settings], input=password + "\n",
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(p.returncode, 0, p.stderr)

    def test_a_login_that_starts_failing(self):
        # (whose login, how it is changed on that side, what the program says, the password key)
        def erp_password(world, password):
            world.erp.ctl("password", password)
            world.erp.password = password

        def server_password(world, password):
            world.gw.ctl("set-password", GW_USER, password)

        cases = [
            ("ERP database", erp_password, "Login failed for user 'sa'", "database"),
            ("groupware server", server_password, "Access denied", "server"),
        ]
        for name, change, says, which in cases:
            with self.subTest(name):
                self.setUp()
                world = self.world()
                self.import_then_change(world)
                before = self.snapshot(world)
                change(world, "Neu;Kennwort2")
                result = self.run_program(world)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(says, result.stderr)
                self.assertNotIn("Neu;Kennwort2", result.stdout + result.stderr)
                self.assertEqual(self.snapshot(world), before, "a refused login changes nothing")
                self.set_password(world, which, "Neu;Kennwort2")
                self.finish(world)
                world.close()

    def test_server_login_refused_in_the_middle_of_a_block(self):
        world = self.world()
        self.import_then_change(world)
        # The password changes on the server after the run's tenth call: every later call is refused.
        world.gw.ctl("fault", "error", "code=401", "message=%s" % ACCESS_DENIED, "after=10")
        result = self.run_program(world)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn("the run failed: " + ACCESS_DENIED, result.stderr)
        # The run stops at the first refusal; the item it could not unlock stays noted for the next run.
        [key] = self.cut_off(world)
        self.assertEqual(retry_file(world)[1], {key})
        self.assertEqual(len(world.show()["locks"]), 1)
        world.gw.clear_faults()
        world.gw.ctl("set-password", GW_USER, "Neu;Kennwort3")
        self.set_password(world, "server", "Neu;Kennwort3")
        self.finish(world)


if __name__ == "__main__":
    unittest.main()
