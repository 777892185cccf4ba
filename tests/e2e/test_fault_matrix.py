"""Fault matrix: the data folder read-only or full while the program writes its files; settings and
sync logs damaged or written by hand; the ERP database killed in the middle of a block; a column
with text where a number belongs. Each case runs into the fault, checks the message and that the
old files are intact, lets the program recover, and checks that every customer is a contact
exactly once, the sync log agrees with the server and no lock is left."""

import os
import re
import shutil
import signal
import subprocess
import unittest

from harness import World, wait_for

CUSTOMERS = 30
FAILED = re.compile(r"^customer (\d+): ", re.M)


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Matrix(unittest.TestCase):
    def setUp(self):
        self.failed = set()  # customers a run reported (the generated ERP has some that cannot be read)

    def run_program(self, world):
        result = world.run()
        self.failed |= {int(k) for k in FAILED.findall(result.stdout)}
        return result

    def world(self, faults=(), customers=CUSTOMERS, **kwargs):
        world = World(faults=list(faults), **kwargs)
        self.addCleanup(world.close)
        world.erp.generate(customers, 0)
        return world.start()

    def contact_count(self, world):
        return sum(len(v) for v in world.contacts().values())

    def finish(self, world, failed=(), customers=CUSTOMERS):
        """Runs until a run has nothing left; each customer is a contact once (or was reported), the
        sync log holds exactly the stored contacts, and no item is locked."""
        failed = {int(k) for k in failed}
        for _ in range(3):
            result = self.run_program(world)
            self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
            failed |= self.failed
            if "customers: 0 created, 0 updated, 0 recreated, 0 failed" in result.stdout:
                break
        contacts = world.contacts()
        keys = {key for (kind, key) in contacts}
        for key, items in contacts.items():
            self.assertEqual(len(items), 1, "contact %s stored %d times" % (key, len(items)))
        self.assertEqual(keys | failed, set(range(1, customers + 1)), "customers skipped")
        self.assertEqual(sorted(self.log(world)), sorted(keys))
        self.assertEqual(world.show()["locks"], [])
        return result

    @staticmethod
    def log(world, name="CustomerSync.log"):
        """key -> item ID of the sync log beside the settings file, its journal applied."""
        entries = {}
        path = os.path.join(os.path.dirname(world.settings), name)
        for file, later_wins in ((path, False), (path + ".journal", True)):
            if os.path.exists(file):
                for line in _read(file).decode("utf-8").splitlines():
                    if len(line) >= 2 and line[1] == " ":
                        continue  # the retry list's line in the kind's journal
                    key, item = int(line[0:8], 16), int(line[9:17], 16)
                    if later_wins or key not in entries:
                        entries[key] = item
        return entries

    # -- the data folder on a small file system of its own -------------------------------------------
    def private_data_folder(self, world, size="256k"):
        """Moves the settings file and the key to a tmpfs of their own (root only); the sync logs are
        written beside the settings file."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        data = os.path.join(world.folder, "data")
        os.mkdir(data, 0o700)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "tmpfs", data],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(lambda: subprocess.run(["umount", "-l", data], capture_output=True))
        for name in ("Adrelon.ini", "Adrelon.key"):
            shutil.copy2(os.path.join(world.folder, name), os.path.join(data, name))
        world.settings = os.path.join(data, "Adrelon.ini")
        return data

    def remount(self, data, mode):
        self.assertEqual(subprocess.run(["mount", "-o", "remount,%s" % mode, data], capture_output=True).returncode,
                         0)

    def test_data_folder_read_only_then_writable_again(self):
        world = self.world()
        data = self.private_data_folder(world)
        before = _read(world.settings)
        self.remount(data, "ro")
        result = self.run_program(world)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn("Read-only file system", result.stderr)
        self.assertIn(data, result.stderr, "the message names the file")
        self.remount(data, "rw")
        self.assertEqual(_read(world.settings), before, "the settings file is intact")
        self.finish(world, FAILED.findall(result.stdout))

    # A run holds files of the data folder open for writing (its lock file, and its journals from
    # before the block's first call until its files are saved), and the system refuses to remount a
    # file system read-only while a file on it is open for writing: the folder cannot turn
    # read-only under a block. Once the run has ended it can.
    def test_data_folder_read_only_in_the_middle_of_a_block(self):
        world = self.world(faults=["delay seconds=0.1 method=RpcItems.New"])
        data = self.private_data_folder(world)
        run = world.start_run()
        self.addCleanup(lambda: run.poll() is None and run.kill())
        self.assertTrue(wait_for(lambda: self.contact_count(world) >= 5, 60), "the run made no progress")
        refused = subprocess.run(["mount", "-o", "remount,ro", data], capture_output=True, text=True)
        self.assertNotEqual(refused.returncode, 0, "remounted read-only under the run's open files")
        self.assertIn("busy", refused.stderr)
        out, err = run.communicate(timeout=120)
        self.assertIn(run.returncode, (0, 1), out + err)
        self.remount(data, "ro")
        self.remount(data, "rw")
        self.finish(world, FAILED.findall(out))

    # The folder refuses new files (immutable) while the answer to the block's first New is on its
    # way: the journals were opened before that New, so its mapping is still written; the run then
    # fails saving its files, naming the file and the reason, and the next run creates nothing twice.
    def test_data_folder_closed_to_new_files_in_the_middle_of_a_block(self):
        world = self.world(faults=["delay seconds=1 method=RpcItems.New times=1",
                                   "delay seconds=0.1 method=RpcItems.New"])
        folder = world.folder
        if subprocess.run(["chattr", "+i", folder], capture_output=True).returncode != 0:
            self.skipTest("cannot make a folder immutable here (needs root and a file system that can)")
        subprocess.run(["chattr", "-i", folder], capture_output=True)
        self.addCleanup(lambda: subprocess.run(["chattr", "-i", folder], capture_output=True))
        run = world.start_run()
        self.addCleanup(lambda: run.poll() is None and run.kill())
        self.assertTrue(wait_for(lambda: self.contact_count(world) >= 1, 60, 0.01), "the run made no progress")
        self.assertEqual(subprocess.run(["chattr", "+i", folder], capture_output=True).returncode, 0)
        out, err = run.communicate(timeout=120)
        subprocess.run(["chattr", "-i", folder], capture_output=True)
        self.assertEqual(run.returncode, 2, out + err)
        self.assertIn("Operation not permitted", err)
        self.assertIn(folder, err, "the message names the file")
        self.assertNotIn("may now exist twice", out)
        self.assertGreaterEqual(len(self.log(world)), 1, "the first mapping was kept")
        result = self.finish(world, FAILED.findall(out))
        self.assertNotIn("may now exist twice", result.stdout)

    # The creation note is written before New: on a full disk that write fails first, so no
    # contact is created whose mapping could not be kept.
    def test_data_folder_full_while_the_sync_log_is_written(self):
        world = self.world()
        data = self.private_data_folder(world)
        before = _read(world.settings)
        filler = os.path.join(data, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:  # every byte the file system has left
            while True:
                os.write(fd, b"\0" * 4096)
        except OSError:
            pass
        finally:
            os.close(fd)
        result = self.run_program(world)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn("No space left on device", result.stderr)
        self.assertIn(data, result.stderr, "the message names the file")
        self.assertEqual(_read(world.settings), before, "the settings file is intact")
        os.unlink(filler)
        self.finish(world, FAILED.findall(result.stdout))

    # -- files written by hand or damaged -----------------------------------------------------------
    def test_settings_with_byte_order_mark_and_odd_line_ends_lose_nothing(self):
        world = self.world()
        text = _read(world.settings)
        lines = text.replace(b"\r\n", b"\n").split(b"\n")
        variants = {
            "BOM and LF": b"\xef\xbb\xbf" + b"\n".join(lines),
            "CR only": b"\r".join(lines),
            "mixed, blank lines, comments": b"# written by hand\n\n" + b"\r\n\n".join(lines) + b"\n;note",
        }
        for name, variant in variants.items():
            with self.subTest(name):
                _write(world.settings, variant)
                result = self.run_program(world)
                self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
                self.assertNotIn("failed:", result.stderr)
                # Only the notes on text RPCP cannot carry (the generated names are Polish).
                warnings = [line for line in result.stderr.splitlines()
                            if "warning" in line and "RPCP carries only Windows-1252" not in line]
                self.assertEqual(warnings, [])
        self.finish(world)

    def test_damaged_settings_give_a_clear_message_and_change_nothing(self):
        world = self.world()
        good = _read(world.settings)
        cut = good.index(b"[Connection]")
        cases = [
            ("empty", b"", "no groupware server is set"),
            ("binary garbage", bytes(range(256)) * 8, "no groupware server is set"),
            ("cut before the server section", good[:cut], "no groupware server is set"),
            ("server port not a number", good.replace(b"Port=%d" % world.gw.ports["rpcp"], b"Port=9O00"),
             "not a number"),
        ]
        for name, text, says in cases:
            with self.subTest(name):
                _write(world.settings, text)
                result = self.run_program(world)
                self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn(says, result.stderr)
                self.assertEqual(self.contact_count(world), 0, "nothing reached the server")
                self.assertEqual(_read(world.settings), text, "the file is left as it was")
        _write(world.settings, good)
        self.finish(world)

    def test_damaged_sync_log_stops_the_run_before_anything_is_sent_twice(self):
        world = self.world()
        self.finish(world)
        log = os.path.join(world.folder, "CustomerSync.log")
        good = _read(log)
        self.assertFalse(os.path.exists(log + ".journal"))
        entries = good.count(b"\r\n")
        stored = self.contact_count(world)
        cases = [
            ("byte-order mark", b"\xef\xbb\xbf" + good, "line 1"),
            ("cut in the last line", good[:-10], "line %d" % entries),
            ("binary garbage", good + bytes(range(1, 200)), "line %d" % (entries + 1)),
        ]
        # A changed customer makes the run read the log.
        world.erp.exec("UPDATE tAdresse SET cFirma = 'Geändert GmbH' WHERE kKunde = 3")
        for name, text, line in cases:
            with self.subTest(name):
                _write(log, text)
                result = self.run_program(world)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn("The sync log %s is damaged in %s." % (log, line), result.stderr)
                self.assertIn("reset the synchronisation", result.stderr)
                self.assertEqual(_read(log), text, "the log is left for repair")
                self.assertEqual(self.contact_count(world), stored, "nothing was created twice")
        # Line ends other than CR LF are read like CR LF.
        for name, text in (("LF", good.replace(b"\r\n", b"\n")), ("CR", good.replace(b"\r\n", b"\r"))):
            with self.subTest(name):
                _write(log, text)
                result = self.run_program(world)
                self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
                self.assertIn("customers: 0 created", result.stdout)
        self.finish(world)

    # -- the ERP ------------------------------------------------------------------------------------
    def test_erp_killed_in_the_middle_of_a_block(self):
        # Two blocks of records: the run needs the ERP again for the second (a block's records
        # need none once it is read, failed ones included).
        customers = 140
        world = self.world(faults=["delay seconds=0.05 method=RpcItems.New"], customers=customers)
        run = world.start_run()
        self.addCleanup(lambda: run.poll() is None and run.kill())
        self.assertTrue(wait_for(lambda: self.contact_count(world) >= 5, 60), "the run made no progress")
        world.erp.stop(signal.SIGKILL)
        out, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 2, out + err)
        self.assertIn("the run failed", err)
        world.erp.start()
        world.write_settings()
        self.finish(world, FAILED.findall(out), customers)

    def test_text_where_a_number_belongs(self):
        world = self.world()
        world.erp.exec("UPDATE tKunde SET nDebitorennr = 'zwölf' WHERE kKunde = 5")
        result = self.run_program(world)
        # The database refuses the row: that customer fails with the database's message and
        # waits for a retry; the other customers are stored.
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r"customer 5: .*Conversion failed when converting the varchar value 'zwölf' "
                                        r"to data type int")
        stored = {key for (kind, key) in world.contacts()}
        self.assertEqual(stored | self.failed | {5}, set(range(1, CUSTOMERS + 1)))
        self.assertNotIn(5, stored)
        # Once the value is a number, a later run brings the customer from the retry list.
        world.erp.exec("UPDATE tKunde SET nDebitorennr = 12 WHERE kKunde = 5")
        self.finish(world)
        self.assertIn(5, {key for (kind, key) in world.contacts()})

if __name__ == "__main__":
    unittest.main()
