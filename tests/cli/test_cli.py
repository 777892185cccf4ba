"""adrelon-sync as a server runs it: one run and its summary, the dry run, the service mode with
SIGTERM, the run lock between two processes, status and reset, the connection tests and bad usage.
erpsim and gwsim stand in for the ERP and the groupware server (the harness of tests/e2e)."""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import CLI, ERP_PASSWORD, GW_PASSWORD, World, wait_for  # noqa: E402

SUMMARY = re.compile(r"^(suppliers|customers): (\d+) created, (\d+) updated, (\d+) recreated, (\d+) failed, "
                     r"(\d+) still failing, (\d+) waiting for a retry, (\d+) possible duplicates$", re.M)


def run_cli(*args, settings=None, timeout=120, **kwargs):
    cmd = [CLI] + list(args) + (["--settings", settings] if settings else [])
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL, **kwargs)


def file_states(folder):
    """name -> (inode, mtime, bytes) of every file in folder."""
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            st = os.stat(path)
            with open(path, "rb") as f:
                out[name] = (st.st_ino, st.st_mtime_ns, f.read())
    return out


def settings_files(world):
    """The files of the settings folder the program keeps (not the simulators' own)."""
    keep = ("Adrelon",)
    return {k: v for k, v in file_states(world.folder).items() if k.startswith(keep) or "Sync.log" in k}


class CliWorld(unittest.TestCase):
    def world(self, customers=12, suppliers=3, **kwargs):
        world = World(**kwargs)
        self.addCleanup(world.close)
        world.erp.generate(customers, suppliers)
        return world.start()

    def contact_count(self, world):
        return sum(len(v) for v in world.contacts().values())

    def assert_each_contact_once_and_mapped(self, world):
        contacts = world.contacts()
        self.assertTrue(all(len(v) == 1 for v in contacts.values()), "a contact exists twice")
        mapped = len(world.log("CustomerSync.log")) + len(world.log("SupplierSync.log"))
        self.assertEqual(mapped, self.contact_count(world))


class OnceTest(CliWorld):
    def test_exit_code_summary_and_json(self):
        world = self.world(kind=2)
        first = run_cli("--once", settings=world.settings)
        counts = {m.group(1): tuple(int(m.group(i)) for i in range(2, 7)) for m in SUMMARY.finditer(first.stdout)}
        created = counts["customers"][0] + counts["suppliers"][0]
        failed = counts["customers"][3] + counts["suppliers"][3]
        self.assertEqual(first.returncode, 1 if failed else 0, first.stdout + first.stderr)
        self.assertEqual(created, self.contact_count(world))
        # Each failure is in the summary with its message; none of them failed before.
        self.assertEqual(len(re.findall(r"^  failed: ", first.stdout, re.M)), failed)
        self.assertEqual((counts["customers"][4], counts["suppliers"][4]), (0, 0))
        self.assert_each_contact_once_and_mapped(world)

        key = sorted(world.log())[0]
        world.erp.exec("UPDATE tKunde SET cWWW = 'www.json.example' WHERE kKunde = %d" % key)
        second = run_cli("--once", "--json", settings=world.settings)
        # The records that failed are tried again first; the generated ones fail again, and
        # count as still failing, not as new failures.
        retried = counts["customers"][3]
        self.assertEqual(second.returncode, 1 if retried else 0, second.stdout + second.stderr)
        report = json.loads(second.stdout)  # nothing but the one object on standard output
        self.assertEqual(report["outcome"], "records_failed" if retried else "finished")
        self.assertEqual(report["exit_code"], 1 if retried else 0)
        self.assertEqual((report["customers"]["created"], report["customers"]["updated"]), (0, 1))
        self.assertEqual(report["customers"]["failed"], 0)
        self.assertEqual(report["customers"]["still_failing"], retried)
        self.assertEqual([f["still_failing"] for f in report["customers"]["failures"]], [True] * retried)
        self.assertEqual(report["customers"]["waiting_for_retry"], retried)
        self.assertEqual(report["customers"]["possible_duplicates"], 0)
        self.assertEqual(report["watermarks"]["customer"], world.watermarks()[0])

    def test_failed_run_gives_2_and_never_shows_a_password(self):
        world = self.world(customers=3, suppliers=0)
        world.gw.stop()
        world.gw = None
        result = run_cli("--once", "--json", settings=world.settings)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertEqual(json.loads(result.stdout)["outcome"], "failed")
        self.assertRegex(result.stderr, r"(?m)^<3>adrelon-sync: error: the run failed: ")
        for secret in (ERP_PASSWORD, GW_PASSWORD):
            self.assertNotIn(secret, result.stdout + result.stderr)


class DryRunTest(CliWorld):
    def test_dry_run_sends_nothing_and_changes_no_file(self):
        world = self.world()
        before_any = run_cli("--dry-run", "--json", settings=world.settings)
        self.assertIn(before_any.returncode, (0, 1), before_any.stderr)
        plan = json.loads(before_any.stdout)
        self.assertTrue(plan["dry_run"])
        self.assertTrue(plan["contacts"])
        self.assertTrue(all(c["action"] == "create" for c in plan["contacts"]))
        self.assertEqual(world.show()["calls"], {})  # not even a login
        self.assertFalse(os.path.exists(os.path.join(world.folder, "CustomerSync.log")))

        first = world.run()
        self.assertIn(first.returncode, (0, 1), first.stderr)
        # What the dry run planned to create is what the run created.
        self.assertEqual(len(plan["contacts"]), self.contact_count(world))
        key = sorted(world.log())[1]
        world.erp.exec("UPDATE tKunde SET cWWW = 'www.dry.example' WHERE kKunde = %d" % key)
        calls = world.show()["calls"]
        files = settings_files(world)
        listing = sorted(os.listdir(world.folder))

        result = run_cli("--dry-run", "--json", settings=world.settings)
        plan = json.loads(result.stdout)
        # The records waiting for a retry are planned too; the generated ones fail again.
        waiting = json.loads(run_cli("--status", "--json", settings=world.settings).stdout)["retry"]
        self.assertEqual((plan["customers"]["failed"], plan["customers"]["still_failing"]), (0, waiting["customer"]))
        self.assertEqual(result.returncode, 1 if waiting["customer"] else 0, result.stdout + result.stderr)
        self.assertEqual([(c["action"], c["kind"], c["key"]) for c in plan["contacts"]], [("update", "customer", key)])
        contact = plan["contacts"][0]
        self.assertEqual(contact["item_id"], world.log()[key])
        self.assertIn("www.dry.example", contact["fields"].values())
        self.assertEqual(world.show()["calls"], calls)
        self.assertEqual(settings_files(world), files)
        self.assertEqual(sorted(os.listdir(world.folder)), listing)

        text = run_cli("--dry-run", settings=world.settings)
        self.assertIn("would update customer %d" % key, text.stdout)
        self.assertIn("nothing was sent", text.stdout)
        # A real run after the dry runs still has the change to send.
        after = run_cli("--once", "--json", settings=world.settings)
        self.assertEqual(json.loads(after.stdout)["customers"]["updated"], 1)


class ServiceTest(CliWorld):
    def start_service(self, world, *extra):
        out = open(os.path.join(world.folder, "service.out"), "w+")
        err = open(os.path.join(world.folder, "service.err"), "w+")
        self.addCleanup(out.close)
        self.addCleanup(err.close)
        proc = subprocess.Popen([CLI, "--settings", world.settings, "--json"] + list(extra), stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc, out, err

    @staticmethod
    def reports(out):
        out.seek(0)
        return [json.loads(line) for line in out.read().splitlines() if line.strip()]

    def test_runs_on_the_interval_and_ends_on_sigterm_without_losing_a_mapping(self):
        # Each New is answered late, so that SIGTERM falls into a run.
        world = self.world(customers=30, suppliers=2, faults=["delay seconds=0.05 method=RpcItems.New"])
        world.block_size = 10
        world.write_settings()
        proc, out, err = self.start_service(world, "--interval", "1")
        self.assertTrue(wait_for(lambda: len(self.reports(out)) >= 2, 120), "no second run")
        first, second = self.reports(out)[:2]
        self.assertIn(first["outcome"], ("finished", "records_failed"), first)
        # The second run carries on where the first ended: blocks of 10, nothing twice.
        self.assertEqual(second["customers"]["updated"], 0)
        self.assertGreater(second["customers"]["keys"], 0)

        count = self.contact_count(world)
        self.assertTrue(wait_for(lambda: self.contact_count(world) > count, 60), "no third run")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(60), 0)
        err.seek(0)
        log = err.read()
        self.assertIn("<6>adrelon-sync: stopped.", log)
        self.assert_each_contact_once_and_mapped(world)
        # The rest arrives with later runs, nothing twice.
        for _ in range(6):
            if run_cli("--once", "--json", settings=world.settings).returncode not in (0, 1):
                break
        self.assert_each_contact_once_and_mapped(world)

    def test_a_second_process_on_the_same_settings_exits_75(self):
        world = self.world(customers=20, suppliers=0, faults=["delay seconds=0.2 method=RpcItems.New"])
        proc, out, err = self.start_service(world, "--interval", "60")
        self.assertTrue(wait_for(lambda: self.contact_count(world) >= 1, 60), "the first run made no progress")
        second = run_cli("--once", settings=world.settings)
        self.assertEqual(second.returncode, 75, second.stdout + second.stderr)
        self.assertIn("process %d" % proc.pid, second.stderr)
        self.assertEqual(run_cli("--reset", "--yes", settings=world.settings).returncode, 75)
        busy = run_cli("--once", "--json", settings=world.settings)
        self.assertEqual(json.loads(busy.stdout)["outcome"], "busy")
        status = json.loads(run_cli("--status", "--json", settings=world.settings).stdout)
        self.assertEqual(status["running"], "process %d" % proc.pid)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(60), 0)
        # The lock went with the process.
        world.gw.clear_faults()
        self.assertIn(run_cli("--once", settings=world.settings).returncode, (0, 1))
        self.assert_each_contact_once_and_mapped(world)


class StatusResetConnectionsTest(CliWorld):
    def test_status_reset_and_connection_tests(self):
        world = self.world(customers=6, suppliers=2)
        tests = run_cli("--test-connections", "--json", settings=world.settings)
        self.assertEqual(tests.returncode, 0, tests.stdout + tests.stderr)
        answer = json.loads(tests.stdout)
        self.assertEqual((answer["erp"]["ok"], answer["server"]["ok"]), (True, True))
        self.assertEqual(answer["erp"]["detail"], "6 customers")
        self.assertIn("RpcInfo.GetServerInfo", world.show()["calls"])

        run = world.run()
        failed = {m.group(1): int(m.group(5)) for m in SUMMARY.finditer(run.stdout)}
        status = json.loads(run_cli("--status", "--json", settings=world.settings).stdout)
        self.assertEqual(status["log_entries"]["customer"], len(world.log()))
        self.assertEqual(status["log_entries"]["supplier"], len(world.log("SupplierSync.log")))
        self.assertEqual((status["watermarks"]["customer"], status["watermarks"]["supplier"]), world.watermarks())
        self.assertEqual(status["retry"], {"customer": failed["customers"], "supplier": failed["suppliers"]})
        self.assertIsNone(status["running"])

        refused = run_cli("--reset", settings=world.settings)  # no terminal, no --yes
        self.assertEqual(refused.returncode, 64)
        self.assertIn("--yes", refused.stderr)
        self.assertGreater(world.watermarks()[0], 0)
        reset = run_cli("--reset", "--yes", settings=world.settings)
        self.assertEqual(reset.returncode, 0, reset.stderr)
        self.assertEqual(world.watermarks(), (0, 0))
        self.assertFalse(os.path.exists(os.path.join(world.folder, "CustomerSync.log")))
        status = json.loads(run_cli("--status", "--json", settings=world.settings).stdout)
        self.assertEqual(status["log_entries"], {"customer": 0, "supplier": 0})

        # A wrong server password: the test fails with the server's message, without the password.
        wrong = "Falsch;Pw9"
        subprocess.run([CLI, "--set-password", "server", "--in-file", "--settings", world.settings], input=wrong + "\n",
                       capture_output=True, text=True, timeout=30, check=True)
        tests = run_cli("--test-connections", settings=world.settings)
        self.assertEqual(tests.returncode, 2)
        self.assertRegex(tests.stdout, r"(?m)^ERP database: OK")
        self.assertRegex(tests.stdout, r"(?m)^groupware server: FAILED: .+")
        self.assertNotIn(wrong, tests.stdout + tests.stderr)


class UsageTest(unittest.TestCase):
    def test_bad_usage_and_missing_settings_give_64_with_a_clear_message(self):
        with tempfile.TemporaryDirectory() as folder:
            missing = os.path.join(folder, "Adrelon.ini")
            env = dict(os.environ, XDG_CONFIG_HOME=folder, HOME=folder)
            cases = [
                (["--bogus"], 'unknown argument "--bogus"'),
                (["--once", "--dry-run"], "cannot be combined"),
                (["--set-password", "other"], '"server" or "database"'),
                (["--settings"], "needs a value"),
                (["--yes", "--once"], "--yes belongs to --reset"),
                (["--once", "--in-file"], "--in-file belongs to --set-password"),
                (["--interval", "0"], "at least 1"),
                (["--once", "--interval", "5"], "service mode"),
                (["--once", "--settings", missing], missing + " does not exist"),
                (["--status", "--settings", missing], missing + " does not exist"),
                (["--settings", folder], "is no file"),
                ([], "does not exist"),  # the user's settings file, missing here
            ]
            for args, message in cases:
                with self.subTest(args=args):
                    result = subprocess.run([CLI] + args, capture_output=True, text=True, timeout=30, env=env,
                                            stdin=subprocess.DEVNULL)
                    self.assertEqual(result.returncode, 64, result.stderr)
                    self.assertRegex(result.stderr, r"^<3>adrelon-sync: error: ")
                    self.assertIn(message, result.stderr)
            # Nothing was written: no settings file appeared anywhere.
            self.assertEqual([n for _, _, names in os.walk(folder) for n in names], [])
        self.assertEqual(subprocess.run([CLI, "--help"], capture_output=True, timeout=30).returncode, 0)


if __name__ == "__main__":
    unittest.main()
