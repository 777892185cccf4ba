"""Faults in the middle of a block: the groupware server or the ERP database stopped, a stall past
the timeout, the program killed right after the server answered a New. The next runs complete the
import with every contact exactly once and nothing skipped: a record that failed is stored later or
waits on the retry list."""

import os
import re
import signal
import time
import unittest

from harness import World, wait_for

# More than one block of 128, so that the ERP is read again while the import is under way.
CUSTOMERS = 150
NEW_DELAY = "delay seconds=0.02 method=RpcItems.New"
FAILED = re.compile(r"^customer (\d+): ", re.M)


class FaultsTest(unittest.TestCase):
    def world(self, **kwargs):
        # Each New is answered late, so that a test can act while a block is under way.
        world = World(faults=[NEW_DELAY], **kwargs)
        self.addCleanup(world.close)
        world.erp.generate(CUSTOMERS, 0)
        return world.start()

    def contact_count(self, world):
        return sum(len(v) for v in world.contacts().values())

    def start_and_wait(self, world, contacts=10):
        run = world.start_run()
        self.addCleanup(lambda: run.poll() is None and run.kill())
        self.assertTrue(wait_for(lambda: self.contact_count(world) >= contacts, 60), "the run made no progress")
        return run

    def hold_erp_between_records(self, world):
        """Holds the ERP's answers; the program finishes the records it has read, records them and waits
        for the next block. Returns when the stored contacts, all in the sync log, have not changed for a
        second (nothing in flight)."""
        world.erp.ctl("stall", "on")
        settled = []

        def quiet():
            count, logged = self.contact_count(world), len(world.log())
            if count != logged or (settled and settled[0][1] != count):
                settled.clear()
            if count == logged and not settled:
                settled.append((time.monotonic(), count))
            return bool(settled) and time.monotonic() - settled[0][0] >= 1.0

        self.assertTrue(wait_for(quiet, 30, 0.1), "the program did not come to rest")

    def finish(self, world, failed=()):
        """Runs until a run has nothing left; checks each customer is a contact once or was reported."""
        failed = {int(k) for k in failed}
        for _ in range(3):
            result = world.run()
            self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
            failed |= {int(k) for k in FAILED.findall(result.stdout)}
            if "customers: 0 created, 0 updated, 0 recreated, 0 failed" in result.stdout:
                break
        contacts = world.contacts()
        keys = {key for (kind, key) in contacts}
        for key, items in contacts.items():
            self.assertEqual(len(items), 1, "contact %s stored %d times" % (key, len(items)))
        # A record that failed is stored by a later run or still waits for a retry, never skipped.
        waiting = set(world.retry_list())
        self.assertLessEqual(waiting, failed)
        self.assertEqual(keys & waiting, set())
        self.assertEqual(keys | waiting, set(range(1, CUSTOMERS + 1)), "customers skipped")
        self.assertEqual(sorted(world.log()), sorted(keys))
        self.assertEqual(world.show()["locks"], [])

    def test_groupware_server_stopped_mid_block(self):
        world = self.world()
        run = self.start_and_wait(world)
        self.hold_erp_between_records(world)
        world.gw.stop()
        world.erp.ctl("stall", "off")
        out, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 2, out + err)
        self.assertIn("the run failed", err)
        world.start_gw()
        world.write_settings()
        self.finish(world, FAILED.findall(out))

    def test_erp_database_stopped_mid_block(self):
        world = self.world()
        run = self.start_and_wait(world)
        world.erp.stop()
        out, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 2, out + err)
        world.erp.start()
        world.write_settings()
        self.finish(world, [int(k) for k in FAILED.findall(out)])

    def test_erp_stall_past_the_query_timeout(self):
        world = World(faults=[NEW_DELAY])
        self.addCleanup(world.close)
        world.query_timeout = 2
        world.erp.generate(CUSTOMERS, 0)
        world.start()
        run = self.start_and_wait(world)
        world.erp.ctl("stall", "on")
        out, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 2, out + err)
        world.erp.ctl("stall", "off")
        self.finish(world, [int(k) for k in FAILED.findall(out)])

    def test_server_stall_past_the_read_timeout_during_updates(self):
        world = World(read_timeout=2)
        self.addCleanup(world.close)
        world.erp.generate(CUSTOMERS, 0)
        world.start()
        first = world.run()
        failed = [int(k) for k in FAILED.findall(first.stdout)]
        world.erp.exec("UPDATE tKunde SET cWWW = 'www.neu-' || kKunde || '.example';")
        world.gw.fault("stall method=RpcItems.Put every=6 times=1")
        result = world.run()
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        world.gw.clear_faults()
        self.finish(world, failed)
        for (kind, key), items in world.contacts().items():
            self.assertEqual(items[0]["item"]["Properties"]["Contact"]["Url"], "www.neu-%d.example" % key)

    def test_interrupt_finishes_the_record_in_progress_and_stops(self):
        world = self.world()
        run = self.start_and_wait(world)
        run.send_signal(signal.SIGINT)
        out, err = run.communicate(timeout=60)
        self.assertEqual(run.returncode, 2, out + err)
        self.assertIn("interrupted", err)
        # Everything created is in the log, and the watermark is stored.
        self.assertEqual(len(world.log()), self.contact_count(world))
        self.assertGreater(world.watermarks()[0], 0)
        self.assertLess(self.contact_count(world), CUSTOMERS - 5)
        self.finish(world, [int(k) for k in FAILED.findall(out)])

    def test_killed_right_after_new_was_answered(self):
        world = self.world()
        run = self.start_and_wait(world)
        self.hold_erp_between_records(world)
        created = self.contact_count(world)
        # Every item the server created is in the journal before the program goes on.
        self.assertEqual(len(world.log()), created)
        self.assertTrue(os.path.exists(os.path.join(world.folder, "CustomerSync.log.journal")))
        run.send_signal(signal.SIGKILL)
        run.communicate(timeout=30)
        world.erp.ctl("stall", "off")
        self.finish(world)


if __name__ == "__main__":
    unittest.main()
