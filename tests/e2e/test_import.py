"""A small ERP fixture imported end to end: the stored contacts equal a table of expected contacts,
field by field, over every protocol kind and transport."""

import json
import subprocess
import unittest

from harness import CLI, World, normalize

FIXTURE = """
INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (1, ' Händler ');
INSERT INTO tKunde (kKunde, kKundenGruppe, cKundenNr, cGeburtstag, cEbayName, cWWW, cHRNr, nDebitorennr)
  VALUES (1, 1, ' K-0001 ', '15.03.1972', ' ebay_jürgen ', 'www.müller.de', 'HRB 12 34' || char(13) || char(10), 10001);
INSERT INTO tAdresse (kAdresse, kKunde, cFirma, cZusatz, cTitel, cVorname, cName, cAnrede, nTyp, cStrasse, cPLZ,
  cOrt, cLand, cTel, cFax, cMobil, cMail, cUSTID)
  VALUES (10, 1, 'Müller & Łukasz', 'GmbH', 'Dr.', 'Jürgen', ' Müller ', 'Herr', 1, 'Hauptstraße 5', '01067',
  'Dresden', 'Deutschland', '0351 1234', '0351 1235', '', 'j@mueller.de', 'DE 111');
INSERT INTO tAdresse (kAdresse, kKunde, cVorname, cAnrede, nTyp, cStrasse, cOrt, cMail, cUSTID)
  VALUES (11, 1, 'Zweite', 'Frau', 0, 'Lagerweg 1', 'Riesa', 'lager@mueller.de', 'DE 222 333');
INSERT INTO tansprechpartner (kAnsprechpartner, kKunde, cTel, cFax, cMobil) VALUES (20, 1, '0351 9', '', '0170 1');
INSERT INTO tkontodaten (kKontoDaten, kKunde, cIBAN, cBIC) VALUES (30, 1, 'DE12 3456 7890', ' COBADEFFXXX ');
INSERT INTO tkontodaten (kKontoDaten, kKunde, cIBAN, cBIC) VALUES (31, 1, 'DE99', 'X');
INSERT INTO tKunde (kKunde, kKundenGruppe, cGeburtstag) VALUES (2, 1, '1972-03-15');
INSERT INTO tAdresse (kAdresse, kKunde, cVorname, cName, cAnrede, nTyp, cStrasse) VALUES (12, 2, 'Ayşe', 'Şahin', 'FRAU', 1, 'Gasse 2');
INSERT INTO tkontodaten (kKontoDaten, kKunde, cIBAN, cBIC) VALUES (32, 2, '', '');
INSERT INTO tKunde (kKunde, kKundenGruppe, cKundenNr, cGeburtstag) VALUES (3, 1, 'K3', 'unbekannt');
INSERT INTO tAdresse (kAdresse, kKunde, cFirma, cAnrede, nTyp, cTel, cMail) VALUES (13, 3, 'Čapek s.r.o.', 'Firma', 5, ' 030 5 ', 'info@capek.cz');
INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (4, 99);
INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (5, 1);
INSERT INTO tlieferant (kLieferant, cLiefNr, cFirma, cFirmenZusatz, cAnrede, cVorname, cNachname, cStrasse,
  cAdresszusatz, cPLZ, cOrt, cLand, cTelZentralle, cTelDurchwahl, cFax, cEMail, cWWW, nKreditorennr, cUstid,
  nZahlungsziel, nSkontoTage, fSkonto)
  VALUES (1, 'L-1', 'Łódź Sp. z o.o.', 'Werk 2', 'Herr', 'Piotr', 'Nowak', 'ul. Długa 1', 'Hof', '90-001', 'Łódź',
  'Polen', '+48 1', '+48 2', '+48 3', 'p@nowak.pl', 'nowak.pl', 70001, 'PL 123', 30, 10, 2.5);
INSERT INTO tansprechpartner (kAnsprechpartner, kLieferant, cTel, cMail) VALUES (21, 1, '+48 4', 'b@nowak.pl');
INSERT INTO tkontodaten (kKontoDaten, kLieferant, cIBAN, cBIC) VALUES (33, 1, 'PL61 1090', 'WBKPPLPP');
INSERT INTO tlieferant (kLieferant, cFirma, cAnrede, cTelDurchwahl) VALUES (2, 'Bäcker KG', 'Frau', '-47');
"""

SALUTATION = "Hallo [$Item.Recipients.Firstname] [$Item.Recipients.Lastname]"
REMARK = "Dieser Kontakt wurde aus der JTL Wawi importiert."
EMAIL, FAX, LETTER, PHONE, MOBILE = 0, 1, 2, 3, 4
NONE, INVOICE, SUPPLIER = 0, 3, 4


def link(kind, text, category=NONE, preferred=False):
    return {"Kind": kind, "Category": category, "Preferred": preferred, "Text": text}


def fields(*pairs):
    return [{"Name": n, "Value": v} for n, v in pairs]


def contact(group, user, contact_props, user_fields):
    return {"State": 4, "Kind": 8, "Priority": 2, "Flags": 1 | 1 << 11, "GroupRef": group,
            "Subject": "Kontakt ohne Namen", "Protocol": [{"UserRef": user, "Text": REMARK}],
            "Properties": {"Contact": dict(contact_props, Salutation=SALUTATION)}, "UserFields": user_fields}


def expected_contacts(group, user):
    return {
        ("Kunde", 1): contact(group, user, {
            "Title": "Dr.", "Firstname": "Jürgen", "Lastname": "Müller", "Callname": "ebay_jürgen",
            "Company": "Müller & Łukasz GmbH", "Birthday": "1972-03-15T00:00:00", "Url": "www.müller.de", "Sex": 1,
            "ComLinks": [
                link(LETTER, "Hauptstraße 5, 01067 Dresden, Deutschland", INVOICE, True),
                link(PHONE, "0351 1234", INVOICE, True), link(FAX, "0351 1235", INVOICE, True),
                link(EMAIL, "j@mueller.de", INVOICE, True),
                link(LETTER, "Lagerweg 1, Riesa, ", SUPPLIER), link(EMAIL, "lager@mueller.de", SUPPLIER),
                link(PHONE, "0351 9"), link(MOBILE, "0170 1")]},
            fields(("JTLContactGroup", "Händler"), ("JTLContactKey", "1"), ("Kontakttyp", "Kunde"),
                   ("Kundennummer", "K-0001"), ("Handelsregisternummer", "HRB1234"), ("Debitorennummer", "10001"),
                   ("USt-IdNr", "DE222333"), ("Belegabsender", "False"), ("Belegempfaenger", "True"),
                   ("IBAN", "DE1234567890"), ("BIC", "COBADEFFXXX"))),
        ("Kunde", 2): contact(group, user, {
            "Firstname": "Ayşe", "Lastname": "Şahin", "Birthday": "1972-03-15T00:00:00", "Sex": 2,
            "ComLinks": [link(LETTER, "Gasse 2, , ", INVOICE, True)]},
            fields(("JTLContactGroup", "Händler"), ("JTLContactKey", "2"), ("Kontakttyp", "Kunde"),
                   ("Kundennummer", ""), ("Handelsregisternummer", ""), ("Debitorennummer", "0"), ("USt-IdNr", ""),
                   ("Belegabsender", "False"), ("Belegempfaenger", "True"))),
        ("Kunde", 3): contact(group, user, {
            "Company": "Čapek s.r.o.",
            "ComLinks": [link(PHONE, "030 5", NONE, True), link(EMAIL, "info@capek.cz", NONE, True)]},
            fields(("JTLContactGroup", "Händler"), ("JTLContactKey", "3"), ("Kontakttyp", "Kunde"),
                   ("Kundennummer", "K3"), ("Handelsregisternummer", ""), ("Debitorennummer", "0"), ("USt-IdNr", ""),
                   ("Belegabsender", "False"), ("Belegempfaenger", "True"))),
        ("Lieferant", 1): contact(group, user, {
            "Firstname": "Piotr", "Lastname": "Nowak", "Company": "Łódź Sp. z o.o. Werk 2", "Url": "nowak.pl",
            "Sex": 1,
            "ComLinks": [link(LETTER, "ul. Długa 1 Hof, 90-001 Łódź, Polen", NONE, True),
                         link(PHONE, "+48 1", NONE, True), link(PHONE, "+48 2"), link(FAX, "+48 3", NONE, True),
                         link(EMAIL, "p@nowak.pl", NONE, True), link(PHONE, "+48 4"), link(EMAIL, "b@nowak.pl")]},
            fields(("JTLContactKey", "1"), ("Kontakttyp", "Lieferant"), ("Kundennummer", "L-1"),
                   ("Kreditorennummer", "70001"), ("USt-IdNr", "PL123"), ("Belegabsender", "True"),
                   ("Belegempfaenger", "False"), ("ZahlungTage", "30"), ("SkontoTage1", "10"), ("Skonto1", "2.5"),
                   ("IBAN", "PL611090"), ("BIC", "WBKPPLPP"))),
        ("Lieferant", 2): contact(group, user, {
            "Company": "Bäcker KG", "Sex": 2, "ComLinks": [link(PHONE, "-47", NONE, True)]},
            fields(("JTLContactKey", "2"), ("Kontakttyp", "Lieferant"), ("Kundennummer", ""),
                   ("Kreditorennummer", "0"), ("USt-IdNr", ""), ("Belegabsender", "True"),
                   ("Belegempfaenger", "False"), ("ZahlungTage", "0"), ("SkontoTage1", "0"), ("Skonto1", "0.0"))),
    }


def windows_1252(value):
    """What RPCP carries: text in Windows-1252, "?" for what it lacks."""
    if isinstance(value, dict):
        return {k: windows_1252(v) for k, v in value.items()}
    if isinstance(value, list):
        return [windows_1252(v) for v in value]
    if isinstance(value, str):
        return value.encode("cp1252", errors="replace").decode("cp1252")
    return value


# (name, protocol kind, TLS, compression)
TRANSPORTS = [
    ("RPCP", 0, False, False), ("RPCP compressed", 0, False, True), ("RPCP over TLS", 0, True, False),
    ("XML-RPC over HTTP", 1, False, False), ("XML-RPC over HTTPS compressed", 1, True, True),
    ("JSON-RPC over HTTP compressed", 2, False, True), ("JSON-RPC over HTTPS", 2, True, False),
]


class ImportTest(unittest.TestCase):
    def import_fixture(self, kind, tls, compression):
        world = World(kind=kind, tls=tls, compression=compression)
        self.addCleanup(world.close)
        world.selected_group = 7
        world.erp.init()
        world.erp.exec(FIXTURE)
        world.start()
        result = world.run()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn('customer 4: Cannot read customer id "4" from database.', result.stdout)
        self.assertIn('customer 5: Cannot read address data for customer id "5" from database.', result.stdout)
        self.assertIn("suppliers: 2 created, 0 updated, 0 recreated, 0 failed", result.stdout)
        self.assertIn("customers: 3 created, 0 updated, 0 recreated, 2 failed", result.stdout)
        return world

    def check_contacts(self, world, kind):
        stored = world.contacts()
        user = world.show()["users"][0]["ID"]
        expected = expected_contacts(7, user)
        if kind == 0:
            expected = windows_1252(expected)
        self.assertEqual(sorted(stored), sorted(expected))
        for key, item in expected.items():
            self.assertEqual(len(stored[key]), 1, key)
            self.assertEqual(normalize(stored[key][0]["item"]), normalize(item), key)

    def test_every_field_over_every_transport(self):
        for name, kind, tls, compression in TRANSPORTS:
            with self.subTest(name):
                world = self.import_fixture(kind, tls, compression)
                self.check_contacts(world, kind)
                calls = world.calls("RpcItems.New")
                self.assertEqual(len(calls), 5)
                self.assertEqual({c["transport"] for c in calls}, {("rpcps" if tls else "rpcp") if kind == 0 else
                                                                   ("https" if tls else "http")})
                for c in calls:
                    compressed = bool(c["meta"].get("compressed")) or c["meta"].get("content_encoding") == "deflate"
                    self.assertEqual(compressed, compression, c["meta"])
                defs = {d["Name"]: d for d in world.show()["user_fields"]}
                self.assertEqual(defs["JTLContactKey"].get("Description"),
                                 windows_1252("JTL Fremdschlüssel") if kind == 0 else "JTL Fremdschlüssel")
                self.assertEqual([defs[n]["Order"] for n in ("JTLSpacer", "JTLContactKey", "JTLContactGroup")],
                                 [1, 2, 3])


DVORAK = """
INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (1, 'Endkunden');
INSERT INTO tKunde (kKunde, kKundenGruppe, cKundenNr) VALUES (1, 1, 'K1');
INSERT INTO tAdresse (kAdresse, kKunde, cVorname, cName, nTyp, cOrt) VALUES (1, 1, 'Antonín', 'Dvořák', 1, 'Köln');
"""
TEXT_LOST = ('customer 1: Customer 1 was stored, but RPCP carries only Windows-1252: characters beyond it arrived '
             'as "?" in Properties.Contact.Lastname.')


class TextLostTest(unittest.TestCase):
    """Over RPCP a customer named "Dvořák" is stored as "Dvo?ák" and named once, with the field, when it is
    sent; over XML-RPC and JSON-RPC it arrives as it is and nothing is said."""

    def test_text_windows_1252_lacks_is_named_over_rpcp_only(self):
        for name, kind in (("RPCP", 0), ("XML-RPC", 1), ("JSON-RPC", 2)):
            with self.subTest(name):
                world = World(kind=kind)
                self.addCleanup(world.close)
                world.erp.init()
                world.erp.exec(DVORAK)
                world.start()
                result = world.run()
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, 0, output)
                self.assertIn("customers: 1 created, 0 updated, 0 recreated, 0 failed", result.stdout)
                stored = world.contacts()[("Kunde", 1)]
                self.assertEqual(len(stored), 1)
                contact = stored[0]["item"]["Properties"]["Contact"]
                self.assertEqual(contact["Lastname"], "Dvo?ák" if kind == 0 else "Dvořák")
                self.assertEqual(contact["Firstname"], "Antonín")
                if kind == 0:
                    self.assertEqual(result.stderr.count(TEXT_LOST), 1, output)
                    self.assertEqual(result.stdout.count("  text lost: " + TEXT_LOST[len("customer 1: "):]), 1, output)
                    self.assertNotIn(TEXT_LOST, result.stdout, "a warning, not a record that failed")
                else:
                    self.assertNotIn("RPCP carries only", output)

                # Nothing changed: nothing sent, nothing said.
                again = world.run()
                self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
                self.assertNotIn("RPCP carries only", again.stdout + again.stderr)

                # Changed, it is sent and named again; --json lists it.
                world.erp.exec("UPDATE tKunde SET cWWW = 'www.dvorak.cz' WHERE kKunde = 1;")
                changed = subprocess.run([CLI, "--once", "--json", "--settings", world.settings], capture_output=True,
                                         text=True, timeout=300, env=world.env)
                report = json.loads(changed.stdout)
                self.assertEqual(report["customers"]["updated"], 1, changed.stdout + changed.stderr)
                self.assertEqual(report["customers"]["text_lost"],
                                 [{"key": 1, "message": TEXT_LOST[len("customer 1: "):]}] if kind == 0 else [])
                self.assertEqual(report["outcome"], "finished")


if __name__ == "__main__":
    unittest.main()
