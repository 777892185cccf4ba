"""The demo's command-line path runs to its end: both runs, what arrived on the groupware server,
and the stop command it prints, which ends every process it started and removes its folder.
A smaller ERP than the demo's 500 customers and 60 suppliers keeps it quick."""

import os
import re
import subprocess
import unittest

REPO = os.environ["ADRELON_SOURCE_DIR"]
BUILD = os.path.dirname(os.path.dirname(os.environ["ADRELON_SYNC"]))


class DemoTest(unittest.TestCase):
    def test_headless_demo_runs_to_the_end_and_stops_everything(self):
        env = dict(os.environ, ADRELON_DEMO_CUSTOMERS="60", ADRELON_DEMO_SUPPLIERS="8")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        demo = subprocess.run([os.path.join(REPO, "scripts", "demo.sh"), BUILD], capture_output=True, text=True,
                              timeout=300, env=env, stdin=subprocess.DEVNULL)
        stop = re.search(r"scripts/demo\.sh --stop (\S+)", demo.stdout)
        if stop:
            self.addCleanup(subprocess.run, [os.path.join(REPO, "scripts", "demo.sh"), "--stop", stop.group(1)],
                            capture_output=True, timeout=60)
        self.assertEqual(demo.returncode, 0, demo.stdout + demo.stderr)
        self.assertIsNotNone(stop, demo.stdout)
        folder = stop.group(1)
        with open(os.path.join(folder, "demo.pids")) as f:
            pids = [int(line) for line in f if line.strip()]
        self.assertEqual(len(pids), 2)  # erpsim and gwsim keep running for the user
        self.assertTrue(all(os.path.exists("/proc/%d" % pid) for pid in pids))

        runs = re.findall(r"^suppliers: (\d+) created, .*\ncustomers: (\d+) created, (\d+) updated, 0 recreated, "
                          r"(\d+) failed, (\d+) still failing", demo.stdout, re.M)
        self.assertEqual(len(runs), 2, demo.stdout)
        self.assertEqual(runs[0][0], "8")
        self.assertEqual(int(runs[0][1]) + int(runs[0][3]), 60)
        self.assertEqual(runs[0][4], "0")
        # The second run updates the two changed customers and tries the failed ones again: they still fail.
        self.assertEqual(runs[1], ("0", "0", "2", "0", runs[0][3]))
        arrived = re.search(r"^Contacts on the groupware server: (\d+) \(Kunde (\d+), Lieferant (\d+)\)", demo.stdout,
                            re.M)
        self.assertEqual(arrived.groups(), (str(8 + int(runs[0][1])), runs[0][1], "8"))
        self.assertEqual(len(re.findall(r"^-- One contact of kind \w+ in full", demo.stdout, re.M)), 2)

        stopped = subprocess.run([os.path.join(REPO, "scripts", "demo.sh"), "--stop", folder], capture_output=True,
                                 text=True, timeout=60)
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertFalse(os.path.exists(folder))
        self.assertFalse(any(os.path.exists("/proc/%d" % pid) for pid in pids))


if __name__ == "__main__":
    unittest.main()
