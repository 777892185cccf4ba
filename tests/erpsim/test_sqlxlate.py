"""T-SQL to SQLite: what is translated, what is refused, and that literals are never touched."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

from erpsim import sqlxlate, store  # noqa: E402


class Translation(unittest.TestCase):
    def setUp(self):
        self.ctx = sqlxlate.Context("eazybusiness", "sa", 51, lambda: 2500)
        self.conn = store.open_store(":memory:")
        store.init_schema(self.conn)
        self.conn.executescript(
            "INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (1, 'Händler');"
            "INSERT INTO tKunde (kKunde, kKundenGruppe, cWWW) VALUES (1, 1, 'dbo.x'), (2, 1, NULL), (3, 7, '@P1');")

    def tearDown(self):
        self.conn.close()

    def run_tsql(self, sql, **params):
        (st,) = sqlxlate.parse_batch(sql, self.ctx)
        return self.conn.execute(st.sqlite, params).fetchall()

    def test_statement_shapes_run_on_sqlite(self):
        cases = [
            ('SELECT kKunde FROM "dbo"."tKunde" WHERE bRowversion > @P1 ORDER BY bRowversion '
             'OFFSET 0 ROWS FETCH NEXT @P2 ROWS ONLY;', {"P1": 0, "P2": 2}, [(1,), (2,)]),
            ('SELECT kKunde FROM "dbo"."tKunde" WHERE bRowversion > @P1 ORDER BY bRowversion '
             'OFFSET 1 ROWS FETCH FIRST 5 ROWS ONLY', {"P1": 0}, [(2,), (3,)]),
            ('SELECT * FROM "dbo"."tKunde" JOIN "dbo"."tKundenGruppe" ON "dbo"."tKunde"."kKundenGruppe" = '
             '"dbo"."tKundenGruppe"."kKundenGruppe" WHERE kKunde=@P1;', {"P1": 3}, []),
            ("SELECT TOP 1 [kKunde] FROM [dbo].[tKunde] WITH (NOLOCK) ORDER BY kKunde DESC", {}, [(3,)]),
            ("SELECT TOP (@n) kKunde FROM eazybusiness.dbo.tKunde ORDER BY kKunde", {"n": 2}, [(1,), (2,)]),
            ("SELECT t.kKunde FROM eazybusiness..tKunde AS t WHERE t.kKunde = 2", {}, [(2,)]),
            ("SELECT a FROM (SELECT TOP 1 kKunde AS a FROM tKunde ORDER BY kKunde DESC) x", {}, [(3,)]),
            ("SELECT kKunde FROM tKunde WHERE cWWW = N'dbo.x' OR cWWW = '@P1' ORDER BY 1", {}, [(1,), (3,)]),
            ("SELECT ISNULL(cWWW, N'leer'), LEN(N'Grüße') FROM tKunde WHERE kKunde = 2", {}, [("leer", 5)]),
            ("SELECT CAST(0x00000000000009C4 AS BIGINT), @@SPID, CAST(@@DBTS AS BIGINT)", {}, [(2500, 51, 2500)]),
            ("SELECT COUNT_BIG(*) FROM tKunde -- comment with 'quote\n/* and [brackets] */", {}, [(3,)]),
        ]
        for sql, params, expected in cases:
            self.assertEqual(self.run_tsql(sql, **params), expected, sql)

    def test_statements_not_understood_are_errors(self):
        cases = [
            ("SELECT kKunde FROM tKunde LIMIT 1", 102),
            ("SELECT kKunde FROM tKunde OFFSET 1 ROWS", 102),        # OFFSET needs ORDER BY
            ("SELECT kKunde FROM tKunde ORDER BY kKunde OFFSET 1 ROWS FETCH NEXT 2", 102),
            ("SELECT 'a' || 'b'", 102),
            ("PRAGMA table_info(tKunde)", 102),
            ("SELECT 'offen", 105),
            ("SELECT [offen FROM tKunde", 105),
            ("SELECT @@NIRGENDS", 137),
            ("SELECT json_extract(cWWW, '$') FROM tKunde", 195),
            ("EXEC sp_who", 2812),
            ("SET SOMETHING ON", 102),
            ("DECLARE @x int", 102),
        ]
        for sql, number in cases:
            with self.assertRaises(sqlxlate.SqlError, msg=sql) as ctx:
                sqlxlate.parse_batch(sql, self.ctx)
            self.assertEqual(ctx.exception.number, number, sql)

    def test_batches_split_into_statements(self):
        stmts = sqlxlate.parse_batch("SET TEXTSIZE 4096 select @@spid spid\nUSE [eazybusiness];"
                                     "SELECT kKunde FROM tKunde WHERE kKunde IN (SELECT 1 UNION SELECT 2)\n"
                                     "UPDATE tKunde SET cWWW = 'x' WHERE kKunde = 1 SET NOCOUNT ON", self.ctx)
        self.assertEqual([s.kind for s in stmts], ["set", "select", "use", "select", "dml", "set"])
        self.assertEqual(stmts[1].items, [("spid", "smallint", False)])

    def test_parameter_declarations(self):
        self.assertEqual(sqlxlate.parse_param_declarations("@P1 bigint,@P2 int, @Name nvarchar(10) OUTPUT"),
                         [("@P1", "bigint"), ("@P2", "int"), ("@Name", "nvarchar(10)")])
        self.assertEqual(sqlxlate.parse_param_declarations(""), [])


if __name__ == "__main__":
    unittest.main()
