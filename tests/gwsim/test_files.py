"""Uploads and downloads over HTTP and RPCP."""

import unittest
import zlib

import simclient as sc
from simclient import GwSim, INSTANCE, Rpcp

SIM = None
AUTH = sc.basic(INSTANCE + "-demo", "demo")


def setUpModule():
    global SIM
    SIM = GwSim().start()


def tearDownModule():
    SIM.stop()


class Http(unittest.TestCase):
    def setUp(self):
        self.conn = sc.http_connection(SIM)
        self.addCleanup(self.conn.close)

    def exchange(self, method, path, body=None, headers=None):
        self.conn.request(method, path, body=body, headers=dict({"Authorization": AUTH}, **(headers or {})))
        resp = self.conn.getresponse()
        return resp, resp.read()

    def test_upload_then_download(self):
        data = "Grüße\n".encode("utf-8") * 100
        resp, _ = self.exchange("POST", "/xmlrpc/docs/report.txt?convert=-1&antivirus=0&created=2024-01-31+08:05:00",
                                zlib.compress(data, 1),
                                {"Content-Type": 'application/octet-stream; name="Bericht+M%C3%A4rz.txt"',
                                 "Content-Encoding": "deflate", "Accept": "text/xml"})
        self.assertEqual(resp.status, 204)
        resp, body = self.exchange("GET", "/json/docs/report.txt", headers={"Accept": "application/octet-stream"})
        self.assertEqual(resp.getheader("Content-Type"), 'application/octet-stream; name="Bericht+M%C3%A4rz.txt"')
        self.assertEqual(body, data)
        upload = [c for c in SIM.show()["call_log"] if c["method"] == "#upload"][-1]
        self.assertEqual(upload["meta"]["upload_params"],
                         {"convert": "-1", "antivirus": "0", "created": "2024-01-31 08:05:00"})

    def test_missing_file_and_wrong_password_are_rpc_errors(self):
        resp, body = self.exchange("GET", "/xmlrpc/nothing/here")
        self.assertEqual(resp.getheader("Content-Type")[:8], "text/xml")
        self.assertIn(b"<int>404</int>", body)
        self.conn.request("POST", "/xmlrpc/x", body=b"abc", headers={
            "Authorization": sc.basic("demo", "wrong"), "Content-Type": "application/octet-stream"})
        resp = self.conn.getresponse()
        self.assertIn(b"<int>401</int>", resp.read())


class RpcpFiles(unittest.TestCase):
    def test_upload_then_download(self):
        data = bytes(range(256)) * 40
        with Rpcp(SIM.ports["rpcp"]) as c:
            raw = sc.header(2, len(data), b"files/a.bin?convert=0&antivirus=-1", INSTANCE.encode() + b"-demo",
                            b"demo", file_name=b"a.bin")
            c.send(sc.escape(raw) + b"\n" + data)
            h, body = c.response()
            self.assertEqual((h["status"], h["content_length"]), (204, 0))
            c.send(sc.escape(sc.header(1, 0, b"files/a.bin", b"demo", b"demo")) + b"\n")
            h, body = c.response()
            self.assertEqual((h["status"], h["file_name"], body), (200, b"a.bin", data))
            c.send(sc.escape(sc.header(1, 0, b"files/none", b"demo", b"demo")) + b"\n")
            self.assertEqual(c.response()[0]["status"], 404)


if __name__ == "__main__":
    unittest.main()
