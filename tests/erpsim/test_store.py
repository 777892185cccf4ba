"""The store behind erpsim: row-version triggers and the generated demo data (no network)."""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ERPSIM = os.path.join(HERE, "..", "..", "tools", "erpsim")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

from erpsim import store  # noqa: E402


def erpsim(*args):
    proc = subprocess.run([sys.executable, ERPSIM] + list(args), capture_output=True, text=True, timeout=120)
    if proc.returncode != 0:
        raise AssertionError("erpsim %s failed: %s" % (args[0], proc.stderr))
    return proc.stdout


class TempDb(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="erpsim-test-")
        self.db = os.path.join(self.folder, "erp.sqlite")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def rows(self, sql, params=()):
        conn = sqlite3.connect(self.db)
        try:
            return conn.execute(sql, params).fetchall()
        finally:
            conn.close()


class RowVersionTriggers(TempDb):
    def setUp(self):
        super().setUp()
        erpsim("init", "--db", self.db)

    def counter(self):
        return self.rows("SELECT value FROM erpsim_rowversion")[0][0]

    def test_insert_and_update_stamp_the_next_value_database_wide(self):
        start = self.counter()
        erpsim("exec", "--db", self.db,
               "INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (1, 'Endkunden');"
               "INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (10, 1), (11, 1);"
               "INSERT INTO tlieferant (kLieferant, cFirma) VALUES (10, 'Müller GmbH');")
        rv = dict(self.rows("SELECT kKunde, bRowversion FROM tKunde"))
        group_rv = self.rows("SELECT bRowversion FROM tKundenGruppe")[0][0]
        supplier_rv = self.rows("SELECT bRowversion FROM tlieferant")[0][0]
        # one counter for all tables, each row its own value, in statement order
        self.assertEqual([group_rv, rv[10], rv[11], supplier_rv], list(range(start + 1, start + 5)))
        self.assertEqual(self.counter(), start + 4)

        erpsim("exec", "--db", self.db, "UPDATE tKunde SET cWWW = 'www.example.de' WHERE kKunde = 10")
        after = dict(self.rows("SELECT kKunde, bRowversion FROM tKunde"))
        self.assertEqual(after[10], start + 5)
        self.assertEqual(after[11], rv[11], "an untouched row keeps its row version")

        # an update touching no row hands out nothing
        erpsim("exec", "--db", self.db, "UPDATE tKunde SET cWWW = 'x' WHERE kKunde = 999")
        self.assertEqual(self.counter(), start + 5)

    def test_row_versions_beyond_32_bits_and_tables_made_by_tests(self):
        erpsim("exec", "--db", self.db,
               "UPDATE erpsim_rowversion SET value = 4294967296;"
               "CREATE TABLE tTyped (k int PRIMARY KEY, v nvarchar(20), rv timestamp);"
               "INSERT INTO tTyped (k, v) VALUES (1, 'a'), (2, 'b');"
               "UPDATE tTyped SET v = 'c' WHERE k = 1;")
        self.assertEqual(self.rows("SELECT k, rv FROM tTyped ORDER BY k"),
                         [(1, 4294967299), (2, 4294967298)])

    def test_min_active_rowversion_stays_below_open_transactions(self):
        def min_active():
            conn = store.open_store(self.db)
            try:
                return conn.execute("SELECT MIN_ACTIVE_ROWVERSION()").fetchone()[0]
            finally:
                conn.close()

        erpsim("exec", "--db", self.db, "INSERT INTO tKunde (kKunde) VALUES (1)")
        self.assertEqual(min_active(), self.counter() + 1)
        erpsim("exec", "--db", self.db, "INSERT INTO erpsim_open_transaction VALUES (%d);"
                                        "INSERT INTO tKunde (kKunde) VALUES (2)" % (self.counter() + 1))
        self.assertEqual(min_active(), self.counter())  # the open one holds the version before customer 2's
        erpsim("exec", "--db", self.db, "DELETE FROM erpsim_open_transaction")
        self.assertEqual(min_active(), self.counter() + 1)

    def test_init_keeps_existing_data(self):
        erpsim("exec", "--db", self.db, "INSERT INTO tKunde (kKunde) VALUES (1)")
        erpsim("init", "--db", self.db)
        self.assertEqual(self.rows("SELECT COUNT(*) FROM tKunde"), [(1,)])

    def test_exec_reports_sqlite_errors(self):
        proc = subprocess.run([sys.executable, ERPSIM, "exec", "--db", self.db, "SELECT nope FROM tKunde"],
                              capture_output=True, text=True, timeout=60)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("no such column", proc.stderr)


def cp1252_ok(text):
    try:
        text.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


class GeneratedData(TempDb):
    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.mkdtemp(prefix="erpsim-gen-")
        cls.shared_db = os.path.join(cls.shared, "erp.sqlite")
        erpsim("generate", "--db", cls.shared_db, "--customers", "40", "--suppliers", "8", "--seed", "7")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, ignore_errors=True)

    def setUp(self):
        self.db = self.shared_db

    def tearDown(self):
        pass

    def test_counts_and_keys(self):
        self.assertEqual(self.rows("SELECT COUNT(*) FROM tKunde"), [(40,)])
        self.assertEqual(self.rows("SELECT COUNT(*) FROM tlieferant"), [(8,)])
        # customers and suppliers share key numbers without being related
        self.assertTrue(self.rows("SELECT 1 FROM tKunde k JOIN tlieferant l ON l.kLieferant = k.kKunde"))
        # every row carries a distinct row version
        total = sum(self.rows("SELECT COUNT(*) FROM %s" % t)[0][0] for t in
                    ("tKunde", "tKundenGruppe", "tAdresse", "tansprechpartner", "tkontodaten", "tlieferant"))
        distinct = self.rows("SELECT COUNT(DISTINCT v) FROM (SELECT bRowversion v FROM tKunde UNION ALL "
                             "SELECT bRowversion FROM tKundenGruppe UNION ALL SELECT bRowversion FROM tAdresse "
                             "UNION ALL SELECT bRowversion FROM tansprechpartner UNION ALL "
                             "SELECT bRowversion FROM tkontodaten UNION ALL SELECT bRowversion FROM tlieferant)")
        self.assertEqual(distinct, [(total,)])

    def test_names_with_umlauts_and_beyond_windows_1252(self):
        names = [r[0] for r in self.rows("SELECT cName FROM tAdresse UNION ALL SELECT cVorname FROM tAdresse "
                                         "UNION ALL SELECT cNachname FROM tlieferant") if r[0]]
        self.assertTrue(any(set(n) & set("äöüÄÖÜß") for n in names))
        wide = [n for n in names if not cp1252_ok(n)]
        self.assertTrue(wide, "some names need characters that Windows-1252 lacks")
        self.assertTrue(any(set(n) & set("łŁżŻęą") for n in wide), "Polish")
        self.assertTrue(any(set(n) & set("řŘůčšť") for n in wide), "Czech")
        self.assertTrue(any(set(n) & set("şŞğıİ") for n in wide), "Turkish")

    def test_address_contact_and_bank_shapes(self):
        per_customer = dict(self.rows("SELECT k.kKunde, COUNT(a.kAdresse) FROM tKunde k "
                                      "LEFT JOIN tAdresse a ON a.kKunde = k.kKunde GROUP BY k.kKunde"))
        self.assertEqual(set(per_customer.values()), {0, 1, 2, 3})
        self.assertTrue(self.rows("SELECT 1 FROM tansprechpartner WHERE kKunde IS NOT NULL"))
        self.assertTrue(self.rows("SELECT 1 FROM tansprechpartner WHERE kLieferant IS NOT NULL"))
        self.assertTrue(self.rows("SELECT 1 FROM tkontodaten WHERE kKunde IS NOT NULL AND cIBAN = '' AND cBIC = ''"))
        self.assertTrue(self.rows("SELECT kKunde FROM tkontodaten WHERE kKunde IS NOT NULL GROUP BY kKunde "
                                  "HAVING COUNT(*) > 1"))
        # a street with nothing else after it
        self.assertTrue(self.rows("SELECT 1 FROM tAdresse WHERE TRIM(cStrasse) <> '' AND cPLZ = '' AND cOrt = '' "
                                  "AND cLand = ''"))
        self.assertEqual({r[0] for r in self.rows("SELECT nTyp FROM tAdresse")}, {0, 1, 2})

    def test_empty_and_null_columns(self):
        for table, column in [("tKunde", "cWWW"), ("tKunde", "cHRNr"), ("tAdresse", "cFirma"),
                              ("tAdresse", "cMail"), ("tlieferant", "cTelZentralle")]:
            values = {r[0] for r in self.rows("SELECT %s FROM %s" % (column, table))}
            self.assertIn(None, values, "%s.%s has NULLs" % (table, column))
            self.assertIn("", values, "%s.%s has empty texts" % (table, column))
        self.assertTrue(self.rows("SELECT 1 FROM tKunde WHERE nDebitorennr IS NULL"))
        self.assertTrue(self.rows("SELECT 1 FROM tlieferant WHERE fSkonto IS NULL"))
        self.assertTrue(self.rows("SELECT 1 FROM tlieferant WHERE nZahlungsziel IS NULL"))

    def test_birthdays_in_several_forms(self):
        values = [r[0] for r in self.rows("SELECT cGeburtstag FROM tKunde")]
        self.assertIn(None, values)
        self.assertIn("", values)
        self.assertTrue(any(v and len(v) == 10 and v[2] == "." for v in values), "dd.mm.yyyy")
        self.assertTrue(any(v and v[4:5] == "-" for v in values), "ISO")
        self.assertIn("31.02.1980", values)  # not a date
        self.assertTrue(any(v and v != v.strip() and "\r\n" in v for v in values), "blanks and line breaks")

    def test_customers_whose_group_row_is_missing(self):
        missing = self.rows("SELECT COUNT(*) FROM tKunde k LEFT JOIN tKundenGruppe g "
                            "ON g.kKundenGruppe = k.kKundenGruppe WHERE g.kKundenGruppe IS NULL")[0][0]
        self.assertGreaterEqual(missing, 1)
        self.assertLess(missing, 40 // 4)

    def test_supplier_phone_and_discount_cases(self):
        rows = self.rows("SELECT cTelZentralle, cTelDurchwahl, fSkonto FROM tlieferant")
        self.assertTrue(any(c and c.strip() and d and d.strip() for c, d, _ in rows), "both numbers")
        self.assertTrue(any(not (c or "").strip() and d for c, d, _ in rows), "direct number only")
        self.assertTrue({0.0, 3.0, 2.5} <= {f for _, _, f in rows})

    def test_same_seed_same_data_and_generate_appends(self):
        other = os.path.join(self.shared, "again.sqlite")
        erpsim("generate", "--db", other, "--customers", "40", "--suppliers", "8", "--seed", "7")
        query = "SELECT kKunde, cKundenNr, cGeburtstag, cEbayName, bRowversion FROM tKunde ORDER BY kKunde"
        self.assertEqual(self.rows(query), sqlite3.connect(other).execute(query).fetchall())
        erpsim("generate", "--db", other, "--customers", "3", "--suppliers", "0")
        conn = sqlite3.connect(other)
        self.assertEqual(conn.execute("SELECT COUNT(*), MAX(kKunde) FROM tKunde").fetchone(), (43, 43))
        conn.close()


if __name__ == "__main__":
    unittest.main()
