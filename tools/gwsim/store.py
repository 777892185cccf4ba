"""Persistent state of the simulated server in one SQLite file."""

import datetime
import hashlib
import hmac
import json
import os
import sqlite3
import threading
import urllib.parse

from . import schema, values, wire

SCHEMA = """
CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, salt BLOB NOT NULL,
    hash BLOB NOT NULL, formatted_name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS groups(id INTEGER PRIMARY KEY, pos INTEGER NOT NULL, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS user_fields(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
    data TEXT NOT NULL, login TEXT, created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0, version INTEGER NOT NULL, encoding TEXT NOT NULL, data TEXT NOT NULL,
    raw BLOB, created TEXT NOT NULL, modified TEXT NOT NULL, login TEXT);
CREATE TABLE IF NOT EXISTS item_versions(seq INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL,
    method TEXT NOT NULL, encoding TEXT NOT NULL, data TEXT NOT NULL, raw BLOB, at TEXT NOT NULL, login TEXT);
CREATE TABLE IF NOT EXISTS locks(item_id INTEGER PRIMARY KEY, owner TEXT NOT NULL, at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS calls(seq INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, transport TEXT,
    encoding TEXT, method TEXT, login TEXT, user TEXT, instance TEXT, status INTEGER NOT NULL, message TEXT,
    faults TEXT, meta TEXT, params TEXT);
CREATE TABLE IF NOT EXISTS files(query TEXT PRIMARY KEY, name TEXT, data BLOB NOT NULL, at TEXT NOT NULL,
    meta TEXT);
"""

DEFAULT_GROUPS = [
    {"ID": 1, "ParentRef": 0, "Name": "System", "WorkSpace": 0},
    {"ID": 2, "ParentRef": 0, "Name": "Persönlich", "WorkSpace": 2},
    {"ID": 3, "ParentRef": 0, "Name": "Kontakte", "WorkSpace": 3},
    {"ID": 4, "ParentRef": 3, "Name": "Kunden", "WorkSpace": 3},
    {"ID": 5, "ParentRef": 3, "Name": "Lieferanten", "WorkSpace": 3},
    {"ID": 7, "ParentRef": 6, "Name": "Archiv 2023", "WorkSpace": 3},
    {"ID": 6, "ParentRef": 0, "Name": "Archiv", "WorkSpace": 3},
    {"ID": 8, "ParentRef": 0, "Name": "Fremde Gruppe", "WorkSpace": 4},
    {"ID": 9, "ParentRef": 0, "Name": "Gesperrt", "WorkSpace": 1},
]

_ITEM = "rec:TRpcDetailedItem"
_GROUP = "rec:TRpcGroup"
_UFIELD = "rec:TRpcUserField"


def now_text():
    return datetime.datetime.now().strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3]


def _hash_password(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, 10000)


class Store:
    """Thread-safe access to the store; every change is committed at once."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.RLock()
        self._verified = {}
        self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA synchronous=NORMAL")
        self.db.execute("PRAGMA busy_timeout=5000")
        self.db.executescript(SCHEMA)
        if self.db.execute("SELECT COUNT(*) FROM groups").fetchone()[0] == 0:
            self.set_groups(DEFAULT_GROUPS)

    def close(self):
        with self.lock:
            self.db.close()

    def _tx(self):
        return _Tx(self)

    # users -------------------------------------------------------------------------------------
    def add_user(self, name, password, formatted_name=None):
        self._verified.clear()
        salt = os.urandom(16)
        with self._tx() as db:
            db.execute("INSERT INTO users(name, salt, hash, formatted_name) VALUES(?,?,?,?) "
                       "ON CONFLICT(name) DO UPDATE SET salt=excluded.salt, hash=excluded.hash, "
                       "formatted_name=excluded.formatted_name",
                       (name, salt, _hash_password(password, salt), formatted_name or name))

    def set_password(self, name, password):
        """Changes a user's password; False when there is no such user. Remembered checks go after
        the change, so that a check running beside it cannot keep the old password valid."""
        salt = os.urandom(16)
        with self._tx() as db:
            changed = db.execute("UPDATE users SET salt=?, hash=? WHERE name=?",
                                 (salt, _hash_password(password, salt), name)).rowcount
        self._verified.clear()
        return changed > 0

    def user_count(self):
        with self.lock:
            return self.db.execute("SELECT COUNT(*) FROM users").fetchone()[0]

    def check_user(self, name, password):
        """The user row (id, name, formatted_name) when the password matches, else None.
        Successful checks are remembered by a digest of name and password, since clients send the
        credentials with every call."""
        key = hashlib.sha256(("%s\0%s" % (name, password)).encode("utf-8")).digest()
        hit = self._verified.get(key)
        if hit is not None:
            return hit
        with self.lock:
            row = self.db.execute("SELECT id, name, formatted_name, salt, hash FROM users WHERE name=?",
                                  (name,)).fetchone()
        if row is None or not hmac.compare_digest(_hash_password(password, row[3]), row[4]):
            return None
        user = {"id": row[0], "name": row[1], "formatted_name": row[2]}
        self._verified[key] = user
        return user

    # groups ------------------------------------------------------------------------------------
    def set_groups(self, groups):
        """Replaces the group tree; each group is a view dict (ID, ParentRef, Name, WorkSpace, ...)."""
        with self._tx() as db:
            db.execute("DELETE FROM groups")
            for pos, g in enumerate(groups):
                rec = values.from_view(_GROUP, g)
                db.execute("INSERT INTO groups(id, pos, data) VALUES(?,?,?)",
                           (rec["ID"], pos, json.dumps(values.to_json(_GROUP, rec))))

    def groups(self):
        with self.lock:
            rows = self.db.execute("SELECT data FROM groups ORDER BY pos").fetchall()
        return [values.from_json(_GROUP, json.loads(r[0])) for r in rows]

    # user fields -------------------------------------------------------------------------------
    def user_fields(self):
        with self.lock:
            rows = self.db.execute("SELECT data FROM user_fields ORDER BY id").fetchall()
        return [values.from_json(_UFIELD, json.loads(r[0])) for r in rows]

    def user_field_exists(self, name):
        with self.lock:
            return self.db.execute("SELECT 1 FROM user_fields WHERE lower(name)=lower(?)", (name,)).fetchone() \
                is not None

    def add_user_field(self, rec, login):
        with self._tx() as db:
            cur = db.execute("INSERT INTO user_fields(name, data, login, created) VALUES(?,?,?,?)",
                             (rec.get("Name", ""), "{}", login, now_text()))
            new_id = cur.lastrowid
            rec = dict(rec, ID=new_id)
            db.execute("UPDATE user_fields SET data=? WHERE id=?",
                       (json.dumps(values.to_json(_UFIELD, rec)), new_id))
        return new_id

    # items -------------------------------------------------------------------------------------
    def new_item(self, item, encoding, raw, login, locked_by=None):
        at = now_text()
        data = json.dumps(values.to_json(_ITEM, item))
        with self._tx() as db:
            cur = db.execute("INSERT INTO items(kind, version, encoding, data, raw, created, modified, login) "
                             "VALUES(?,?,?,?,?,?,?,?)",
                             (item.get("Kind", 0), 1, encoding, data, raw, at, at, login))
            item_id = cur.lastrowid
            db.execute("INSERT INTO item_versions(item_id, method, encoding, data, raw, at, login) "
                       "VALUES(?,?,?,?,?,?,?)", (item_id, "RpcItems.New", encoding, data, raw, at, login))
            if locked_by:
                db.execute("INSERT OR REPLACE INTO locks(item_id, owner, at) VALUES(?,?,?)", (item_id, locked_by, at))
        return item_id

    def item_state(self, item_id):
        """None for an unknown item, else (deleted, lock owner or None)."""
        with self.lock:
            row = self.db.execute("SELECT i.deleted, l.owner FROM items i LEFT JOIN locks l ON l.item_id=i.id "
                                  "WHERE i.id=?", (item_id,)).fetchone()
        return None if row is None else (bool(row[0]), row[1])

    def put_item(self, item_id, item, encoding, raw, login):
        at = now_text()
        data = json.dumps(values.to_json(_ITEM, item))
        with self._tx() as db:
            db.execute("UPDATE items SET kind=?, version=version+1, encoding=?, data=?, raw=?, modified=?, login=? "
                       "WHERE id=?", (item.get("Kind", 0), encoding, data, raw, at, login, item_id))
            db.execute("INSERT INTO item_versions(item_id, method, encoding, data, raw, at, login) "
                       "VALUES(?,?,?,?,?,?,?)", (item_id, "RpcItems.Put", encoding, data, raw, at, login))

    def lock_item(self, item_id, owner):
        with self._tx() as db:
            db.execute("INSERT OR REPLACE INTO locks(item_id, owner, at) VALUES(?,?,?)", (item_id, owner, now_text()))

    def unlock_item(self, item_id):
        with self._tx() as db:
            db.execute("DELETE FROM locks WHERE item_id=?", (item_id,))

    def delete_item(self, item_id):
        """Marks an item deleted (and drops its lock); False when it does not exist."""
        with self._tx() as db:
            cur = db.execute("UPDATE items SET deleted=1, modified=? WHERE id=?", (now_text(), item_id))
            db.execute("DELETE FROM locks WHERE item_id=?", (item_id,))
            return cur.rowcount > 0

    def unlock_all(self):
        with self._tx() as db:
            return db.execute("DELETE FROM locks").rowcount

    # files -------------------------------------------------------------------------------------
    def put_file(self, query, name, data, meta):
        with self._tx() as db:
            db.execute("INSERT OR REPLACE INTO files(query, name, data, at, meta) VALUES(?,?,?,?,?)",
                       (query, name, data, now_text(), json.dumps(meta)))

    def get_file(self, query):
        with self.lock:
            row = self.db.execute("SELECT name, data FROM files WHERE query=?", (query,)).fetchone()
        return None if row is None else (row[0], bytes(row[1]))

    # calls -------------------------------------------------------------------------------------
    def log_call(self, rec):
        with self._tx() as db:
            db.execute("INSERT INTO calls(at, transport, encoding, method, login, user, instance, status, message, "
                       "faults, meta, params) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                       (now_text(), rec.get("transport"), rec.get("encoding"), rec.get("method"), rec.get("login"),
                        rec.get("user"), rec.get("instance"), rec.get("status", 0), rec.get("message"),
                        json.dumps(rec.get("faults") or []), json.dumps(rec.get("meta") or {}),
                        json.dumps(rec.get("params")) if rec.get("params") is not None else None))

    def reset_calls(self):
        with self._tx() as db:
            db.execute("DELETE FROM calls")


class _Tx:
    def __init__(self, store):
        self.store = store

    def __enter__(self):
        self.store.lock.acquire()
        self.store.db.execute("BEGIN IMMEDIATE")
        return self.store.db

    def __exit__(self, exc_type, exc, tb):
        try:
            self.store.db.execute("ROLLBACK" if exc_type else "COMMIT")
        finally:
            self.store.lock.release()
        return False


def snapshot(path, include_raw=False, calls_detail=False):
    """Everything the store holds, as JSON-able data; opens the file read-only."""
    if not os.path.exists(path):
        raise FileNotFoundError("store file %s does not exist" % path)
    db = sqlite3.connect("file:%s?mode=ro" % urllib.parse.quote(os.path.abspath(path)), uri=True)
    try:
        db.execute("PRAGMA busy_timeout=5000")
        locks = dict(db.execute("SELECT item_id, owner FROM locks").fetchall())
        items = []
        for row in db.execute("SELECT id, kind, deleted, version, encoding, data, raw, created, modified, login "
                              "FROM items ORDER BY id"):
            rec = values.from_json(_ITEM, json.loads(row[5]))
            entry = {"ID": row[0], "kind": _kind_name(row[1]), "deleted": bool(row[2]), "version": row[3],
                     "encoding": row[4], "created": row[7], "modified": row[8], "login": row[9],
                     "locked_by": locks.get(row[0]), "item": values.view(_ITEM, rec)}
            if include_raw and row[6] is not None:
                if row[4] == "binary":
                    entry["raw_base64"] = wire.b64(bytes(row[6]))
                else:
                    entry["raw"] = bytes(row[6]).decode("utf-8", "replace")
            items.append(entry)
        counts = {}
        for it in items:
            if not it["deleted"]:
                counts[it["kind"]] = counts.get(it["kind"], 0) + 1
        calls = {}
        for method, n in db.execute("SELECT method, COUNT(*) FROM calls GROUP BY method ORDER BY method"):
            calls[method or "(unreadable)"] = n
        errors = {}
        for method, status, n in db.execute("SELECT method, status, COUNT(*) FROM calls WHERE status<>0 "
                                            "GROUP BY method, status ORDER BY method, status"):
            errors.setdefault(method or "(unreadable)", {})[str(status)] = n
        out = {
            "contacts": [it for it in items if it["kind"] == "ikContact" and not it["deleted"]],
            "items": items,
            "counts": counts,
            "deleted": sum(1 for it in items if it["deleted"]),
            "locks": [{"ID": k, "owner": v} for k, v in sorted(locks.items())],
            "calls": calls,
            "errors": errors,
            "user_fields": [values.view(_UFIELD, values.from_json(_UFIELD, json.loads(r[0])))
                            for r in db.execute("SELECT data FROM user_fields ORDER BY id")],
            "groups": [values.view(_GROUP, values.from_json(_GROUP, json.loads(r[0])))
                       for r in db.execute("SELECT data FROM groups ORDER BY pos")],
            "users": [{"ID": r[0], "name": r[1]} for r in db.execute("SELECT id, name FROM users ORDER BY id")],
            "files": [{"query": r[0], "name": r[1], "size": r[2]}
                      for r in db.execute("SELECT query, name, length(data) FROM files ORDER BY query")],
        }
        if calls_detail:
            out["call_log"] = [
                {"seq": r[0], "at": r[1], "transport": r[2], "encoding": r[3], "method": r[4], "login": r[5],
                 "user": r[6], "instance": r[7], "status": r[8], "message": r[9], "faults": json.loads(r[10] or "[]"),
                 "meta": json.loads(r[11] or "{}"), "params": json.loads(r[12]) if r[12] else None}
                for r in db.execute("SELECT seq, at, transport, encoding, method, login, user, instance, status, "
                                    "message, faults, meta, params FROM calls ORDER BY seq")]
        return out
    finally:
        db.close()


def _kind_name(k):
    names = schema.ENUMS["TRpcItemKind"]
    return names[k] if 0 <= k < len(names) else str(k)
