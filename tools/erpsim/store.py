"""The SQLite store behind erpsim: ERP tables, the database-wide row-version counter and its triggers."""

import re
import sqlite3

# Tables as the ERP has them (a subset of the columns of a real installation, plus the ones the sync reads).
# Column types are SQL Server type names; the server sends each column with that type.
SCHEMA = {
    "tKundenGruppe": [
        ("kKundenGruppe", "int NOT NULL PRIMARY KEY"),
        ("cName", "nvarchar(255)"),
        ("fRabatt", "decimal(18,4)"),
        ("nNettoPreise", "tinyint"),
        ("bRowversion", "timestamp"),
    ],
    "tKunde": [
        ("kKunde", "int NOT NULL PRIMARY KEY"),
        ("kInetKunde", "int"),
        ("kKundenKategorie", "int"),
        ("kKundenGruppe", "int"),
        ("cKundenNr", "varchar(30)"),
        ("dErstellt", "datetime"),
        ("cSperre", "varchar(1)"),
        ("kZahlungsart", "int"),
        ("nZahlungsziel", "int"),
        ("fRabatt", "decimal(18,4)"),
        ("cNewsletter", "varchar(1)"),
        ("cGeburtstag", "varchar(30)"),
        ("cEbayName", "nvarchar(255)"),
        ("cWWW", "varchar(255)"),
        ("cHRNr", "varchar(50)"),
        ("nDebitorennr", "int"),
        ("cHerkunft", "nvarchar(255)"),
        ("fKreditlimit", "float"),
        ("nMahnstopp", "tinyint"),
        ("nMahnrhythmus", "smallint"),
        ("nIstReseller", "bit"),
        ("bRowversion", "timestamp"),
    ],
    "tAdresse": [
        ("kAdresse", "int NOT NULL PRIMARY KEY"),
        ("kKunde", "int"),
        ("kLieferant", "int"),
        ("cFirma", "nvarchar(255)"),
        ("cZusatz", "nvarchar(255)"),
        ("cTitel", "varchar(64)"),
        ("cAnrede", "varchar(30)"),
        ("cVorname", "nvarchar(255)"),
        ("cName", "nvarchar(255)"),
        ("cStrasse", "nvarchar(255)"),
        ("cAdressZusatz", "nvarchar(255)"),
        ("cPLZ", "varchar(24)"),
        ("cOrt", "nvarchar(255)"),
        ("cBundesland", "nvarchar(255)"),
        ("cLand", "nvarchar(255)"),
        ("cISO", "varchar(5)"),
        ("cTel", "varchar(255)"),
        ("cFax", "varchar(255)"),
        ("cMobil", "varchar(255)"),
        ("cMail", "varchar(255)"),
        ("cUSTID", "varchar(20)"),
        ("nTyp", "tinyint"),
        ("nStandard", "tinyint"),
        ("bRowversion", "timestamp"),
    ],
    "tansprechpartner": [
        ("kAnsprechpartner", "int NOT NULL PRIMARY KEY"),
        ("kKunde", "int"),
        ("kLieferant", "int"),
        ("cAnrede", "varchar(30)"),
        ("cVorname", "nvarchar(255)"),
        ("cName", "nvarchar(255)"),
        ("cAbteilung", "nvarchar(255)"),
        ("cTel", "varchar(255)"),
        ("cFax", "varchar(255)"),
        ("cMobil", "varchar(255)"),
        ("cMail", "varchar(255)"),
        ("bRowversion", "timestamp"),
    ],
    "tkontodaten": [
        ("kKontoDaten", "int NOT NULL PRIMARY KEY"),
        ("kKunde", "int"),
        ("kLieferant", "int"),
        ("cBankName", "nvarchar(255)"),
        ("cBLZ", "varchar(20)"),
        ("cKontoNr", "varchar(30)"),
        ("cIBAN", "varchar(64)"),
        ("cBIC", "varchar(32)"),
        ("cInhaber", "nvarchar(255)"),
        ("nStandard", "tinyint"),
        ("bRowversion", "timestamp"),
    ],
    "tlieferant": [
        ("kLieferant", "int NOT NULL PRIMARY KEY"),
        ("cLiefNr", "varchar(30)"),
        ("cFirma", "nvarchar(255)"),
        ("cFirmenZusatz", "nvarchar(255)"),
        ("cAnrede", "varchar(30)"),
        ("cVorname", "nvarchar(255)"),
        ("cNachname", "nvarchar(255)"),
        ("cStrasse", "nvarchar(255)"),
        ("cAdresszusatz", "nvarchar(255)"),
        ("cPLZ", "varchar(24)"),
        ("cOrt", "nvarchar(255)"),
        ("cLand", "nvarchar(255)"),
        ("cTelZentralle", "varchar(255)"),
        ("cTelDurchwahl", "varchar(255)"),
        ("cFax", "varchar(255)"),
        ("cEMail", "varchar(255)"),
        ("cWWW", "varchar(255)"),
        ("cKundenNr", "varchar(30)"),
        ("nKreditorennr", "int"),
        ("cUstid", "varchar(20)"),
        ("nZahlungsziel", "int"),
        ("nSkontoTage", "int"),
        ("fSkonto", "float"),
        ("fMindestbestellwert", "decimal(18,2)"),
        ("dErstellt", "datetime"),
        ("cAktiv", "varchar(1)"),
        ("nIstHersteller", "bit"),
        ("bRowversion", "timestamp"),
    ],
}

INDEXES = [
    ("ix_tKunde_rv", "tKunde", "bRowversion"),
    ("ix_tlieferant_rv", "tlieferant", "bRowversion"),
    ("ix_tAdresse_kKunde", "tAdresse", "kKunde"),
    ("ix_tansprechpartner_kKunde", "tansprechpartner", "kKunde"),
    ("ix_tansprechpartner_kLieferant", "tansprechpartner", "kLieferant"),
    ("ix_tkontodaten_kKunde", "tkontodaten", "kKunde"),
    ("ix_tkontodaten_kLieferant", "tkontodaten", "kLieferant"),
]

COUNTER_TABLE = "erpsim_rowversion"
# Row versions held by transactions that a test pretends are still open (MIN_ACTIVE_ROWVERSION stays at them).
ACTIVE_TABLE = "erpsim_open_transaction"
FIRST_ROWVERSION = 2000
ROWVERSION_TYPES = ("timestamp", "rowversion")


def open_store(path):
    """Opens the store with erpsim's functions registered; autocommit mode."""
    conn = sqlite3.connect(path, isolation_level=None, check_same_thread=False, timeout=10)
    conn.execute("PRAGMA journal_mode=WAL")
    conn.execute("PRAGMA busy_timeout=10000")
    conn.create_function("MIN_ACTIVE_ROWVERSION", 0, lambda: min_active_rowversion(conn))
    return conn


def current_rowversion(conn):
    """The last row version handed out (SQL Server's @@DBTS)."""
    row = conn.execute("SELECT value FROM %s" % COUNTER_TABLE).fetchone()
    return row[0] if row else FIRST_ROWVERSION


def min_active_rowversion(conn):
    """The lowest row version that an open transaction may still commit: the next one to hand out, or the
    lowest one listed in the open-transaction table."""
    value = current_rowversion(conn) + 1
    try:
        held = conn.execute("SELECT MIN(rowversion) FROM %s" % ACTIVE_TABLE).fetchone()[0]
    except sqlite3.OperationalError:
        held = None  # a store made before the table existed
    return value if held is None else min(value, held)


def init_schema(conn):
    """Creates the ERP tables, the counter and the triggers where missing."""
    conn.execute("CREATE TABLE IF NOT EXISTS %s (value bigint NOT NULL)" % COUNTER_TABLE)
    conn.execute("CREATE TABLE IF NOT EXISTS %s (rowversion bigint NOT NULL)" % ACTIVE_TABLE)
    if conn.execute("SELECT COUNT(*) FROM %s" % COUNTER_TABLE).fetchone()[0] == 0:
        conn.execute("INSERT INTO %s VALUES (?)" % COUNTER_TABLE, (FIRST_ROWVERSION,))
    for table, columns in SCHEMA.items():
        cols = ", ".join("%s %s" % (name, decl) for name, decl in columns)
        conn.execute("CREATE TABLE IF NOT EXISTS %s (%s)" % (table, cols))
    for name, table, column in INDEXES:
        conn.execute("CREATE INDEX IF NOT EXISTS %s ON %s (%s)" % (name, table, column))
    ensure_rowversion_triggers(conn)


def _quote(name):
    return '"%s"' % name.replace('"', '""')


def rowversion_columns(conn):
    """{table: rowversion column} for every user table with a timestamp/rowversion column."""
    found = {}
    for (table,) in conn.execute("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"):
        for row in conn.execute("PRAGMA table_info(%s)" % _quote(table)):
            decl = (row[2] or "").strip().lower()
            if decl in ROWVERSION_TYPES:
                found[table] = row[1]
                break
    return found


def ensure_rowversion_triggers(conn):
    """Every table with a row-version column gets insert and update triggers that stamp the next value."""
    existing = {name for (name,) in conn.execute("SELECT name FROM sqlite_master WHERE type='trigger'")}
    for table, column in rowversion_columns(conn).items():
        for event in ("INSERT", "UPDATE"):
            trig = "erpsim_rv_%s_%s" % (re.sub(r"\W", "_", table), event.lower())
            if trig in existing:
                continue
            # An update that sets the row version itself (as the insert trigger does) is left alone.
            when = "WHEN NEW.%s IS OLD.%s " % (_quote(column), _quote(column)) if event == "UPDATE" else ""
            conn.execute(
                "CREATE TRIGGER %s AFTER %s ON %s %sBEGIN "
                "UPDATE %s SET value = value + 1; "
                "UPDATE %s SET %s = (SELECT value FROM %s) WHERE rowid = NEW.rowid; "
                "END" % (_quote(trig), event, _quote(table), when, COUNTER_TABLE, _quote(table), _quote(column),
                         COUNTER_TABLE))


def table_names(conn):
    return [n for (n,) in conn.execute("SELECT name FROM sqlite_master WHERE type IN ('table','view') "
                                       "AND name NOT LIKE 'sqlite_%'")]


def execute_script(conn, sql):
    """Runs SQLite SQL directly on the store (the exec command); returns rows of the last statement."""
    cur = conn.cursor()
    rows = []
    header = []
    statements = _split_sqlite(sql)
    for stmt in statements:
        if stmt.lstrip()[:6].upper() in ("CREATE", "ALTER "):
            # SQLite type names take numbers only: nvarchar(max) is stored as "nvarchar max"
            stmt = re.sub(r"(?i)\b(n?varchar|varbinary)\s*\(\s*max\s*\)", r"\1 max", stmt)
        cur.execute(stmt)
        if stmt.lstrip()[:6].upper() in ("CREATE", "ALTER "):
            ensure_rowversion_triggers(conn)  # rows inserted next already get their row version
        if cur.description:
            header = [d[0] for d in cur.description]
            rows = cur.fetchall()
        else:
            header, rows = [], []
    ensure_rowversion_triggers(conn)
    return header, rows


def _split_sqlite(sql):
    """Splits SQLite SQL into complete statements (handles triggers via sqlite3.complete_statement)."""
    out = []
    buf = ""
    for piece in sql.split(";"):
        buf += piece + ";"
        if sqlite3.complete_statement(buf):
            if buf.strip(" \t\r\n;"):
                out.append(buf.strip())
            buf = ""
    if buf.strip(" \t\r\n;"):
        out.append(buf.rstrip(";").strip())
    return out
