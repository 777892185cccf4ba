"""XML-RPC endpoint against Python's own xmlrpc.client and against the client's one-line form."""

import base64
import http.client
import unittest
import xmlrpc.client
import zlib

from simclient import GwSim, INSTANCE, OTHER_INSTANCE, PROGRAM_AGENT, basic

SIM = None


def setUpModule():
    global SIM
    SIM = GwSim(users={"anna": "geheim"}).start()


def tearDownModule():
    close_proxies()
    SIM.stop()


_proxies = []


def proxy(instance=INSTANCE, user="anna", password="geheim"):
    p = xmlrpc.client.ServerProxy("http://%s-%s:%s@%s:%d/xmlrpc/" % (instance, user, password, SIM.host,
                                                                      SIM.ports["http"]))
    _proxies.append(p)
    return p


def close_proxies():
    while _proxies:
        _proxies.pop()("close")()


def contact(lastname, **extra):
    item = {"Kind": 8, "GroupRef": 4, "Subject": lastname,
            "Properties": {"Contact": {"Lastname": lastname, "Company": "Müller & Söhne <GmbH>",
                                       "ComLinks": [{"Kind": 0, "Category": 1, "Text": "info@example.com"}]}}}
    item.update(extra)
    return item


def post_raw(body, content_type="text/xml; charset=utf-8", encoding=None, user="anna", password="geheim",
             user_agent=PROGRAM_AGENT):
    """Posts with the headers of the program's client, which the simulator holds to its exact form."""
    conn = http.client.HTTPConnection(SIM.host, SIM.ports["http"], timeout=10)
    headers = {"Content-Type": content_type, "Accept": "text/xml; charset=utf-8", "User-Agent": user_agent,
               "Authorization": basic("%s-%s" % (INSTANCE, user), password)}
    if encoding:
        headers["Content-Encoding"] = encoding
    conn.request("POST", "/xmlrpc/", body=body, headers=headers)
    resp = conn.getresponse()
    data = resp.read()
    conn.close()
    return resp, data


class Base(unittest.TestCase):
    def tearDown(self):
        close_proxies()


class ItemLifecycle(Base):
    def test_new_lock_put_unlock_stores_what_arrived(self):
        p = proxy()
        item_id = p.RpcItems.New(contact("Özdemir"), False)
        self.assertIsInstance(item_id, int)
        p.RpcItems.Lock(item_id)
        p.RpcItems.Put(dict(contact("Özdemir-Neu"), ID=item_id))
        p.RpcItems.Unlock(item_id)
        stored = {c["ID"]: c for c in SIM.show()["contacts"]}[item_id]
        self.assertEqual(stored["version"], 2)
        self.assertIsNone(stored["locked_by"])
        self.assertEqual(stored["item"]["Properties"]["Contact"]["Lastname"], "Özdemir-Neu")
        self.assertEqual(stored["item"]["Properties"]["Contact"]["Company"], "Müller & Söhne <GmbH>")
        self.assertEqual(stored["item"]["Properties"]["Contact"]["ComLinks"],
                         [{"Category": 1, "Text": "info@example.com"}])  # initial Kind 0 is left out

    def test_binary_values_in_lines_as_python_writes_them(self):
        # xmlrpc.client writes base64 with a line break every 76 characters and one at the end.
        picture = bytes(range(256)) * 2
        p = proxy()
        item_id = p.RpcItems.New(contact("Bild", Properties={"Contact": {
            "Lastname": "Bild", "Picture": xmlrpc.client.Binary(picture)}}), False)
        stored = {c["ID"]: c for c in SIM.show()["contacts"]}[item_id]
        self.assertEqual(base64.b64decode(stored["item"]["Properties"]["Contact"]["Picture"]), picture)
        resp, data = post_raw(
            ('<?xml version="1.0"?><methodCall><methodName>RpcItems.New</methodName><params><param><value><struct>'
             '<member><name>Kind</name><value><i4>8</i4></value></member><member><name>Properties</name><value>'
             '<struct><member><name>Contact</name><value><struct><member><name>Picture</name><value><base64>\n'
             'AAE=\n</base64></value></member></struct></value></member></struct></value></member></struct>'
             '</value></param><param><value><boolean>0</boolean></value></param></params></methodCall>').encode(),
            user_agent="Python-xmlrpc/3")
        self.assertNotIn(b"faultCode", data)
        item_id = xmlrpc.client.loads(data)[0][0]
        stored = {c["ID"]: c for c in SIM.show()["contacts"]}[item_id]
        self.assertEqual(stored["item"]["Properties"]["Contact"]["Picture"], "AAE=")

    def test_lock_rules(self):
        p, other = proxy(), proxy(instance=OTHER_INSTANCE)
        item_id = p.RpcItems.New(contact("Lock"), True)          # created locked by this session
        cases = [
            ("second Lock by another session", lambda: other.RpcItems.Lock(item_id), 1702),
            ("Put by another session", lambda: other.RpcItems.Put({"ID": item_id, "Kind": 8}), 1702),
            ("Unlock by another session", lambda: other.RpcItems.Unlock(item_id), 1702),
            ("Lock of an unknown item", lambda: p.RpcItems.Lock(987654), 1700),
            ("Unlock of an unknown item", lambda: p.RpcItems.Unlock(987654), 1700),
            ("Put of an unknown item", lambda: p.RpcItems.Put({"ID": 987654, "Kind": 8}), 1700),
        ]
        for name, call, code in cases:
            with self.subTest(name):
                with self.assertRaises(xmlrpc.client.Fault) as cm:
                    call()
                self.assertEqual(cm.exception.faultCode, code)
        p.RpcItems.Lock(item_id)                                   # the owner may lock again
        p.RpcItems.Unlock(item_id)
        with self.assertRaises(xmlrpc.client.Fault) as cm:
            p.RpcItems.Put({"ID": item_id, "Kind": 8})             # Put without the lock
        self.assertEqual(cm.exception.faultCode, 1701)
        other.RpcItems.Lock(item_id)                               # free again for the other session

    def test_lock_of_deleted_item_is_user_error_1700(self):
        p = proxy()
        item_id = p.RpcItems.New(contact("Gelöscht"), False)
        SIM.ctl("delete-item", str(item_id))
        with self.assertRaises(xmlrpc.client.Fault) as cm:
            p.RpcItems.Lock(item_id)
        self.assertEqual(cm.exception.faultCode, 1700)
        self.assertIn(str(item_id), cm.exception.faultString)


class OtherMethods(Base):
    def test_user_info_groups_and_server_info(self):
        p = proxy()
        info = p.RpcUsers.GetUserInfo()
        self.assertEqual(info["Username"], "anna")
        self.assertGreater(info["ID"], 0)
        groups = p.RpcGroups.GetList(False)
        by_id = {g["ID"]: g for g in groups}
        self.assertEqual(by_id[2]["Name"], "Persönlich")
        self.assertEqual(by_id[4].get("ParentRef"), 3)
        self.assertNotIn("WorkSpace", by_id[1])                    # wsSystem is 0: left out as initial
        ids = [g["ID"] for g in groups]
        self.assertLess(ids.index(7), ids.index(6), "a group listed before its parent is part of the tree")
        server = p.RpcInfo.GetServerInfo(False)
        self.assertEqual(server["HttpPort"], SIM.ports["http"])

    def test_user_fields(self):
        p = proxy()
        new_id = p.RpcUserFields.New({"Name": "ERP-Key", "DataType": 0, "Kinds": 256, "Order": 3}, )
        names = {f["Name"]: f for f in p.RpcUserFields.GetList()}
        self.assertEqual(names["ERP-Key"]["ID"], new_id)
        self.assertEqual(names["ERP-Key"]["Kinds"], 256)
        self.assertEqual(names["ERP-Key"]["Order"], 3)
        with self.assertRaises(xmlrpc.client.Fault) as cm:
            p.RpcUserFields.New({"Name": "erp-key"})
        self.assertEqual(cm.exception.faultCode, 1703)

    def test_wrong_password_and_unknown_user(self):
        for user, password in (("anna", "falsch"), ("niemand", "geheim")):
            with self.subTest(user=user), self.assertRaises(xmlrpc.client.Fault) as cm:
                proxy(user=user, password=password).RpcUsers.GetUserInfo()
            self.assertEqual(cm.exception.faultCode, 401)


class ClientForm(Base):
    """Requests in the exact one-line form of the program's encoder."""

    def test_one_line_request_with_untyped_strings_and_empty_record_param(self):
        body = ('<?xml version="1.0" encoding="UTF-8"?><methodCall><methodName>RpcItems.New</methodName><params>'
                '<param><value><struct><member><name>Kind</name><value><i4>8</i4></value></member>'
                '<member><name>Subject</name><value>A &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos; \u00e4\u20ac'
                '</value></member><member><name>StartDate</name><value><dateTime.iso8601>20240131T08:05:00'
                '</dateTime.iso8601></value></member><member><name>Flags</name><value><i4>2049</i4></value>'
                '</member></struct></value></param><param><value><boolean>0</boolean></value></param></params>'
                '</methodCall>').encode("utf-8")
        resp, data = post_raw(body)
        self.assertEqual(resp.status, 200)
        self.assertTrue(resp.getheader("Content-Type").startswith("text/xml"))
        self.assertRegex(data, rb'^<\?xml version="1.0" encoding="UTF-8"\?><methodResponse><params><param>'
                               rb'<value><i4>\d+</i4></value></param></params></methodResponse>$')
        new_id = int(data.split(b"<i4>")[1].split(b"</i4>")[0])
        stored = {c["ID"]: c for c in SIM.show()["contacts"]}[new_id]["item"]
        self.assertEqual(stored["Subject"], "A <b> & \"c\" 'd' ä€")
        self.assertEqual(stored["StartDate"], "2024-01-31T08:05:00")
        self.assertEqual(stored["Flags"], 2049)

        empty = (b'<?xml version="1.0" encoding="UTF-8"?><methodCall><methodName>RpcUserFields.New</methodName>'
                 b'<params><param><value></value></param></params></methodCall>')
        resp, data = post_raw(empty)
        self.assertIn(b"<int>1704</int>", data, "an all-initial record parameter arrives as a nameless field")

    def test_responses_without_return_have_empty_params(self):
        item_id = proxy().RpcItems.New(contact("Leer"), False)
        body = ('<?xml version="1.0" encoding="UTF-8"?><methodCall><methodName>RpcItems.Lock</methodName><params>'
                '<param><value><i4>%d</i4></value></param></params></methodCall>' % item_id).encode()
        resp, data = post_raw(body)
        self.assertEqual(data, b'<?xml version="1.0" encoding="UTF-8"?><methodResponse><params></params>'
                               b'</methodResponse>')

    def test_deflate_request_gets_deflate_response(self):
        body = (b'<?xml version="1.0" encoding="UTF-8"?><methodCall><methodName>RpcUsers.GetUserInfo</methodName>'
                b'<params></params></methodCall>')
        resp, data = post_raw(zlib.compress(body, 1), encoding="deflate")
        self.assertEqual(resp.getheader("Content-Encoding"), "deflate")
        self.assertIn(b"<name>Username</name><value>anna</value>", zlib.decompress(data))

    def test_forms_only_other_clients_send(self):
        body = ('<?xml version="1.0" encoding="UTF-8"?><methodCall><methodName>RpcItems.New</methodName><params>'
                '<param><value><struct><member><name>Kind</name><value>%s</value></member>%s</struct></value>'
                '</param><param><value><boolean>0</boolean></value></param></params></methodCall>')
        cases = [("<int> instead of <i4>", body % ("<int>8</int>", "")),
                 ("<string> around text", body % ("<i4>8</i4>", "<member><name>Subject</name><value><string>S"
                                                                "</string></value></member>")),
                 ("initial value", body % ("<i4>8</i4>", "<member><name>Size</name><value><i4>0</i4>"
                                                         "</value></member>")),
                 ("after <member>", body % ("<i4>8</i4>", "\n")),
                 ("does not start with", body.replace(' encoding="UTF-8"', "") % ("<i4>8</i4>", ""))]
        resp, data = post_raw((body % ("<i4>8</i4>", "")).encode())
        self.assertIn(b"<i4>", data, "the exact form itself passes")
        for text, doc in cases:
            with self.subTest(text):
                resp, data = post_raw(doc.encode())
                self.assertIn(b"<int>400</int>", data)
                self.assertIn(text.encode(), data.replace(b"&lt;", b"<").replace(b"&gt;", b">"))
                self.assertIn(b"does not send this", data)
                resp, data = post_raw(doc.encode(), user_agent="Python-xmlrpc/3")
                self.assertIn(b"<i4>", data, "accepted from other XML-RPC clients")

    def test_requests_a_correct_client_would_not_send_are_refused(self):
        good_head = '<?xml version="1.0" encoding="UTF-8"?><methodCall><methodName>%s</methodName><params>'
        cases = [
            ("string where an integer belongs", "RpcItems.Lock", "<param><value>12</value></param>", 400),
            ("unknown member", "RpcItems.New", "<param><value><struct><member><name>Kindd</name><value><i4>8</i4>"
                                               "</value></member></struct></value></param>"
                                               "<param><value><boolean>0</boolean></value></param>", 400),
            ("enumeration out of bounds", "RpcItems.New", "<param><value><struct><member><name>Kind</name><value>"
                                                         "<i4>10</i4></value></member></struct></value></param>"
                                                         "<param><value><boolean>0</boolean></value></param>", 400),
            ("missing parameter", "RpcItems.New", "", 400),
            ("unknown method", "RpcItems.Delete", "<param><value><i4>1</i4></value></param>", 404),
        ]
        for name, method, params, code in cases:
            with self.subTest(name):
                resp, data = post_raw((good_head % method + params + "</params></methodCall>").encode())
                self.assertIn(b"<name>faultCode</name><value><int>%d</int>" % code, data)
        resp, data = post_raw(b'<?xml version="1.0"?>' + b"<!-- -->" * 1000 + b'<!DOCTYPE m [<!ENTITY e "x">]>'
                              b"<methodCall><methodName>RpcUsers.GetUserInfo</methodName><params></params>"
                              b"</methodCall>", user_agent="Python-xmlrpc/3")
        self.assertIn(b"<int>400</int>", data, "document type declarations are refused")
        resp, data = post_raw(b"<methodCall><methodName>RpcUsers.GetUserInfo</methodName><params></params>"
                              b"</methodCall>", content_type="application/xml")
        self.assertIn(b"<int>400</int>", data, "the media type of a call is checked")
        resp, data = post_raw(b"<methodCall><methodName>RpcUsers.GetUserInfo</methodName><params></params>"
                              b"</methodCall>".replace(b"GetUserInfo", b"GetUserInfo\xff"))
        self.assertIn(b"<int>400</int>", data, "text that is not UTF-8 is refused")


if __name__ == "__main__":
    unittest.main()
