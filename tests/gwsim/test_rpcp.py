"""RPCP with frames built byte by byte from the header layout and records from the field tables."""

import struct
import unittest
import zlib

import simclient as sc
from simclient import GwSim, Rpcp, i32, lp, record, struct_array

SIM = None
# A user name of exactly 10 bytes puts the byte 0x0A (its length) into the header; the password
# holds a backslash and a line feed: both must survive the escaping.
USER10 = b"abcdefghij"
PASSWORD = "pa\\ss\nwort"


def setUpModule():
    global SIM
    SIM = GwSim(users={"demo": "demo", USER10.decode(): PASSWORD}).start()


def tearDownModule():
    SIM.stop()


def contact_item(item_id=0, lastname="Müller", company="Bäckerei Ünal"):
    contact = record(sc.CONTACT, {"Lastname": lastname, "Company": company, "Sex": 2, "ComLinks": struct_array(
        sc.COMLINK, [{"Kind": 0, "Category": 1, "Preferred": True, "Text": "info@example.com"},
                     {"Kind": 3, "Text": "+49 30 1"}])})
    props = record(sc.ITEM_PROPERTIES, {"Contact": contact})
    return record(sc.DETAILED_ITEM_FIELDS, {
        "ID": item_id, "GroupRef": 4, "Kind": 8, "Priority": 2, "Flags": 2049, "Subject": company,
        "Properties": props,
        "Protocol": struct_array(sc.PROTOCOL_ITEM, [{"UserRef": 1, "Text": "Importiert"}]),
        "UserFields": struct_array(sc.USER_FIELD_ITEM, [{"Name": "ERP-Key", "Value": "K-1"}])})


class Header(unittest.TestCase):
    def test_empty_header_is_28_bytes(self):
        raw = sc.header(3, user_agent=b"")
        self.assertEqual(len(raw), 28)
        self.assertEqual(raw[:8], b"RPCP1.0\x03")

    def test_call_and_response_fields(self):
        with Rpcp(SIM.ports["rpcp"]) as c:
            h, body = c.call("RpcItems.New", lp(contact_item()) + i32(0))
        self.assertEqual(h["version"], b"1.0")
        self.assertEqual(h["kind"], 4)
        self.assertEqual(h["status"], 200)
        self.assertEqual(h["keep_alive"], 1)
        self.assertEqual(len(body), 4, "an Integer Return is 4 bytes")
        item_id = struct.unpack("<i", body)[0]
        stored = {x["ID"]: x for x in SIM.show()["contacts"]}[item_id]
        self.assertEqual(stored["encoding"], "binary")
        item = stored["item"]
        self.assertEqual(item["Flags"], 2049)
        self.assertEqual(item["Properties"]["Contact"]["Company"], "Bäckerei Ünal")
        self.assertEqual(item["Properties"]["Contact"]["Sex"], 2)
        self.assertEqual(item["Properties"]["Contact"]["ComLinks"],
                         [{"Category": 1, "Preferred": True, "Text": "info@example.com"},
                          {"Kind": 3, "Text": "+49 30 1"}])
        self.assertEqual(item["Protocol"], [{"UserRef": 1, "Text": "Importiert"}])

    def test_escaped_length_byte_and_password_with_backslash_and_newline(self):
        raw = sc.header(3, 0, b"RpcUsers.GetUserInfo", USER10, PASSWORD.encode())
        self.assertIn(b"\x0a", raw)
        with Rpcp(SIM.ports["rpcp"]) as c:
            c.send(sc.escape(raw) + b"\n")
            h, body = c.response()
        self.assertEqual(h["status"], 200)
        info, _ = sc.read_record([("ID", "i"), ("Token", "s"), ("SystemRights", "a"), ("PersonalRights", "a"),
                                  ("DownFileExts", "a"), ("UpFileExts", "a"), ("ItemFormats", "a"),
                                  ("Username", "s")], body, 4)
        self.assertEqual(struct.unpack_from("<i", body)[0], len(body) - 4, "record Return: length first")
        self.assertEqual(info["Username"], USER10)

    def test_lower_case_magic_accepted_other_version_refused(self):
        with Rpcp(SIM.ports["rpcp"]) as c:
            c.send(sc.escape(sc.header(3, 0, b"RpcUsers.GetUserInfo", b"demo", b"demo", magic=b"rpcp")) + b"\n")
            self.assertEqual(c.response()[0]["status"], 200)
        with Rpcp(SIM.ports["rpcp"]) as c:
            c.send(sc.escape(sc.header(3, 0, b"RpcUsers.GetUserInfo", b"demo", b"demo", version=b"1.1")) + b"\n")
            h, _ = c.response()
            self.assertEqual(h["status"], 400)
            self.assertEqual(c.read_all(), b"", "the server closes after refusing a header")


class Calls(unittest.TestCase):
    def test_lock_put_unlock_keep_alive_on_one_connection(self):
        with Rpcp(SIM.ports["rpcp"]) as c:
            h, body = c.call("RpcItems.New", lp(contact_item()) + i32(0))
            item_id = struct.unpack("<i", body)[0]
            for method, params in (("RpcItems.Lock", i32(item_id)),
                                   ("RpcItems.Put", lp(contact_item(item_id, lastname="Neu"))),
                                   ("RpcItems.Unlock", i32(item_id))):
                h, body = c.call(method, params)
                self.assertEqual((method, h["status"], h["content_length"]), (method, 200, 0))
            h, _ = c.call("RpcItems.Lock", i32(item_id + 1000))
            self.assertEqual(h["status"], 1700)
            self.assertEqual(h["message"], b"Item %d does not exist." % (item_id + 1000))
        stored = {x["ID"]: x for x in SIM.show()["contacts"]}[item_id]
        self.assertEqual(stored["item"]["Properties"]["Contact"]["Lastname"], "Neu")

    def test_compressed_request_gets_compressed_response(self):
        with Rpcp(SIM.ports["rpcp"]) as c:
            payload = zlib.compress(i32(0), 1)
            c.send(sc.escape(sc.header(3, len(payload), b"RpcGroups.GetList", b"demo", b"demo", compressed=1))
                   + b"\n" + payload)
            line = sc.unescape(c.read_line())
            h = sc.parse_response_header(line)
            self.assertEqual(h["compressed"], 1)
            body = zlib.decompress(c.read_exact(h["content_length"]))
        self.assertEqual(struct.unpack_from("<i", body)[0], len(body) - 4)
        groups = sc.read_struct_array(sc.GROUP, body[4:])
        self.assertIn((2, "Persönlich".encode("cp1252"), 2), [(g["ID"], g["Name"], g["WorkSpace"]) for g in groups])

    def test_without_keep_alive_the_server_closes(self):
        with Rpcp(SIM.ports["rpcp"]) as c:
            h, _ = c.call("RpcInfo.GetServerInfo", i32(0), keep_alive=0)
            self.assertEqual(h["status"], 200)
            self.assertEqual(c.read_all(), b"")

    def test_user_fields_and_errors(self):
        field = record(sc.USER_FIELD, {"Name": "Kundennummer", "DataType": 0, "Kinds": 256, "Order": 2})
        with Rpcp(SIM.ports["rpcp"]) as c:
            h, body = c.call("RpcUserFields.New", lp(field))
            self.assertEqual(h["status"], 200)
            new_id = struct.unpack("<i", body)[0]
            h, body = c.call("RpcUserFields.GetList", b"")
            fields = sc.read_struct_array(sc.USER_FIELD, body[4:])
            self.assertIn((new_id, b"Kundennummer", 256, 2), [(f["ID"], f["Name"], f["Kinds"], f["Order"])
                                                               for f in fields])
            cases = [("wrong password", "RpcUsers.GetUserInfo", b"", {"password": b"x"}, 401),
                     ("unknown method", "RpcItems.Nope", b"", {}, 404),
                     ("short body", "RpcItems.Lock", b"\x01\x00", {}, 400),
                     ("bytes left over", "RpcItems.Lock", i32(1) + b"\x00", {}, 400),
                     ("enumeration out of bounds", "RpcItems.New",
                      lp(record(sc.DETAILED_ITEM_FIELDS, {"Kind": 10})) + i32(0), {}, 400)]
            for name, method, body, kw, code in cases:
                with self.subTest(name):
                    h, _ = c.call(method, body, **kw)
                    self.assertEqual(h["status"], code)
                    self.assertTrue(h["message"])


if __name__ == "__main__":
    unittest.main()
