"""Each fault switch does what it says, on RPCP and on HTTP."""

import http.client
import json
import socket
import struct
import time
import unittest
import xml.parsers.expat
import xmlrpc.client
import zlib

import simclient as sc
from simclient import GwSim, GwSimError, INSTANCE, Rpcp, i32

SIM = None


def setUpModule():
    global SIM
    SIM = GwSim().start()


def tearDownModule():
    SIM.stop()


def send_call(c, method="RpcUsers.GetUserInfo", body=b""):
    c.send(sc.escape(sc.header(3, len(body), method.encode(), b"demo", b"demo")) + b"\n" + body)


def new_item():
    with Rpcp(SIM.ports["rpcp"]) as c:
        h, body = c.call("RpcItems.New", sc.lp(sc.record(sc.DETAILED_ITEM_FIELDS, {"Kind": 8, "Subject": "F"}))
                         + i32(0))
    return struct.unpack("<i", body)[0]


class Base(unittest.TestCase):
    def setUp(self):
        self.addCleanup(SIM.clear_faults)

    def http(self, method="RpcUsers.GetUserInfo", params=(None,), timeout=10):
        conn = sc.http_connection(SIM, timeout=timeout)
        self.addCleanup(conn.close)
        return sc.json_call(conn, method, list(params))


class Errors(Base):
    def test_every_nth_call_and_times(self):
        item_id = new_item()
        SIM.fault("error method=RpcItems.Lock code=503 message=Wartung every=2")
        SIM.fault("error method=RpcItems.Unlock code=812 times=1")
        with Rpcp(SIM.ports["rpcp"]) as c:
            locks = [c.call("RpcItems.Lock", i32(item_id))[0] for _ in range(4)]
            unlocks = [c.call("RpcItems.Unlock", i32(item_id))[0]["status"] for _ in range(2)]
            self.assertEqual(c.call("RpcUsers.GetUserInfo")[0]["status"], 200, "other methods unaffected")
        self.assertEqual([h["status"] for h in locks], [200, 503, 200, 503])
        self.assertEqual(locks[1]["message"], b"Wartung")
        self.assertEqual(unlocks, [812, 200])
        listing = {f["describe"].split()[0] + f["describe"].split("method=")[1].split()[0]: f
                   for f in SIM.ctl("faults")["faults"]}
        self.assertEqual((listing["errorRpcItems.Lock"]["seen"], listing["errorRpcItems.Lock"]["fired"]), (4, 2))

    def test_after_lets_the_first_calls_pass_and_counts_from_there(self):
        SIM.fault("error method=RpcUsers.GetUserInfo code=401 after=2")
        SIM.fault("error method=RpcInfo.GetServerInfo code=503 after=1 every=2")
        with Rpcp(SIM.ports["rpcp"]) as c:
            infos = [c.call("RpcUsers.GetUserInfo")[0]["status"] for _ in range(4)]
            servers = [c.call("RpcInfo.GetServerInfo", i32(0))[0]["status"] for _ in range(5)]
        self.assertEqual(infos, [200, 200, 401, 401])
        self.assertEqual(servers, [200, 200, 503, 200, 503])
        self.assertIn("after=2", SIM.ctl("faults")["faults"][0]["describe"])
        with self.assertRaises(GwSimError):
            SIM.fault("error code=500 after=-1")

    def test_transport_filter_and_http_error_object(self):
        SIM.fault("error code=555 transport=http")
        with Rpcp(SIM.ports["rpcp"]) as c:
            self.assertEqual(c.call("RpcUsers.GetUserInfo")[0]["status"], 200)
        resp, data = self.http()
        self.assertEqual(json.loads(data)["error"]["code"], 555)

    def test_bad_rules_are_refused(self):
        for rule in ("explode", "error", "error code=x", "drop when=later", "delay seconds=1 colour=red",
                     "error code=1 every=0", "error code=1 transport=ftp"):
            with self.subTest(rule), self.assertRaises(GwSimError):
                SIM.fault(rule)


class Delivery(Base):
    def test_delay(self):
        SIM.fault("delay seconds=0.3 method=RpcUsers.GetUserInfo")
        start = time.monotonic()
        with Rpcp(SIM.ports["rpcp"]) as c:
            self.assertEqual(c.call("RpcUsers.GetUserInfo")[0]["status"], 200)
        self.assertGreaterEqual(time.monotonic() - start, 0.29)

    def test_drop_before_the_answer(self):
        SIM.fault("drop when=before")
        with Rpcp(SIM.ports["rpcp"]) as c:
            send_call(c)
            self.assertEqual(c.read_all(), b"")
        with self.assertRaises(http.client.RemoteDisconnected):
            self.http()

    def test_drop_in_the_middle_of_the_answer(self):
        SIM.fault("drop when=mid")
        with Rpcp(SIM.ports["rpcp"]) as c:
            send_call(c)
            data = c.read_all()
        line, _, body = data.partition(b"\n")
        self.assertTrue(data)
        self.assertLess(len(body), sc.parse_response_header(sc.unescape(line))["content_length"])
        with self.assertRaises(http.client.IncompleteRead):
            self.http()

    def test_stall(self):
        SIM.fault("stall")
        with Rpcp(SIM.ports["rpcp"], timeout=0.3) as c:
            send_call(c)
            with self.assertRaises(socket.timeout):
                c.read_line()
        with self.assertRaises(socket.timeout):
            self.http(timeout=0.3)

    def test_oversize(self):
        SIM.fault("oversize bytes=3000000")
        with Rpcp(SIM.ports["rpcp"]) as c:
            h, body = c.call("RpcUsers.GetUserInfo")
        self.assertEqual((h["content_length"], len(body)), (3000000, 3000000))
        resp, data = self.http()
        self.assertEqual(len(data), 3000000)

    def test_endless_body(self):
        SIM.fault("endless part=body")
        with Rpcp(SIM.ports["rpcp"]) as c:
            send_call(c)
            h = sc.parse_response_header(sc.unescape(c.read_line()))
            self.assertEqual(h["content_length"], 0x7FFFFFFF)
            self.assertEqual(len(c.read_exact(4 << 20)), 4 << 20)
        conn = sc.http_connection(SIM)
        self.addCleanup(conn.close)
        conn.request("POST", "/json/", body=b'{"version":"1.1","method":"RpcUsers.GetUserInfo","params":[null]}',
                     headers={"Content-Type": "application/json",
                              "Authorization": sc.basic(INSTANCE + "-demo", "demo")})
        resp = conn.getresponse()
        self.assertEqual(resp.getheader("Transfer-Encoding"), "chunked")
        self.assertEqual(len(resp.read(4 << 20)), 4 << 20)

    def test_endless_header(self):
        SIM.fault("endless part=header")
        with Rpcp(SIM.ports["rpcp"]) as c:
            send_call(c)
            with self.assertRaises(ValueError):
                c.read_line(limit=1 << 20)
        with self.assertRaises(http.client.HTTPException):
            self.http()

    def test_zip_bomb(self):
        SIM.fault("zipbomb bytes=20000000")
        with Rpcp(SIM.ports["rpcp"]) as c:
            send_call(c)
            h = sc.parse_response_header(sc.unescape(c.read_line()))
            packed = c.read_exact(h["content_length"])
        self.assertEqual(h["compressed"], 1)
        self.assertLess(len(packed), 100000)
        capped = zlib.decompressobj()
        self.assertEqual(len(capped.decompress(packed, 1 << 20)), 1 << 20)
        self.assertTrue(capped.unconsumed_tail, "more than the cap is waiting")
        self.assertEqual(len(zlib.decompress(packed)), 20000000)
        conn = sc.http_connection(SIM)
        self.addCleanup(conn.close)
        conn.request("POST", "/json/", body=b'{"version":"1.1","method":"RpcUsers.GetUserInfo","params":[null]}',
                     headers={"Content-Type": "application/json",
                              "Authorization": sc.basic(INSTANCE + "-demo", "demo")})
        resp = conn.getresponse()
        self.assertEqual(resp.getheader("Content-Encoding"), "deflate")
        self.assertEqual(len(zlib.decompress(resp.read())), 20000000)

    def test_wrong_media_type_only_on_http(self):
        SIM.fault("mediatype type=text/html status=502")
        with Rpcp(SIM.ports["rpcp"]) as c:
            self.assertEqual(c.call("RpcUsers.GetUserInfo")[0]["status"], 200)
        resp, data = self.http()
        self.assertEqual((resp.status, resp.reason), (502, "Bad Gateway"))
        self.assertEqual(resp.getheader("Content-Type"), "text/html")
        self.assertEqual(SIM.ctl("faults")["faults"][0]["seen"], 1, "the RPCP call did not count")

    def test_truncated_rpcp_frame(self):
        SIM.fault("truncate part=body times=1")
        SIM.fault("truncate part=header times=1")
        with Rpcp(SIM.ports["rpcp"]) as c:
            send_call(c)
            data = c.read_all()
        line, _, body = data.partition(b"\n")
        self.assertLess(len(body), sc.parse_response_header(sc.unescape(line))["content_length"])
        with Rpcp(SIM.ports["rpcp"]) as c:
            send_call(c)
            line = sc.unescape(c.read_line())
            self.assertEqual(line[:7], b"RPCP1.0")
            self.assertLess(len(line), 28, "cut before the end of the header layout")
            self.assertEqual(c.read_all(), b"")

    def test_garbage(self):
        SIM.fault("garbage")
        with Rpcp(SIM.ports["rpcp"]) as c:
            h, body = c.call("RpcItems.New", sc.lp(sc.record(sc.DETAILED_ITEM_FIELDS, {})) + i32(0))
        self.assertEqual((h["status"], len(body)), (200, 3), "3 bytes cannot hold the Integer Return")
        resp, data = self.http()
        with self.assertRaises(ValueError):
            json.loads(data)
        url = "http://%s-demo:demo@%s:%d/xmlrpc/" % (INSTANCE, SIM.host, SIM.ports["http"])
        with xmlrpc.client.ServerProxy(url) as p, self.assertRaises(xml.parsers.expat.ExpatError):
            p.RpcUsers.GetUserInfo()


class Items(Base):
    def test_vanish_deletes_the_named_item_first(self):
        item_id = new_item()
        SIM.fault("vanish method=RpcItems.Lock")
        with Rpcp(SIM.ports["rpcp"]) as c:
            self.assertEqual(c.call("RpcItems.Lock", i32(item_id))[0]["status"], 1700)
        stored = {x["ID"]: x for x in SIM.show()["items"]}[item_id]
        self.assertTrue(stored["deleted"])

    def test_lock_held_by_another_session(self):
        item_id = new_item()
        SIM.ctl("lock-item", str(item_id), "someone-else")
        with Rpcp(SIM.ports["rpcp"]) as c:
            h, _ = c.call("RpcItems.Lock", i32(item_id))
            self.assertEqual((h["status"], h["message"]), (1702, b"Item %d is locked by someone-else." % item_id))
            SIM.ctl("unlock-all")
            self.assertEqual(c.call("RpcItems.Lock", i32(item_id))[0]["status"], 200)
        with self.assertRaises(GwSimError):
            SIM.ctl("delete-item", "99999999")


    def test_a_changed_password_refuses_the_old_one_from_the_next_call(self):
        self.addCleanup(SIM.ctl, "set-password", "demo", "demo")
        with Rpcp(SIM.ports["rpcp"]) as c:
            self.assertEqual(c.call("RpcUsers.GetUserInfo")[0]["status"], 200)
            SIM.ctl("set-password", "demo", "neu")
            self.assertEqual(c.call("RpcUsers.GetUserInfo")[0]["status"], 401, "the old password on the same connection")
            self.assertEqual(c.call("RpcUsers.GetUserInfo", password=b"neu")[0]["status"], 200)
        with self.assertRaises(GwSimError):
            SIM.ctl("set-password", "niemand", "x")


class FromCommandLine(unittest.TestCase):
    def test_faults_given_at_start(self):
        with GwSim(faults=["error method=RpcInfo.GetServerInfo code=777 message=Kaputt"]) as sim, \
                Rpcp(sim.ports["rpcp"]) as c:
            h, _ = c.call("RpcInfo.GetServerInfo", i32(0))
            self.assertEqual((h["status"], h["message"]), (777, b"Kaputt"))
            sim.clear_faults()
            self.assertEqual(c.call("RpcInfo.GetServerInfo", i32(0))[0]["status"], 200)


if __name__ == "__main__":
    unittest.main()
