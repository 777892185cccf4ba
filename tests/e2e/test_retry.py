"""Records that fail wait on the retry list and are stored by a later run without any change to their
ERP rows; items a killed run left locked are released; a lost answer to a creation is named; a torn
journal line never blocks a kind."""

import os
import re
import time
import unittest

from harness import World, summary, wait_for

CUSTOMERS = 12
OTHER_INSTANCE = "F" * 32
POSSIBLE_DUPLICATE = re.compile(r"^customer (\d+): Customer \1 may now exist twice on the server: (.*)$", re.M)


def instance_of(login):
    return login.split("-", 1)[0]


class RetryTest(unittest.TestCase):
    def world(self, customers=CUSTOMERS, **kwargs):
        world = World(**kwargs)
        self.addCleanup(world.close)
        world.erp.generate(customers, 0)
        return world.start()

    def imported(self, world):
        """Runs the first import; returns its log (key -> item ID)."""
        result = world.run()
        self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
        return world.log()

    def row_version(self, world, key):
        return world.erp.exec("SELECT bRowversion FROM tKunde WHERE kKunde = %d;" % key).split()[-1]

    def stored(self, world, key):
        items = world.contacts()[("Kunde", key)]
        self.assertEqual(len(items), 1, "customer %d stored %d times" % (key, len(items)))
        return items[0]

    def test_a_run_killed_between_lock_and_unlock_is_unlocked_by_the_next_run(self):
        world = self.world()
        log = self.imported(world)
        key = sorted(log)[0]
        world.erp.exec("UPDATE tKunde SET cWWW = 'www.erst.example' WHERE kKunde = %d;" % key)
        world.gw.fault("stall method=RpcItems.Put times=1")
        run = world.start_run()
        self.addCleanup(lambda: run.poll() is None and run.kill())
        self.assertTrue(wait_for(lambda: world.show()["locks"], 60), "the run did not lock the item")
        run.kill()
        run.communicate(timeout=30)
        world.gw.clear_faults()
        [lock] = world.show()["locks"]
        dead = [c["login"] for c in world.calls("RpcItems.Lock") if c["status"] == 0][-1]

        world.erp.exec("UPDATE tKunde SET cWWW = 'www.zuletzt.example' WHERE kKunde = %d;" % key)
        before = len(world.calls())
        result = world.run()
        self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
        self.assertEqual(world.show()["locks"], [])
        calls = world.calls()[before:]
        unlocks = [c for c in calls if c["method"] == "RpcItems.Unlock" and c["login"] == dead]
        self.assertEqual([c["status"] for c in unlocks], [0], "unlocked once as the killed run's session")
        contact = self.stored(world, key)
        self.assertEqual(contact["ID"], log[key])
        self.assertEqual(contact["item"]["Properties"]["Contact"]["Url"], "www.zuletzt.example")
        self.assertNotIn(key, world.retry_list())
        self.assertEqual(instance_of(dead), instance_of(lock.get("owner", dead)))

    def test_a_contact_locked_by_another_session_waits_and_is_stored_once_the_lock_is_gone(self):
        world = self.world()
        log = self.imported(world)
        key = sorted(log)[1]
        other = world.session(OTHER_INSTANCE)
        other.RpcItems.Lock(log[key])
        world.erp.exec("UPDATE tKunde SET cWWW = 'www.gesperrt.example' WHERE kKunde = %d;" % key)

        result = world.run()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r"(?m)^customer %d: Item %d is locked by " % (key, log[key]))
        self.assertIn(key, world.retry_list())
        self.assertGreaterEqual(summary(result.stdout)["customers"]["waiting"], 1)
        version = self.row_version(world, key)
        self.assertEqual(self.stored(world, key)["item"]["Properties"]["Contact"].get("Url", ""), "")

        other.RpcItems.Unlock(log[key])
        result = world.run()
        self.assertNotIn("customer %d:" % key, result.stdout)
        self.assertEqual(self.row_version(world, key), version, "the ERP row was not touched")
        contact = self.stored(world, key)
        self.assertEqual(contact["ID"], log[key])
        self.assertEqual(contact["item"]["Properties"]["Contact"]["Url"], "www.gesperrt.example")
        self.assertNotIn(key, world.retry_list())
        self.assertEqual(world.show()["locks"], [])

    def test_a_customer_without_its_group_row_is_stored_once_the_row_exists(self):
        world = self.world()
        log = self.imported(world)
        key = sorted(log)[2]
        world.erp.exec("UPDATE tKunde SET kKundenGruppe = 999, cWWW = 'www.gruppe.example' WHERE kKunde = %d;" % key)
        result = world.run()
        self.assertIn('customer %d: Cannot read customer id "%d" from database.' % (key, key), result.stdout)
        self.assertIn(key, world.retry_list())
        version = self.row_version(world, key)

        world.erp.exec("INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (999, 'Neue Gruppe');")
        result = world.run()
        self.assertNotIn("customer %d:" % key, result.stdout)
        self.assertEqual(self.row_version(world, key), version)
        contact = self.stored(world, key)
        self.assertEqual(contact["item"]["Properties"]["Contact"]["Url"], "www.gruppe.example")
        fields = {f["Name"]: f.get("Value", "") for f in contact["item"]["UserFields"]}
        self.assertEqual(fields["JTLContactGroup"], "Neue Gruppe")
        self.assertNotIn(key, world.retry_list())

    def test_a_customer_gone_from_the_erp_leaves_the_retry_list_with_one_message(self):
        world = self.world()
        log = self.imported(world)
        key = sorted(log)[3]
        world.erp.exec("UPDATE tKunde SET kKundenGruppe = 998 WHERE kKunde = %d;" % key)
        world.run()
        self.assertIn(key, world.retry_list())
        world.erp.exec("DELETE FROM tKunde WHERE kKunde = %d;" % key)
        said = [world.run().stdout for _ in range(2)]
        gone = "customer %d: Customer %d is no longer in the ERP database" % (key, key)
        self.assertEqual([out.count(gone) for out in said], [1, 0])
        self.assertNotIn(key, world.retry_list())

    def test_a_drop_in_the_answer_to_new_names_the_record_as_a_possible_duplicate(self):
        world = self.world(faults=["drop when=mid method=RpcItems.New every=4 times=1"])
        first = world.run()
        self.assertEqual(first.returncode, 2, first.stdout + first.stderr)
        named = POSSIBLE_DUPLICATE.findall(first.stdout)
        self.assertEqual(len(named), 1, first.stdout)
        key = int(named[0][0])
        self.assertEqual(named[0][1], "the answer to its creation was lost.")
        self.assertTrue(world.retry_list()[key][1], "flagged on the retry list")

        second = world.run()
        self.assertEqual([int(k) for k, _ in POSSIBLE_DUPLICATE.findall(second.stdout)], [key])
        self.assertEqual(summary(second.stdout)["customers"]["duplicates"], 1)
        third = world.run()
        self.assertEqual(POSSIBLE_DUPLICATE.findall(third.stdout), [])
        self.assertEqual(summary(third.stdout)["customers"]["duplicates"], 0)
        # The server had made the item before the answer was lost: exactly that record is twice.
        twice = [k for (kind, k), items in world.contacts().items() if len(items) > 1]
        self.assertEqual(twice, [key])
        self.assertNotIn(key, world.retry_list())


class InterruptedCreationTest(unittest.TestCase):
    def test_a_run_killed_while_the_answer_to_new_is_held_is_named_by_the_next_run_once(self):
        world = World(faults=["delay seconds=60 method=RpcItems.New every=5 times=1"])
        self.addCleanup(world.close)
        world.erp.generate(CUSTOMERS, 0)
        world.start()
        run = world.start_run()
        self.addCleanup(lambda: run.poll() is None and run.kill())
        # The fifth item is made on the server; its answer is held back.
        stored = lambda: {k: v for k, v in world.contacts().items()}  # noqa: E731
        self.assertTrue(wait_for(lambda: len(stored()) == 5 and len(world.log()) == 4, 60))
        [(_, key)] = [k for k in stored() if k[1] not in world.log()]
        run.kill()
        run.communicate(timeout=30)
        world.gw.clear_faults()

        second = world.run()
        self.assertEqual(POSSIBLE_DUPLICATE.findall(second.stdout),
                         [(str(key), "an earlier run ended while it was being created.")], second.stdout)
        self.assertEqual(summary(second.stdout)["customers"]["duplicates"], 1)
        third = world.run()
        self.assertEqual(POSSIBLE_DUPLICATE.findall(third.stdout), [])
        self.assertEqual([k for (_, k), items in world.contacts().items() if len(items) > 1], [key])

    def test_a_normal_import_names_no_possible_duplicate(self):
        world = World()
        self.addCleanup(world.close)
        world.erp.generate(CUSTOMERS, 4)
        world.start()
        result = world.run()
        self.assertNotIn("may now exist twice", result.stdout)
        self.assertEqual({k: v["duplicates"] for k, v in summary(result.stdout).items()},
                         {"customers": 0, "suppliers": 0})
        self.assertTrue(all(len(items) == 1 for items in world.contacts().values()))


class TornJournalTest(unittest.TestCase):
    CUSTOMERS = 140  # two blocks: a run held at the second block read has nothing in flight

    def test_a_torn_journal_line_then_a_killed_run_then_a_normal_run(self):
        world = World(faults=["delay seconds=0.02 method=RpcItems.New"])
        self.addCleanup(world.close)
        world.erp.generate(self.CUSTOMERS, 0)
        world.start()
        journal = os.path.join(world.folder, "CustomerSync.log.journal")

        self.kill_between_records(world, 8)
        self.assertTrue(os.path.exists(journal))
        with open(journal, "ab") as f:
            f.write(b"0000002A:FFF")  # a crash in the middle of an append
        self.kill_between_records(world, 16)
        # A fast run may finish its last block before the hold and fold the journal into the log.
        for path in (journal, os.path.join(world.folder, "CustomerSync.log")):
            if os.path.exists(path):
                with open(path, "rb") as f:
                    self.assertNotIn(b"0000002A:FFF", f.read(), path)

        for _ in range(3):
            result = world.run()
            self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
        self.assertNotIn("damaged", result.stdout + result.stderr)
        contacts = world.contacts()
        for key, items in contacts.items():
            self.assertEqual(len(items), 1, "contact %s stored %d times" % (key, len(items)))
        keys = {k for (_, k) in contacts}
        self.assertEqual(keys | set(world.retry_list()), set(range(1, self.CUSTOMERS + 1)))
        self.assertEqual(sorted(world.log()), sorted(keys))

    def kill_between_records(self, world, contacts):
        """Starts a run, lets it store some contacts, holds the ERP so that nothing is in flight and
        kills the program."""
        run = world.start_run()
        self.addCleanup(lambda: run.poll() is None and run.kill())
        count = lambda: sum(len(v) for v in world.contacts().values())  # noqa: E731
        self.assertTrue(wait_for(lambda: count() >= contacts, 60), "the run made no progress")
        world.erp.ctl("stall", "on")
        settled = []

        def quiet():
            if count() != len(world.log()):
                settled.clear()
            elif not settled:
                settled.append(time.monotonic())
            return bool(settled) and time.monotonic() - settled[0] >= 1.0

        self.assertTrue(wait_for(quiet, 30, 0.1), "the program did not come to rest")
        run.kill()
        run.communicate(timeout=30)
        world.erp.ctl("stall", "off")


if __name__ == "__main__":
    unittest.main()
