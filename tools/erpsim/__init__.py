"""erpsim: a stand-in for the ERP's SQL Server database, speaking TDS on loopback over a SQLite store."""
