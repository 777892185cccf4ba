"""The command line: help, show, ctl, persistence of the store, loopback only."""

import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

import simclient as sc
from simclient import GwSim, Rpcp, i32

GWSIM = os.path.join(sc.REPO, "tools", "gwsim")


def run(*args):
    return subprocess.run([sys.executable, GWSIM] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=60)


class Cli(unittest.TestCase):
    def test_help_explains_every_command(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        for word in ("serve", "show", "ctl", "certs", "loopback"):
            self.assertIn(word, r.stdout)
        r = run("serve", "--help")
        for word in ("--tls-auto", "--state-file", "--fault", "zipbomb", "1700"):
            self.assertIn(word, r.stdout)

    def test_refuses_bad_start_options_with_a_message(self):
        with tempfile.TemporaryDirectory() as tmp:
            store = os.path.join(tmp, "s.sqlite")
            cases = [(["--host", "0.0.0.0"], "loopback"), (["--fault", "explode"], "unknown fault kind"),
                     (["--user", "nopassword"], "NAME:PASSWORD"), (["--tls-cert", "x.pem"], "go together")]
            for extra, text in cases:
                with self.subTest(extra):
                    r = run("serve", "--store", store, *extra)
                    self.assertEqual(r.returncode, 2)
                    self.assertIn(text, r.stderr)
            r = run("show", "--store", os.path.join(tmp, "missing.sqlite"))
            self.assertEqual(r.returncode, 2)
            self.assertIn("does not exist", r.stderr)

    def test_lenient_mode_and_required_instance_prefix(self):
        with GwSim(extra_args=["--lenient", "--require-instance-prefix"]) as sim:
            conn = sc.http_connection(sim)
            try:
                _, data = sc.json_call(conn, None, None, raw_body=(
                    b'{"version":"1.1","method":"RpcItems.New","params":[{"Kind":8,"Colour":"red"},false]}'))
                self.assertIn("result", json.loads(data), "accepted in lenient mode")
                _, data = sc.json_call(conn, "RpcUsers.GetUserInfo", [None], user="demo")
                self.assertEqual(json.loads(data)["error"]["code"], 401, "login without instance id refused")
            finally:
                conn.close()
            new_call = [c for c in sim.show()["call_log"] if c["method"] == "RpcItems.New"][0]
            self.assertEqual(new_call["status"], 0)
            self.assertIn("unknown member 'Colour'", new_call["meta"]["problems"][0])

    def test_testing_helper_reports_a_failed_start(self):
        with self.assertRaises(sc.GwSimError) as cm:
            GwSim(faults=["explode"]).start()
        self.assertIn("unknown fault kind", str(cm.exception))

    def test_store_survives_a_restart_and_show_reports_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            store = os.path.join(tmp, "store.sqlite")
            item = sc.lp(sc.record(sc.DETAILED_ITEM_FIELDS, {"Kind": 8, "Subject": "Dauerhaft", "Properties": sc.record(
                sc.ITEM_PROPERTIES, {"Contact": sc.record(sc.CONTACT, {"Lastname": "Weiß", "Company": "Acme"})})}))
            with GwSim(store=store) as sim, Rpcp(sim.ports["rpcp"]) as c:
                item_id = struct_int(c.call("RpcItems.New", item + i32(1))[1])
                c.call("RpcItems.New", sc.lp(sc.record(sc.DETAILED_ITEM_FIELDS, {"Kind": 6})) + i32(0))
            with GwSim(store=store) as sim, Rpcp(sim.ports["rpcp"]) as c:
                # Same login as before: the lock taken with CreateLocked survived the restart.
                self.assertEqual(c.call("RpcItems.Put", sc.lp(sc.record(sc.DETAILED_ITEM_FIELDS, {
                    "ID": item_id, "Kind": 8, "Subject": "Neu"})))[0]["status"], 200)
                self.assertEqual(c.call("RpcItems.Unlock", i32(item_id))[0]["status"], 200)
                state_file = sim.state_file
                r = subprocess.run([sys.executable, GWSIM, "ctl", "--state-file", state_file, "fault", "error",
                                    "code=700"], stdout=subprocess.PIPE, text=True)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(json.loads(r.stdout)["fault"].split()[:2], ["error", "code=700"])
                self.assertEqual(c.call("RpcUsers.GetUserInfo")[0]["status"], 700)
                r = run("ctl", "--state-file", state_file, "fault", "error")
                self.assertEqual(r.returncode, 1)
                self.assertIn("needs code", r.stdout)
            r = run("show", "--store", store, "--json", "--raw")
            snap = json.loads(r.stdout)
            self.assertEqual(snap["counts"], {"ikContact": 1, "ikTask": 1})
            self.assertEqual(snap["calls"], {"RpcItems.New": 2, "RpcItems.Put": 1, "RpcItems.Unlock": 1,
                                             "RpcUsers.GetUserInfo": 1})
            self.assertEqual(snap["errors"], {"RpcUsers.GetUserInfo": {"700": 1}})
            contact = snap["contacts"][0]
            self.assertEqual((contact["ID"], contact["version"], contact["item"]["Subject"]), (item_id, 2, "Neu"))
            self.assertIn("raw_base64", contact, "binary requests are kept byte for byte")
            self.assertIn(b"\x03\x00\x00\x00Neu", base64.b64decode(contact["raw_base64"]))
            r = run("show", "--store", store)
            self.assertIn("Items per kind: ikContact 1, ikTask 1", r.stdout)
            self.assertIn("RpcItems.New 2", r.stdout)

    @unittest.skipUnless(socket.has_ipv6, "no IPv6")
    def test_ipv6_loopback(self):
        try:
            socket.create_server(("::1", 0), family=socket.AF_INET6).close()
        except OSError:
            self.skipTest("no IPv6 loopback")
        with GwSim(extra_args=["--host", "::1"]) as sim, Rpcp(sim.ports["rpcp"], host="::1") as c:
            self.assertEqual(c.call("RpcUsers.GetUserInfo")[0]["status"], 200)


def struct_int(body):
    return int.from_bytes(body[:4], "little", signed=True)


if __name__ == "__main__":
    unittest.main()
