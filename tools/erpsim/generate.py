"""Demo data for the ERP tables: customers and suppliers as a real shop collects them, warts included.

The special cases come on a fixed cycle over the record index, so even a handful of records holds each of
them; names, streets and numbers are drawn from a seeded random generator, so a seed gives the same data.
"""

import random

GROUPS = [
    (1, "Endkunden", 0.0, 0),
    (2, "Händler", 5.0, 1),
    (3, "Großkunden (B2B)", 12.5, 1),
    (4, "Współpraca Polska", 3.0, 1),  # beyond Windows-1252
]
MISSING_GROUP = 99

FIRST_DE = ["Jürgen", "Björn", "Käthe", "Sören", "Günther", "Anna", "Lena", "Max", "Jörg", "Hans-Peter", "Ülkü",
            "Maria", "Renée", "Thomas", "Dörte", "Ute"]
LAST_DE = ["Müller", "Schäfer", "Größmann", "Weiß", "Köhler", "Schmidt", "Bäcker", "Hoffmann", "Jäger", "Fuß",
           "Öztürk", "Schulze", "Lüdenscheidt", "Krämer", "Meyer"]
# names whose letters Windows-1252 lacks (Polish, Czech, Turkish)
FIRST_WIDE = ["Łukasz", "Małgorzata", "Jiří", "Růžena", "Şükrü", "İsmail", "Grzegorz", "Ağan", "Přemysl", "Żaneta"]
LAST_WIDE = ["Wróbel", "Brzęczyszczykiewicz", "Dvořák", "Novotná", "Yılmaz", "Çelik", "Ağaoğlu", "Łęcka", "Šťastný",
             "Kowalczyk-Żuk"]
COMPANIES = ["Müller & Söhne GmbH", "Bäckerei Weiß", "Grünwald Logistik AG", "Ölmühle Fuß KG", "Café Schäfer",
             "Żuraw Sp. z o.o.", "Dvořák s.r.o.", "Yılmaz Tekstil A.Ş.", "Hoffmann IT-Service", "Jäger Sport e.K."]
STREETS = ["Hauptstraße", "Bahnhofstr.", "Am Mühlbach", "Königsallee", "Lindenweg", "ul. Świętokrzyska",
           "Václavské náměstí", "Schloßgasse", "Gartenstraße", "Işık Sokak"]
TOWNS = [("10115", "Berlin", "Deutschland"), ("80331", "München", "Deutschland"), ("50667", "Köln", "Deutschland"),
         ("1010", "Wien", "Österreich"), ("8001", "Zürich", "Schweiz"), ("00-001", "Warszawa", "Polska"),
         ("110 00", "Praha", "Česko"), ("34000", "İstanbul", "Türkiye"), ("20095", "Hamburg", "Deutschland")]
BANKS = [("Sparkasse Köln", "COLSDE33XXX"), ("Deutsche Bank", "DEUTDEFFXXX"), ("Volksbank Süd", "GENODEF1S01"),
         ("PKO Bank Polski", "BPKOPLPW")]

# birthdays as people type them; the sync reads the text with the local short date format
BIRTHDAYS = ["15.03.1972", "1972-03-15", "3.7.85", "", None, "31.02.1980", " 01.01.1990 \r\n", "unbekannt",
             "24.12.1964"]
SALUTATIONS = ["Herr", "Frau", "Firma", "HERR Dr.", "FRAU", "Herr und Frau", "", None, "Frau Prof."]
ADDRESS_COUNTS = [1, 2, 0, 3, 1, 1, 2, 1]


def _maybe(rng, value, p_null=0.1, p_empty=0.1):
    x = rng.random()
    if x < p_null:
        return None
    if x < p_null + p_empty:
        return ""
    return value


def _phone(rng):
    return "+49 %d %d" % (rng.randint(30, 9999), rng.randint(100000, 9999999))


def _iban(rng):
    return "DE%02d %04d %04d %04d %04d %02d" % (rng.randint(10, 99), rng.randint(0, 9999), rng.randint(0, 9999),
                                                rng.randint(0, 9999), rng.randint(0, 9999), rng.randint(0, 99))


def _next_key(conn, table, column):
    return (conn.execute("SELECT COALESCE(MAX(%s), 0) FROM %s" % (column, table)).fetchone()[0] or 0) + 1


def _insert(conn, table, row):
    cols = list(row)
    conn.execute("INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(cols), ", ".join("?" * len(cols))),
                 [row[c] for c in cols])


def _person(rng, i):
    if i % 5 == 3:
        return rng.choice(FIRST_WIDE), rng.choice(LAST_WIDE)
    return rng.choice(FIRST_DE), rng.choice(LAST_DE)


def generate(conn, customers, suppliers, seed=1):
    """Adds groups (if missing), customers and suppliers; returns counts of what was written."""
    rng = random.Random(seed)
    summary = {"customers": 0, "suppliers": 0, "addresses": 0, "contacts": 0, "bank_rows": 0}
    conn.execute("BEGIN")
    try:
        for gid, name, rabatt, netto in GROUPS:
            if not conn.execute("SELECT 1 FROM tKundenGruppe WHERE kKundenGruppe=?", (gid,)).fetchone():
                _insert(conn, "tKundenGruppe", {"kKundenGruppe": gid, "cName": name, "fRabatt": rabatt,
                                                 "nNettoPreise": netto})
        k_kunde = _next_key(conn, "tKunde", "kKunde")
        k_adr = _next_key(conn, "tAdresse", "kAdresse")
        k_ap = _next_key(conn, "tansprechpartner", "kAnsprechpartner")
        k_bank = _next_key(conn, "tkontodaten", "kKontoDaten")
        for i in range(customers):
            key = k_kunde + i
            first, last = _person(rng, i)
            group = MISSING_GROUP if i % 17 == 5 else GROUPS[i % len(GROUPS)][0]
            _insert(conn, "tKunde", {
                "kKunde": key, "kKundenGruppe": group, "cKundenNr": "K%06d" % key,
                "dErstellt": "20%02d-%02d-%02d 10:%02d:00" % (rng.randint(10, 24), rng.randint(1, 12),
                                                               rng.randint(1, 28), rng.randint(0, 59)),
                "cSperre": "N", "kZahlungsart": rng.choice([1, 2, None]),
                "nZahlungsziel": _maybe(rng, rng.choice([7, 14, 30]), 0.2, 0),
                "fRabatt": rng.choice([0, 2.5, 5, None]), "cNewsletter": rng.choice(["Y", "N", ""]),
                "cGeburtstag": BIRTHDAYS[i % len(BIRTHDAYS)],
                "cEbayName": _maybe(rng, "%s_%s%d" % (first.lower(), last.lower(), rng.randint(1, 99))),
                "cWWW": _maybe(rng, "https://www.example-%d.de" % key, 0.3, 0.2),
                "cHRNr": [None, "", "HRB 12345", " HRA 987\r\n 65 ", "HRB\n4711"][i % 5],
                "nDebitorennr": None if i % 6 == 4 else 10000 + key,
                "cHerkunft": rng.choice(["Shop", "eBay", "Telefon", None]),
                "fKreditlimit": rng.choice([0.0, 1500.0, 2500.75, None]),
                "nMahnstopp": rng.choice([0, 1]), "nMahnrhythmus": rng.choice([7, 14, 300]),
                "nIstReseller": rng.choice([0, 1, None]),
            })
            summary["customers"] += 1
            for a in range(ADDRESS_COUNTS[i % len(ADDRESS_COUNTS)]):
                plz, town, country = rng.choice(TOWNS)
                bare = i % 7 == 6 and a == 0  # a street and nothing else
                afirst, alast = (first, last) if a == 0 else _person(rng, i + a)
                _insert(conn, "tAdresse", {
                    "kAdresse": k_adr, "kKunde": key, "cFirma": _maybe(rng, rng.choice(COMPANIES), 0.2, 0.3),
                    "cZusatz": _maybe(rng, "Abteilung Einkauf", 0.4, 0.3),
                    "cTitel": _maybe(rng, rng.choice(["Dr.", "Prof.", "Dipl.-Ing."]), 0.4, 0.3),
                    "cAnrede": SALUTATIONS[(i + a) % len(SALUTATIONS)],
                    "cVorname": afirst, "cName": alast,
                    "cStrasse": ("  %s %d " % (rng.choice(STREETS), rng.randint(1, 120))) if a != 2 else "",
                    "cPLZ": "" if bare else plz, "cOrt": "" if bare else town, "cLand": "" if bare else country,
                    "cISO": "DE", "cTel": _maybe(rng, _phone(rng)), "cFax": _maybe(rng, _phone(rng), 0.4, 0.3),
                    "cMobil": _maybe(rng, _phone(rng), 0.3, 0.2),
                    "cMail": _maybe(rng, "%s.%s@example.de" % (afirst.lower(), alast.lower()), 0.1, 0.1),
                    "cUSTID": _maybe(rng, "DE %09d" % rng.randint(0, 999999999), 0.3, 0.3),
                    "nTyp": [1, 0, 2][a % 3], "nStandard": 1 if a == 0 else 0,
                })
                k_adr += 1
                summary["addresses"] += 1
            for _ in range([0, 1, 2][i % 3]):
                pfirst, plast = _person(rng, i + 1)
                _insert(conn, "tansprechpartner", {
                    "kAnsprechpartner": k_ap, "kKunde": key, "cAnrede": rng.choice(["Herr", "Frau"]),
                    "cVorname": pfirst, "cName": plast, "cAbteilung": _maybe(rng, "Buchhaltung"),
                    "cTel": _maybe(rng, _phone(rng)), "cFax": _maybe(rng, _phone(rng), 0.5, 0.2),
                    "cMobil": _maybe(rng, _phone(rng)), "cMail": _maybe(rng, "%s@example.com" % plast.lower()),
                })
                k_ap += 1
                summary["contacts"] += 1
            for b in range([1, 0, 2, 1][i % 4]):
                bank, bic = rng.choice(BANKS)
                empty = i % 8 == 7 and b == 0
                _insert(conn, "tkontodaten", {
                    "kKontoDaten": k_bank, "kKunde": key, "cBankName": bank, "cInhaber": "%s %s" % (first, last),
                    "cIBAN": "" if empty else _iban(rng), "cBIC": "" if empty else bic, "nStandard": 1 if b == 0 else 0,
                })
                k_bank += 1
                summary["bank_rows"] += 1

        k_lief = _next_key(conn, "tlieferant", "kLieferant")
        for i in range(suppliers):
            key = k_lief + i
            first, last = _person(rng, i)
            plz, town, country = rng.choice(TOWNS)
            bare = i % 4 == 3  # street and addition only
            phones = [("+49 30 1234%03d" % key, "-%d" % rng.randint(10, 99)), ("", "+49 89 555%03d" % key),
                      (None, None), (" +49 40 777%03d " % key, "")][i % 4]
            _insert(conn, "tlieferant", {
                "kLieferant": key, "cLiefNr": "L%05d" % key, "cFirma": rng.choice(COMPANIES),
                "cFirmenZusatz": _maybe(rng, "Niederlassung Süd", 0.3, 0.3),
                "cAnrede": SALUTATIONS[i % len(SALUTATIONS)], "cVorname": first, "cNachname": last,
                "cStrasse": "%s %d" % (rng.choice(STREETS), rng.randint(1, 99)),
                "cAdresszusatz": "Hinterhaus" if bare else _maybe(rng, "Tor 3", 0.3, 0.3),
                "cPLZ": "" if bare else plz, "cOrt": "" if bare else town, "cLand": "" if bare else country,
                "cTelZentralle": phones[0], "cTelDurchwahl": phones[1],
                "cFax": _maybe(rng, _phone(rng)), "cEMail": _maybe(rng, "info@lieferant-%d.de" % key),
                "cWWW": _maybe(rng, "www.lieferant-%d.de" % key), "cKundenNr": _maybe(rng, "KD-%d" % rng.randint(1, 999)),
                "nKreditorennr": None if i % 5 == 2 else 70000 + key,
                "cUstid": _maybe(rng, "DE %09d" % rng.randint(0, 999999999)),
                "nZahlungsziel": [30, None, 14, 0][i % 4], "nSkontoTage": [10, 0, None, 14][i % 4],
                "fSkonto": [2.0, None, 0.0, 3.0, 2.5, 0.75][i % 6],
                "fMindestbestellwert": rng.choice([0, 50, 99.99, None]),
                "dErstellt": "2019-0%d-1%d 08:00:00" % (rng.randint(1, 9), rng.randint(0, 9)),
                "cAktiv": "Y", "nIstHersteller": rng.choice([0, 1]),
            })
            summary["suppliers"] += 1
            for _ in range([1, 0, 2][i % 3]):
                pfirst, plast = _person(rng, i + 2)
                _insert(conn, "tansprechpartner", {
                    "kAnsprechpartner": k_ap, "kLieferant": key, "cAnrede": "Frau", "cVorname": pfirst,
                    "cName": plast, "cTel": _maybe(rng, _phone(rng)), "cFax": _maybe(rng, _phone(rng)),
                    "cMobil": _maybe(rng, _phone(rng)), "cMail": _maybe(rng, "%s@lieferant.de" % plast.lower()),
                })
                k_ap += 1
                summary["contacts"] += 1
            if i % 3 != 1:
                bank, bic = rng.choice(BANKS)
                _insert(conn, "tkontodaten", {
                    "kKontoDaten": k_bank, "kLieferant": key, "cBankName": bank, "cInhaber": first + " " + last,
                    "cIBAN": _iban(rng), "cBIC": bic, "nStandard": 1,
                })
                k_bank += 1
                summary["bank_rows"] += 1
        conn.execute("COMMIT")
    except BaseException:
        conn.execute("ROLLBACK")
        raise
    return summary
