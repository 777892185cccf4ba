"""JSON-RPC 1.1 endpoint with json and http.client."""

import json
import unittest

from simclient import GwSim, INSTANCE, http_connection, json_call

SIM = None


def setUpModule():
    global SIM
    SIM = GwSim().start()


def tearDownModule():
    SIM.stop()


class JsonRpc(unittest.TestCase):
    def setUp(self):
        self.conn = http_connection(SIM)
        self.addCleanup(self.conn.close)

    def call(self, method, params, **kw):
        resp, data = json_call(self.conn, method, params, **kw)
        self.assertEqual(resp.status, 200)
        self.assertEqual(resp.getheader("Content-Type")[:16], "application/json")
        return json.loads(data)

    def test_new_item_as_the_client_writes_it(self):
        # Escapes the client writes: \/ for '/', \u00XX for control bytes; dates as Unix seconds.
        raw = ('{"version":"1.1","method":"RpcItems.New","params":[{"Kind":8,"GroupRef":4,'
               '"Subject":"Stra\u00dfe 1\\/2 \\"A\\"\\tB\\u0001","StartDate":1577836800,'
               '"Properties":{"Contact":{"Lastname":"\u0141\u00f3d\u017a \u20ac","Birthday":946684800,'
               '"ComLinks":[{"Kind":3,"Preferred":true,"Text":"+49 30 1234","Relevance":0.5}]}},'
               '"Protocol":[{"UserRef":1,"Text":"Import"}],"UserFields":[{"Name":"ERP-Key","Value":"K-17"}]},'
               'false]}').encode("utf-8")
        reply = self.call(None, None, raw_body=raw)
        self.assertEqual(set(reply), {"version", "result"})
        self.assertEqual(reply["version"], "1.1")
        item = {c["ID"]: c for c in SIM.show()["contacts"]}[reply["result"]]["item"]
        self.assertEqual(item["Subject"], 'Straße 1/2 "A"\tB\x01')
        self.assertEqual(item["StartDate"], "2020-01-01T00:00:00")
        contact = item["Properties"]["Contact"]
        self.assertEqual(contact["Lastname"], "Łódź €")
        self.assertEqual(contact["Birthday"], "2000-01-01T00:00:00")
        self.assertEqual(contact["ComLinks"], [{"Kind": 3, "Preferred": True, "Text": "+49 30 1234",
                                                "Relevance": 0.5}])
        self.assertEqual(item["UserFields"], [{"Name": "ERP-Key", "Value": "K-17"}])

    def test_base64_with_line_breaks_is_read(self):
        for text in ("AAE=\r\n", "\nAA\nE=", "AA E="):
            with self.subTest(repr(text)):
                item_id = self.call("RpcItems.New", [{"Kind": 8, "Properties": {"Contact": {"Picture": text}}},
                                                     False])["result"]
                item = {c["ID"]: c for c in SIM.show()["contacts"]}[item_id]["item"]
                self.assertEqual(item["Properties"]["Contact"]["Picture"], "AAE=")
        reply = self.call("RpcItems.New", [{"Kind": 8, "Properties": {"Contact": {"Picture": "AAE"}}}, False])
        self.assertIn("bad base64", json.dumps(reply), "a wrong length is still refused")

    def test_calls_without_parameters_send_null(self):
        reply = self.call("RpcUsers.GetUserInfo", [None])
        self.assertEqual(reply["result"]["Username"], "demo")
        self.assertIsInstance(reply["result"]["Created"], int)
        groups = self.call("RpcGroups.GetList", [False])["result"]
        self.assertIn({"ID": 2, "Name": "Persönlich", "WorkSpace": 2}, groups)

    def test_lock_put_unlock_and_errors(self):
        item_id = self.call("RpcItems.New", [{"Kind": 8, "Subject": "x"}, False])["result"]
        for method, params in (("RpcItems.Lock", [item_id]), ("RpcItems.Put", [{"ID": item_id, "Kind": 8}]),
                               ("RpcItems.Unlock", [item_id])):
            self.assertEqual(self.call(method, params), {"version": "1.1", "result": None})
        reply = self.call("RpcItems.Lock", [424242])
        self.assertEqual(reply["error"]["code"], 1700)
        self.assertEqual(reply["error"]["message"], "Item 424242 does not exist.")
        self.assertNotIn("result", reply)

    def test_keep_alive_and_deflate_on_one_connection(self):
        first = self.call("RpcInfo.GetServerInfo", [False], compress=True)
        sock = self.conn.sock
        second = self.call("RpcInfo.GetServerInfo", [False])
        self.assertIs(self.conn.sock, sock, "the connection was kept")
        self.assertEqual(first["result"]["Version"], second["result"]["Version"])

    def test_wrong_password_gets_an_error_object(self):
        reply = self.call("RpcUsers.GetUserInfo", [None], password="nope")
        self.assertEqual(reply["error"]["code"], 401)
        reply = self.call("RpcUsers.GetUserInfo", [None], user="demo")
        self.assertEqual(reply["result"]["Username"], "demo", "a login without instance prefix is accepted")
        calls = SIM.show()["call_log"]
        self.assertEqual([c["instance"] for c in calls[-2:]], [INSTANCE, None])

    def test_the_programs_client_is_held_to_its_exact_form(self):
        initial_member = (b'{"version":"1.1","method":"RpcItems.New","params":[{"Kind":8,"Subject":"S",'
                          b'"Properties":{"Contact":{"Sex":0}}},false]}')
        empty_element = (b'{"version":"1.1","method":"RpcItems.New","params":[{"Kind":8,'
                         b'"Protocol":[{"Text":"a"},{}]},false]}')
        for name, raw in (("member at its initial value", initial_member), ("empty list element", empty_element)):
            with self.subTest(name):
                reply = self.call(None, None, raw_body=raw)
                self.assertEqual(reply["error"]["code"], 400)
                self.assertIn("does not send this", reply["error"]["message"])
                reply = self.call(None, None, raw_body=raw, user_agent="Python-http.client")
                self.assertIn("result", reply, "other JSON-RPC clients may send it")
        reply = self.call("RpcUsers.GetUserInfo", [None], accept="*/*")
        self.assertEqual(reply["error"]["code"], 400)
        self.assertIn("Accept", reply["error"]["message"])

    def test_malformed_requests(self):
        cases = [
            ("not JSON", b'{"version":"1.1","method":', 400),
            ("string for an integer", b'{"version":"1.1","method":"RpcItems.Lock","params":["5"]}', 400),
            ("wrong version", b'{"version":"2.0","method":"RpcItems.Lock","params":[5]}', 400),
            ("too many parameters", b'{"version":"1.1","method":"RpcItems.Lock","params":[5,6]}', 400),
            ("unknown method", b'{"version":"1.1","method":"Rpc.Nope","params":[null]}', 404),
            ("not UTF-8", b'{"version":"1.1","method":"RpcItems.New","params":[{"Subject":"\xe4"},false]}', 400),
        ]
        for name, raw, code in cases:
            with self.subTest(name):
                self.assertEqual(self.call(None, None, raw_body=raw)["error"]["code"], code)
        self.assertEqual(self.call("RpcUsers.GetUserInfo", [None], content_type="text/plain")["error"]["code"], 400)


if __name__ == "__main__":
    unittest.main()
