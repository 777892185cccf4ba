"""erpsim against real SQL Server clients: FreeTDS's tsql, unixODBC's isql, and ODBC calls through the FreeTDS driver."""

import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

from erpsim.testing import running_erpsim  # noqa: E402
import odbc_client  # noqa: E402

TSQL = shutil.which("tsql")
ISQL = shutil.which("isql")


def tsql(erp, script, password=None, database=None):
    """Runs a tsql script (statements each followed by "go"); returns stdout + stderr."""
    proc = subprocess.run([TSQL, "-H", "127.0.0.1", "-p", str(erp.port), "-U", erp.user,
                           "-P", erp.password if password is None else password,
                           "-D", erp.database if database is None else database],
                          input=script, capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, LC_ALL="C.UTF-8"))
    return proc.stdout + proc.stderr


@unittest.skipUnless(TSQL, "FreeTDS tsql (freetds-bin) is not installed")
class TsqlClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ctx = running_erpsim(customers=6, suppliers=2)
        cls.erp = cls.ctx.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.ctx.__exit__(None, None, None)

    def test_login_and_queries(self):
        out = tsql(self.erp, 'SELECT kKunde, cKundenNr FROM "dbo"."tKunde" WHERE kKunde <= 3 ORDER BY kKunde\ngo\n'
                             "SELECT TOP 1 cName FROM [dbo].[tKundenGruppe] WHERE kKundenGruppe = 3\ngo\n")
        self.assertIn("1\tK000001", out)
        self.assertIn("3\tK000003", out)
        self.assertIn("(3 rows affected)", out)
        self.assertIn("Großkunden (B2B)", out)
        self.assertNotIn("Msg ", out)

    def test_errors_as_sql_server_sends_them(self):
        out = tsql(self.erp, "SELECT * FROM dbo.tNirgends\ngo\nSELECT cNirgends FROM tKunde\ngo\n"
                             "SELECT FROM WHERE\ngo\nSELECT kKunde FROM tKunde LIMIT 1\ngo\n")
        self.assertIn("Msg 208", out)
        self.assertIn("Invalid object name 'dbo.tNirgends'.", out)
        self.assertIn("Msg 207", out)
        self.assertIn("Invalid column name 'cNirgends'.", out)
        self.assertEqual(out.count("Msg 102"), 2, out)

    def test_login_failures(self):
        out = tsql(self.erp, "SELECT 1\ngo\n", password="wrong")
        self.assertIn("Msg 18456", out)
        self.assertIn("Login failed for user 'sa'.", out)
        out = tsql(self.erp, "SELECT 1\ngo\n", database="nichtda")
        self.assertIn("Msg 4060", out)
        self.assertIn('Cannot open database "nichtda"', out)


@unittest.skipUnless(odbc_client.available(), "unixODBC or the FreeTDS ODBC driver (tdsodbc) is missing")
class OdbcClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ctx = running_erpsim(customers=12, suppliers=3)
        cls.erp = cls.ctx.__enter__()
        cls.erp.exec(
            "CREATE TABLE tTypen (k int PRIMARY KEY, i int, b bigint, s smallint, t tinyint, f bit, d float, "
            "m decimal(18,4), dt datetime, v varchar(40), n nvarchar(40), bin binary(8), rv timestamp);"
            "INSERT INTO tTypen (k, i, b, s, t, f, d, m, dt, v, n, bin) VALUES "
            "(1, -2147483648, 9007199254740993, -32768, 255, 1, 2.5, 1234.5678, '2024-02-29 13:14:15.123', "
            "'Grüße aus Köln', 'Łukasz Wróbel, Şükrü, Jiří', X'0102030405060708'),"
            "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            "(3, 0, 0, 0, 0, 0, 0.0, -0.5, '1900-01-01 00:00:00', '', '', X'0000000000000000');")

    @classmethod
    def tearDownClass(cls):
        cls.ctx.__exit__(None, None, None)

    def connect(self, **kw):
        cs = odbc_client.connection_string(self.erp.port, kw.get("user", self.erp.user),
                                           kw.get("password", self.erp.password),
                                           kw.get("database", self.erp.database))
        return odbc_client.Connection(cs, login_timeout=10)

    def test_every_type_and_null(self):
        with self.connect() as c:
            for prepare in (False, True):
                names, types, rows = c.query("SELECT * FROM dbo.tTypen ORDER BY k", prepare=prepare)
                self.assertEqual(names, ["k", "i", "b", "s", "t", "f", "d", "m", "dt", "v", "n", "bin", "rv"])
                S = odbc_client
                # as FreeTDS reports them: float as SQL_DOUBLE, decimal as SQL_NUMERIC
                self.assertEqual(types, [S.SQL_INTEGER, S.SQL_INTEGER, S.SQL_BIGINT, S.SQL_SMALLINT, S.SQL_TINYINT,
                                         S.SQL_BIT, S.SQL_DOUBLE, S.SQL_NUMERIC, S.SQL_TYPE_TIMESTAMP, S.SQL_VARCHAR,
                                         S.SQL_WVARCHAR, S.SQL_BINARY, S.SQL_BINARY])
                full, empty, zero = rows
                self.assertEqual(full[:8], (1, -2147483648, 9007199254740993, -32768, 255, 1, 2.5, "1234.5678"))
                self.assertEqual(full[8], "2024-02-29 13:14:15.123")
                self.assertEqual(full[9], "Grüße aus Köln")  # varchar travels as Windows-1252
                self.assertEqual(full[10], "Łukasz Wróbel, Şükrü, Jiří")
                self.assertEqual(full[11], bytes(range(1, 9)))
                self.assertEqual(len(full[12]), 8)
                self.assertEqual(empty[1:12], (None,) * 11)
                self.assertEqual(zero[1:12], (0, 0, 0, 0, 0, 0.0, "-0.5000", "1900-01-01 00:00:00.000", "", "",
                                              bytes(8)))

    def test_long_and_fixed_length_types(self):
        self.erp.exec("CREATE TABLE tLang (k int, t nvarchar(max), b varbinary(max), v varchar(max), d date, "
                      "c char(3), nc nchar(2), mo money);"
                      "INSERT INTO tLang VALUES (1, 'Łódź' || hex(zeroblob(3000)), zeroblob(9000), 'Köln', "
                      "'2024-05-06', 'ab', 'ä', 12.3456), (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
        with self.connect() as c:
            _, _, (full, empty) = c.query("SELECT * FROM tLang ORDER BY k")
        self.assertEqual(full[1], "Łódź" + "0" * 6000)  # sent in chunks (PLP)
        self.assertEqual(full[2], bytes(9000))
        self.assertEqual(full[3:], ("Köln", "2024-05-06", "ab ", "ä ", "12.3456"))
        self.assertEqual(empty[1:], (None,) * 7)

    def test_varchar_loses_what_windows_1252_lacks(self):
        self.erp.exec("UPDATE tTypen SET v = 'Łódź' WHERE k = 3")
        with self.connect() as c:
            _, _, rows = c.query("SELECT v FROM tTypen WHERE k = 3")
        self.assertEqual(rows, [("?ód?",)])

    def test_row_version_bytes_and_64_bit_watermark(self):
        # push the counter past 2^32 and change two customers
        self.erp.exec("UPDATE erpsim_rowversion SET value = 4294967295;"
                      "UPDATE tKunde SET cWWW = 'https://neu.example' WHERE kKunde IN (2, 5);")
        key_query = ('SELECT kKunde FROM "dbo"."tKunde" WHERE bRowversion > ? ORDER BY bRowversion '
                     'OFFSET 0 ROWS FETCH NEXT ? ROWS ONLY;')
        with self.connect() as c:
            _, _, rows = c.query('SELECT kKunde, bRowversion, CAST(bRowversion AS BIGINT) FROM "dbo"."tKunde" '
                                 'WHERE kKunde IN (2, 5) ORDER BY kKunde')
            self.assertEqual(rows, [(2, (2 ** 32).to_bytes(8, "big"), 2 ** 32),
                                    (5, (2 ** 32 + 1).to_bytes(8, "big"), 2 ** 32 + 1)])
            cases = [  # watermark, block size, expected keys
                (2 ** 31 - 1, 128, [2, 5]),
                (2 ** 32 - 1, 128, [2, 5]),
                (2 ** 32, 128, [5]),
                (2 ** 32 + 1, 128, []),
                (0, 3, [1, 3, 4]),
            ]
            for prepare in (False, True):
                for watermark, block, expected in cases:
                    _, _, rows = c.query(key_query, [("bigint", watermark), ("int", block)], prepare=prepare)
                    self.assertEqual([r[0] for r in rows], expected, (watermark, block, prepare))
            # one prepared statement executed again and again (sp_prepexec, then sp_execute)
            results = c.query_prepared(key_query, [[("bigint", w), ("int", b)] for w, b, _ in cases])
            self.assertEqual([[r[0] for r in rows] for rows in results], [e for _, _, e in cases])
            _, _, rows = c.query("SELECT MIN_ACTIVE_ROWVERSION(), CAST(MIN_ACTIVE_ROWVERSION() AS BIGINT), "
                                 "CAST(@@DBTS AS BIGINT)")
            self.assertEqual(rows, [((2 ** 32 + 2).to_bytes(8, "big"), 2 ** 32 + 2, 2 ** 32 + 1)])

    def test_the_statement_shapes_of_the_sync(self):
        with self.connect() as c:
            _, _, rows = c.query('SELECT * FROM "dbo"."tKunde" JOIN "dbo"."tKundenGruppe" ON '
                                 '"dbo"."tKunde"."kKundenGruppe" = "dbo"."tKundenGruppe"."kKundenGruppe" '
                                 'WHERE kKunde=?;', [("int", 2)])
            self.assertEqual(len(rows), 1)
            # customer 6 is one whose group row is missing
            _, _, rows = c.query('SELECT * FROM "dbo"."tKunde" JOIN "dbo"."tKundenGruppe" ON '
                                 '"dbo"."tKunde"."kKundenGruppe" = "dbo"."tKundenGruppe"."kKundenGruppe" '
                                 'WHERE kKunde=?;', [("int", 6)])
            self.assertEqual(rows, [])
            names, _, rows = c.query('SELECT * FROM "dbo"."tAdresse" WHERE kKunde=? ORDER BY kAdresse;',
                                     [("int", 4)])
            self.assertEqual(len(rows), 3)
            self.assertEqual([r[0] for r in rows], sorted(r[0] for r in rows))
            _, _, rows = c.query('SELECT * FROM "dbo"."tlieferant" WHERE kLieferant=?;', [("int", 1)])
            self.assertEqual(len(rows), 1)
            for table, column in [("tansprechpartner", "kAnsprechpartner"), ("tkontodaten", "kKontoDaten")]:
                for owner in ("kKunde", "kLieferant"):
                    c.query('SELECT * FROM "dbo"."%s" WHERE %s=:ID ORDER BY %s;'.replace(":ID", "?")
                            % (table, owner, column), [("int", 3)])
        log = self.erp.statements()
        executed = [e for e in log if e.get("proc") == "sp_executesql"]
        self.assertTrue(any(e["sql"].startswith('SELECT * FROM "dbo"."tAdresse"') and e["params"] == {"@P1": 4}
                            for e in executed), log)

    def test_text_and_binary_parameters(self):
        with self.connect() as c:
            _, _, rows = c.query("SELECT COUNT(*) FROM tTypen WHERE n = ? OR bin = ?",
                                 [("nvarchar", "Łukasz Wróbel, Şükrü, Jiří"), ("varbinary", bytes(8))])
            self.assertEqual(rows, [(2,)])
            _, _, rows = c.query("SELECT ?, ?", [("nvarchar", None), ("nvarchar", "ä;'--")])
            self.assertEqual(rows, [(None, "ä;'--")])

    def test_errors_reach_the_client_with_their_numbers(self):
        cases = [
            ("SELECT * FROM dbo.tGibtEsNicht", 208),
            ("SELECT cGibtEsNicht FROM tKunde", 207),
            ("SELECT * FROM tKunde WHERE", 102),
            ("SELECT kKunde FROM tKunde ORDER BY kKunde LIMIT 3", 102),
            ("SELECT kKunde FROM tKunde WHERE kKunde = @nirgends", 137),
        ]
        with self.connect() as c:
            for sql, number in cases:
                for params in ([], [("int", 1)]):
                    with self.assertRaises(odbc_client.OdbcError) as ctx:
                        c.query(sql + (" AND 1 = ?" if params and "WHERE kKunde =" in sql else ""), params)
                    self.assertIn(number, ctx.exception.native_errors, (sql, params, str(ctx.exception)))
            # the connection serves on after errors
            self.assertEqual(c.query("SELECT 42")[2], [(42,)])

    def test_session_statements_that_drivers_send(self):
        with self.connect() as c:
            for sql in ["set textsize 65536 ", "SET TEXTSIZE 4096 select @@spid spid", "USE [eazybusiness]",
                        "SET ANSI_NULLS ON SET QUOTED_IDENTIFIER ON;SET ANSI_WARNINGS ON",
                        "SET TRANSACTION ISOLATION LEVEL READ COMMITTED", "SET IMPLICIT_TRANSACTIONS OFF",
                        "SELECT @@VERSION, @@TRANCOUNT, DB_NAME()"]:
                c.query(sql)
            names, _, rows = c.query("SET TEXTSIZE 4096 select @@spid spid")
            self.assertEqual(names, ["spid"])
            self.assertGreaterEqual(rows[0][0], 51)
            with self.assertRaises(odbc_client.OdbcError) as ctx:
                c.query("USE [anderedb]")
            self.assertIn(911, ctx.exception.native_errors)

    def test_login_failures(self):
        for kw, number in [({"password": "falsch"}, 18456), ({"user": "niemand"}, 18456),
                           ({"database": "nichtda"}, 4060)]:
            with self.assertRaises(odbc_client.OdbcError) as ctx:
                self.connect(**kw)
            self.assertIn(number, ctx.exception.native_errors, str(ctx.exception))
        self.assertNotIn(self.erp.password, str(ctx.exception))

    def test_a_changed_password_refuses_new_logins_only(self):
        with self.connect() as c:
            self.erp.ctl("password", "Neu;1")
            self.addCleanup(self.erp.ctl, "password", self.erp.password)
            with self.assertRaises(odbc_client.OdbcError) as ctx:
                self.connect()
            self.assertIn(18456, ctx.exception.native_errors, str(ctx.exception))
            self.assertEqual(c.query("SELECT 5")[2], [(5,)], "an open connection stays")
        with self.connect(password="Neu;1") as c:
            self.assertEqual(c.query("SELECT 6")[2], [(6,)])

    def test_stall_is_cancelled_by_query_timeout_and_drop_closes(self):
        with self.connect() as c:
            self.erp.ctl("stall", "on")
            try:
                with self.assertRaises(odbc_client.OdbcError) as ctx:
                    c.query("SELECT 1", timeout=1)
                self.assertIn("HYT00", [r[0] for r in ctx.exception.records])
            finally:
                self.erp.ctl("stall", "off")
            self.assertEqual(c.query("SELECT 2")[2], [(2,)], "the connection survives the cancel")
            self.erp.ctl("drop")
            with self.assertRaises(odbc_client.OdbcError):
                c.query("SELECT 3")
        with self.connect() as c:
            self.assertEqual(c.query("SELECT 4")[2], [(4,)])


@unittest.skipUnless(TSQL and odbc_client.available() and shutil.which("openssl"), "tsql, ODBC or openssl missing")
class TlsInPrelogin(unittest.TestCase):
    """TLS as SQL Server offers it in the pre-login: off, login only (request), whole connection (require)."""

    @classmethod
    def setUpClass(cls):
        cls.ctx = running_erpsim(customers=2, tls=True)
        cls.erp = cls.ctx.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.ctx.__exit__(None, None, None)

    def conf(self, encryption, ca_file):
        path = os.path.join(self.erp.folder, "freetds-%s.conf" % encryption)
        with open(path, "w") as f:
            f.write("[global]\n\ttds version = 7.4\n[erp]\n\thost = 127.0.0.1\n\tport = %d\n"
                    "\tencryption = %s\n\tca file = %s\n\tcheck certificate hostname = yes\n"
                    % (self.erp.port, encryption, ca_file))
        return path

    def tsql(self, conf):
        proc = subprocess.run([TSQL, "-S", "erp", "-U", self.erp.user, "-P", self.erp.password],
                              input="SELECT N'Zażółć', COUNT(*) FROM tKunde\ngo\n", capture_output=True, text=True,
                              timeout=60, env=dict(os.environ, FREETDSCONF=conf, LC_ALL="C.UTF-8"))
        return proc.stdout + proc.stderr

    def test_tsql_with_each_encryption_level(self):
        for level in ("off", "request", "require"):
            out = self.tsql(self.conf(level, self.erp.ca_file))
            self.assertIn("Zażółć\t2", out, level)

    def test_certificate_from_another_ca_is_refused(self):
        other = os.path.join(self.erp.folder, "other.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        os.path.join(self.erp.folder, "other.key"), "-out", other, "-days", "2", "-subj", "/CN=other"],
                       check=True, capture_output=True, timeout=60)
        out = self.tsql(self.conf("require", other))
        self.assertNotIn("Zażółć", out)
        self.assertIn("connection failed", out.lower())

    def test_odbc_through_a_freetds_conf_section(self):
        # the FreeTDS 1.3 ODBC driver takes a CA file only from freetds.conf, not from the connection string
        conf = self.conf("require", self.erp.ca_file)
        cs = "Driver=%s;Servername=erp;Database=%s;UID=%s;PWD={%s};ClientCharset=UTF-8" % (
            odbc_client.driver_path(), self.erp.database, self.erp.user, self.erp.password)
        old = os.environ.get("FREETDSCONF")
        os.environ["FREETDSCONF"] = conf
        try:
            with odbc_client.Connection(cs) as c:
                self.assertEqual(c.query("SELECT N'Łódź'")[2], [("Łódź",)])
        finally:
            if old is None:
                del os.environ["FREETDSCONF"]
            else:
                os.environ["FREETDSCONF"] = old


@unittest.skipUnless(ISQL and odbc_client.available(), "unixODBC isql or the FreeTDS ODBC driver is missing")
class IsqlClient(unittest.TestCase):
    def test_isql_gets_rows(self):
        with running_erpsim(customers=3) as erp:
            cs = ("Driver=%s;Server=127.0.0.1;Port=%d;Database=%s;UID=%s;PWD={%s};TDS_Version=7.4;"
                  "ClientCharset=UTF-8" % (odbc_client.driver_path(), erp.port, erp.database, erp.user, erp.password))
            proc = subprocess.run([ISQL, "-v", "-b", "-d|", "-k", cs],
                                  input='SELECT kKunde, cKundenNr FROM "dbo"."tKunde" ORDER BY kKunde\n',
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(proc.stdout.split(), ["1|K000001", "2|K000002", "3|K000003"], proc.stdout + proc.stderr)


if __name__ == "__main__":
    unittest.main()
