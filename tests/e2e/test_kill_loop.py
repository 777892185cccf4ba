"""The program killed (SIGKILL) at random moments of its runs while ERP rows keep changing, then left
to finish: every record reaches the server exactly once with its latest data, except records a run
named as possible duplicates; no lock is left, and a further run sends nothing.

The loop is bounded in time; the figures it reached go to standard error."""

import random
import re
import sys
import time
import unittest

from harness import World, summary

NAMED = re.compile(r"^(customer|supplier) (\d+): (?:Customer|Supplier) \d+ may now exist twice on the server", re.M)
KIND = {"customer": "Kunde", "supplier": "Lieferant"}


class KillLoopTest(unittest.TestCase):
    CUSTOMERS, SUPPLIERS = 150, 15
    SECONDS = 30  # of killing, per configuration

    def loop(self, kind, block_size, seed, pool_size=1, seconds=SECONDS, kill_within=1.5):
        rnd = random.Random(seed)
        world = World(kind=kind, block_size=block_size, pool_size=pool_size)
        self.addCleanup(world.close)
        world.erp.generate(self.CUSTOMERS, self.SUPPLIERS)
        world.start()
        named = set()
        runs = kills = 0
        version = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            # Rows change between runs: a new web address for a seventh of the records.
            version += 1
            world.erp.exec("UPDATE tKunde SET cWWW = 'www.v%d-' || kKunde || '.example' WHERE kKunde %% 7 = %d;"
                           "UPDATE tlieferant SET cWWW = 'www.v%d-' || kLieferant || '.example' "
                           "WHERE kLieferant %% 7 = %d;" % (version, version % 7, version, version % 7))
            run = world.start_run()
            runs += 1
            try:
                out, _ = run.communicate(timeout=rnd.uniform(0.05, kill_within))
            except Exception:  # still running: kill it wherever it is
                run.kill()
                out, _ = run.communicate(timeout=30)
                kills += 1
            named |= {(KIND[k], int(key)) for k, key in NAMED.findall(out or "")}

        # Left to finish.
        for _ in range(8):
            result = world.run()
            runs += 1
            self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
            named |= {(KIND[k], int(key)) for k, key in NAMED.findall(result.stdout)}
            s = summary(result.stdout)
            if all(s[k]["created"] + s[k]["updated"] + s[k]["recreated"] == 0 for k in s):
                break

        contacts = world.contacts()
        locks = world.show()["locks"]
        duplicates = {key for key, items in contacts.items() if len(items) > 1}
        logs = {"Kunde": world.log("CustomerSync.log"), "Lieferant": world.log("SupplierSync.log")}
        waiting = {"Kunde": world.retry_list("CustomerSync.retry"), "Lieferant": world.retry_list("SupplierSync.retry")}
        latest = {}
        for table, column, kind_name in (("tKunde", "kKunde", "Kunde"), ("tlieferant", "kLieferant", "Lieferant")):
            for line in world.erp.exec("SELECT %s, cWWW FROM %s;" % (column, table)).splitlines()[1:]:
                key, _, url = line.partition("\t")
                latest[(kind_name, int(key))] = url.strip()
        def url(key, items):
            mapped = [i for i in items if i["ID"] == logs[key[0]].get(key[1])] or items
            return mapped[0]["item"]["Properties"]["Contact"].get("Url", "")

        stale = {key for key, items in contacts.items() if url(key, items) != latest[key]}
        print("\nkill loop kind=%d block=%d pool=%d: %d runs, %d kills, %d duplicates (%d named), %d stale contacts, "
              "%d locks left, %d records waiting" % (kind, block_size, pool_size, runs, kills, len(duplicates), len(named),
                                                     len(stale), len(locks),
                                                     sum(len(w) for w in waiting.values())), file=sys.stderr)

        self.assertGreater(kills, 3, "the loop killed too few runs to mean anything")
        self.assertEqual(locks, [])
        self.assertEqual(stale, set())
        self.assertEqual(duplicates - named, set(), "duplicates no run named")
        for (kind_name, key) in latest:
            stored = (kind_name, key) in contacts
            self.assertNotEqual(stored, key in waiting[kind_name], "%s %d neither stored nor waiting (or both)"
                                % (kind_name, key))
            if stored:
                self.assertIn(logs[kind_name].get(key), [i["ID"] for i in contacts[(kind_name, key)]],
                              "the log names one of the stored items")
        for kind_name in waiting:
            for key, (_, _, message) in waiting[kind_name].items():
                self.assertRegex(message, r"^Cannot read ", "only records of their own fault wait")

        # A further run sends nothing.
        before = len(world.calls())
        result = world.run()
        self.assertEqual([c["method"] for c in world.calls()[before:]],
                         ["RpcUsers.GetUserInfo", "RpcUserFields.GetList"], result.stdout)

    def test_json_rpc_in_blocks_of_128(self):
        self.loop(kind=2, block_size=128, seed=14)

    def test_rpcp_all_at_once(self):
        self.loop(kind=0, block_size=0, seed=19)

    # Killed while records are on their way over four connections at once (such runs end sooner).
    def test_rpcp_in_blocks_of_128_over_four_connections(self):
        self.loop(kind=0, block_size=128, seed=23, pool_size=4, seconds=15, kill_within=0.8)


if __name__ == "__main__":
    unittest.main()
