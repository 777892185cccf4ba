"""Incremental runs end to end: blocks, updates of changed rows only, items deleted on the server,
a run with nothing to do, and the records' calls over several connections at once."""

import os
import re
import unittest

from harness import World

SUMMARY = re.compile(r"^(suppliers|customers): (\d+) created, (\d+) updated, (\d+) recreated, (\d+) failed, "
                     r"(\d+) still failing(?:, .*)?$", re.M)
FAILED = re.compile(r"^customer (\d+): ", re.M)


def summary(result):
    """{"customers": (created, updated, recreated, failed, still failing), ...} from the program's output."""
    return {m.group(1): tuple(int(m.group(i)) for i in range(2, 7)) for m in SUMMARY.finditer(result.stdout)}


def file_state(path):
    st = os.stat(path)
    with open(path, "rb") as f:
        return st.st_ino, st.st_mtime_ns, f.read()


class RunsTest(unittest.TestCase):
    def world(self, customers, suppliers=0, block_size=0):
        world = World(block_size=block_size)
        self.addCleanup(world.close)
        world.erp.generate(customers, suppliers)
        return world.start()

    def test_blocks_of_128_take_three_runs_and_0_takes_all_at_once(self):
        world = self.world(300, block_size=128)
        handled = []
        reported = set()
        for _ in range(4):
            result = world.run()
            self.assertIn(result.returncode, (0, 1), result.stderr)
            created, updated, recreated, failed, still_failing = summary(result)["customers"]
            self.assertEqual((updated, recreated), (0, 0))
            # Records that failed are tried once more by the next run; count each record once.
            failures = {int(k) for k in FAILED.findall(result.stdout)}
            handled.append(created + len(failures - reported))
            reported |= failures
        self.assertEqual(handled, [128, 128, 44, 0])
        contacts = world.contacts()
        self.assertTrue(all(len(v) == 1 for v in contacts.values()))
        imported = len(contacts)

        everything = self.world(300, block_size=0)
        result = everything.run()
        created, _, _, failed, _ = summary(result)["customers"]
        self.assertEqual(created + failed, 300)
        self.assertEqual(created, imported)
        # Only the records that failed are tried again, once at the next run, then after a while;
        # failing again, they are still failing, not new failures.
        self.assertEqual(summary(everything.run())["customers"], (0, 0, 0, 0, failed))
        self.assertEqual(summary(everything.run())["customers"], (0, 0, 0, 0, 0))

    def test_changed_row_is_updated_alone_and_a_deleted_item_is_created_anew(self):
        world = self.world(8, 2)
        failed = summary(world.run())["customers"][3]
        log = world.log()
        key = sorted(log)[1]
        other = sorted(log)[2]
        before = len(world.calls())
        world.erp.exec("UPDATE tKunde SET cWWW = 'www.neu.example' WHERE kKunde = %d;"
                       "UPDATE tAdresse SET cTel = '000' WHERE kKunde = %d;" % (key, other))
        result = world.run()
        self.assertEqual(summary(result)["customers"], (0, 1, 0, 0, failed), result.stdout)  # failures tried again
        self.assertEqual(summary(result)["suppliers"], (0, 0, 0, 0, 0))
        item_calls = [(c["method"], c["status"]) for c in world.calls()[before:] if c["method"].startswith("RpcItems")]
        self.assertEqual(item_calls, [("RpcItems.Lock", 0), ("RpcItems.Put", 0), ("RpcItems.Unlock", 0)])
        stored = world.contacts()[("Kunde", key)]
        self.assertEqual(len(stored), 1)
        self.assertEqual(stored[0]["ID"], log[key])
        self.assertEqual(stored[0]["item"]["Properties"]["Contact"]["Url"], "www.neu.example")
        self.assertEqual(len(stored[0]["item"]["Protocol"]), 1, "an update sends the contact as built")
        self.assertEqual(world.show()["locks"], [])

        world.gw.ctl("delete-item", str(log[key]))
        world.erp.exec("UPDATE tKunde SET cWWW = 'www.wieder.example' WHERE kKunde = %d;" % key)
        result = world.run()
        self.assertEqual(summary(result)["customers"], (0, 0, 1, 0, 0), result.stdout)
        stored = world.contacts()[("Kunde", key)]
        self.assertEqual(len(stored), 1)
        self.assertNotEqual(stored[0]["ID"], log[key])
        self.assertEqual(world.log()[key], stored[0]["ID"])
        self.assertEqual(stored[0]["item"]["Properties"]["Contact"]["Url"], "www.wieder.example")

    def test_a_run_with_nothing_changed_sends_nothing_and_leaves_the_files_alone(self):
        world = self.world(10, 3)
        world.run()
        world.run()  # the records that failed are tried once more at once, then after a while
        files = [world.settings] + [os.path.join(world.folder, n) for n in ("CustomerSync.log", "SupplierSync.log",
                                                                            "CustomerSync.retry", "SupplierSync.retry")]
        before = [file_state(f) for f in files]
        calls = len(world.calls())
        result = world.run()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(summary(result), {"suppliers": (0, 0, 0, 0, 0), "customers": (0, 0, 0, 0, 0)})
        methods = [c["method"] for c in world.calls()[calls:]]
        self.assertEqual(methods, ["RpcUsers.GetUserInfo", "RpcUserFields.GetList"])
        self.assertEqual([file_state(f) for f in files], before)

    def test_records_go_over_pool_size_connections_each_record_on_one(self):
        """The records' calls go over PoolSize connections at once (the server answers each call 50 ms
        late, so all of them are in use), each record's calls on one connection, all under the run's one
        login; PoolSize 1 sends everything over one connection in the order of the records."""
        for pool in (4, 1):
            with self.subTest(PoolSize=pool):
                world = World(pool_size=pool, faults=["delay seconds=0.05 method=*"])
                self.addCleanup(world.close)
                world.erp.generate(24, 0)
                world.start()
                self.assertIn(world.run().returncode, (0, 1))
                news = world.calls("RpcItems.New")
                self.assertEqual(len({c["meta"]["peer"] for c in news}), pool)
                if pool == 1:
                    keys = [int(f["Value"]) for c in news for f in c["params"]["Item"]["UserFields"]
                            if f["Name"] == "JTLContactKey"]
                    self.assertEqual(keys, sorted(keys), "one record after the other, by row version")

                world.erp.exec("UPDATE tKunde SET cWWW = 'www.neu-' || kKunde || '.example';")
                before = len(world.calls())
                self.assertIn(world.run().returncode, (0, 1))
                calls = world.calls()[before:]
                self.assertEqual(len({c["login"] for c in calls}), 1)
                per_item = {}
                for c in calls:
                    if c["method"] in ("RpcItems.Lock", "RpcItems.Put", "RpcItems.Unlock"):
                        item = c["params"]["ID"] if "ID" in c["params"] else c["params"]["Item"]["ID"]
                        per_item.setdefault(item, []).append((c["method"].split(".")[1], c["meta"]["peer"]))
                self.assertEqual(len(per_item), len(news))
                for item, seen in per_item.items():
                    self.assertEqual([m for m, _ in seen], ["Lock", "Put", "Unlock"], item)
                    self.assertEqual(len({p for _, p in seen}), 1, "item %d moved between connections" % item)
                self.assertEqual(len({p for seen in per_item.values() for _, p in seen}), pool)
                contacts = world.contacts()
                self.assertTrue(all(len(items) == 1 for items in contacts.values()))
                self.assertTrue(all(items[0]["item"]["Properties"]["Contact"]["Url"].startswith("www.neu-")
                                    for items in contacts.values()))
                self.assertEqual(world.show()["locks"], [])


class CommandLineTest(unittest.TestCase):
    def test_usage_and_missing_settings(self):
        import subprocess
        import tempfile
        from harness import CLI
        with tempfile.TemporaryDirectory() as folder:
            # Without a mode the program is a service; with no settings file it cannot start.
            env = dict(os.environ, XDG_CONFIG_HOME=folder, HOME=folder)
            for args, code in ((["--bogus"], 64), (["--once", "--set-password", "server"], 64), ([], 64),
                               (["--set-password", "other", "--settings", "/nonexistent/x.ini"], 64)):
                with self.subTest(args=args):
                    self.assertEqual(subprocess.run([CLI] + args, capture_output=True, timeout=30, env=env,
                                                    stdin=subprocess.DEVNULL).returncode, code)
            settings = os.path.join(folder, "Adrelon.ini")
            result = subprocess.run([CLI, "--once", "--settings", settings], capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 64)
            self.assertIn(settings + " does not exist", result.stderr)
            self.assertFalse(os.path.exists(settings))
            # A settings file without a server is a run that cannot start.
            with open(settings, "w") as f:
                f.write("[Global]\r\nInterval=5\r\n")
            result = subprocess.run([CLI, "--once", "--settings", settings], capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 2)
            self.assertIn("no groupware server is set", result.stderr)


if __name__ == "__main__":
    unittest.main()
