"""RPCP over TLS and HTTPS with the test CA, and the certificates meant to be refused."""

import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest
import xmlrpc.client

import simclient as sc
from simclient import GwSim, INSTANCE, Rpcp

TLS_DIR = None


def setUpModule():
    global TLS_DIR
    TLS_DIR = tempfile.mkdtemp(prefix="gwsim-tls-")
    r = subprocess.run([sys.executable, os.path.join(sc.REPO, "tools", "gwsim"), "certs", "--dir", TLS_DIR],
                       stdout=subprocess.PIPE, check=True)
    paths = json.loads(r.stdout)
    for name in ("ca", "localhost", "other", "selfsigned", "expired"):
        assert os.path.exists(paths[name]), name


def tearDownModule():
    shutil.rmtree(TLS_DIR, ignore_errors=True)


def ca_context(**kw):
    return sc.tls_client_context(os.path.join(TLS_DIR, "ca.pem"), **kw)


class TrustedServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = GwSim(tls_dir=TLS_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def test_https_xmlrpc_with_the_test_ca(self):
        url = "https://%s-demo:demo@localhost:%d/xmlrpc/" % (INSTANCE, self.sim.ports["https"])
        with xmlrpc.client.ServerProxy(url, context=ca_context()) as p:
            self.assertEqual(p.RpcUsers.GetUserInfo()["Username"], "demo")

    def test_https_json_and_rpcp_over_tls(self):
        conn = sc.http_connection(self.sim, tls=True, ca_file=os.path.join(TLS_DIR, "ca.pem"))
        resp, data = sc.json_call(conn, "RpcGroups.GetList", [False])
        conn.close()
        self.assertEqual(resp.status, 200)
        self.assertTrue(json.loads(data)["result"])
        for host in ("localhost", "127.0.0.1"):
            with self.subTest(host=host), Rpcp(self.sim.ports["rpcps"], tls_context=ca_context(),
                                               server_hostname=host) as c:
                h, body = c.call("RpcInfo.GetServerInfo", sc.i32(0))
                self.assertEqual(h["status"], 200)
                self.assertEqual(c.sock.version()[:6], "TLSv1.")

    def test_tls_1_2_is_accepted(self):
        with Rpcp(self.sim.ports["rpcps"], tls_context=ca_context(max_version=ssl.TLSVersion.TLSv1_2)) as c:
            self.assertEqual(c.sock.version(), "TLSv1.2")
            self.assertEqual(c.call("RpcUsers.GetUserInfo")[0]["status"], 200)

    def test_unknown_ca_is_refused_by_a_verifying_client(self):
        ctx = ssl.create_default_context()  # the system store does not know the test CA
        with self.assertRaises(ssl.SSLCertVerificationError):
            Rpcp(self.sim.ports["rpcps"], tls_context=ctx)

    def test_plain_bytes_on_the_tls_port_get_no_answer(self):
        with socket.create_connection((self.sim.host, self.sim.ports["rpcps"]), timeout=5) as s:
            s.sendall(sc.escape(sc.header(3, 0, b"RpcUsers.GetUserInfo", b"demo", b"demo")) + b"\n")
            data = s.recv(100)
            self.assertFalse(data.startswith(b"RPCP"))


class RefusedCertificates(unittest.TestCase):
    """Each of these certificates must make a verifying client fail, with the reason it names."""

    def test_each_bad_certificate_fails_verification(self):
        cases = [("other", "mismatch"), ("selfsigned", "self-signed"), ("expired", "expired")]
        for serve, reason in cases:
            with self.subTest(serve), GwSim(tls_dir=TLS_DIR, tls_serve=serve) as sim:
                for port in (sim.ports["rpcps"], sim.ports["https"]):
                    with self.assertRaises(ssl.SSLCertVerificationError) as cm:
                        Rpcp(port, tls_context=ca_context())
                    self.assertIn(reason, str(cm.exception))

    def test_tls_max_1_2(self):
        with GwSim(tls_dir=TLS_DIR, extra_args=["--tls-max", "1.2"]) as sim, \
                Rpcp(sim.ports["rpcps"], tls_context=ca_context()) as c:
            self.assertEqual(c.sock.version(), "TLSv1.2")


if __name__ == "__main__":
    unittest.main()
