"""Command line of erpsim: generate, init, exec, serve, ctl."""

import argparse
import ipaddress
import json
import os
import signal
import sqlite3
import sys

from . import store


def _open(path, create):
    if not create and not os.path.exists(path):
        raise SystemExit("erpsim: database file %s does not exist (run init or generate first)" % path)
    conn = store.open_store(path)
    store.init_schema(conn)
    return conn


def cmd_init(args):
    conn = _open(args.db, True)
    conn.close()
    return 0


def cmd_generate(args):
    from . import generate
    conn = _open(args.db, True)
    summary = generate.generate(conn, args.customers, args.suppliers, args.seed)
    conn.close()
    print(json.dumps(summary))
    return 0


def cmd_exec(args):
    conn = _open(args.db, False)
    try:
        header, rows = store.execute_script(conn, args.sql)
    except sqlite3.Error as e:
        print("erpsim: %s" % e, file=sys.stderr)
        return 1
    finally:
        conn.close()
    if header:
        print("\t".join(header))
        for r in rows:
            print("\t".join("" if v is None else (v.hex() if isinstance(v, bytes) else str(v)) for v in r))
    return 0


def _is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def cmd_serve(args):
    from . import server
    if not _is_loopback(args.host):
        raise SystemExit("erpsim: serves on loopback only (got %s)" % args.host)
    conn = _open(args.db, True)
    conn.close()
    srv = server.ErpServer(args.db, args.host, args.port, args.user, args.password, args.database,
                           args.tls_cert, args.tls_key)
    info = {"port": srv.port, "control_port": srv.control_port}
    if args.state_file:
        server.write_state(args.state_file, info)
    print(json.dumps(info), flush=True)

    def stop(signum, frame):
        raise KeyboardInterrupt()

    signal.signal(signal.SIGTERM, stop)
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


def cmd_ctl(args):
    from . import server
    msg = {"cmd": args.command}
    if args.command == "stall":
        if args.arg not in ("on", "off", "hard"):
            raise SystemExit("erpsim: ctl stall takes on, off or hard")
        msg["arg"] = args.arg
    if args.command == "password":
        if not args.arg:
            raise SystemExit("erpsim: ctl password takes the new password")
        msg["arg"] = args.arg
    try:
        reply = server.control_request(args.state_file, msg)
    except (OSError, ValueError) as e:
        print("erpsim: cannot reach the server named in %s: %s" % (args.state_file, e), file=sys.stderr)
        return 1
    if not reply.get("ok"):
        print("erpsim: %s" % reply.get("error"), file=sys.stderr)
        return 1
    if args.command == "statements":
        for entry in reply["statements"]:
            print(json.dumps(entry, ensure_ascii=False))
    return 0


def build_parser():
    p = argparse.ArgumentParser(prog="erpsim", description="ERP database simulator: TDS on loopback over SQLite.")
    sub = p.add_subparsers(dest="cmd", required=True)

    g = sub.add_parser("generate", help="create the schema if needed and add demo customers and suppliers")
    g.add_argument("--db", required=True)
    g.add_argument("--customers", type=int, default=50)
    g.add_argument("--suppliers", type=int, default=10)
    g.add_argument("--seed", type=int, default=1)
    g.set_defaults(func=cmd_generate)

    i = sub.add_parser("init", help="create the empty schema")
    i.add_argument("--db", required=True)
    i.set_defaults(func=cmd_init)

    e = sub.add_parser("exec", help="run SQLite SQL directly on the store (triggers fire)")
    e.add_argument("--db", required=True)
    e.add_argument("sql")
    e.set_defaults(func=cmd_exec)

    s = sub.add_parser("serve", help="serve the store over TDS")
    s.add_argument("--db", required=True)
    s.add_argument("--host", default="127.0.0.1")
    s.add_argument("--port", type=int, default=0)
    s.add_argument("--user", default="sa")
    s.add_argument("--password", default="erpsim")
    s.add_argument("--database", default="eazybusiness")
    s.add_argument("--state-file")
    s.add_argument("--tls-cert", help="PEM certificate: offer TLS inside TDS pre-login")
    s.add_argument("--tls-key", help="PEM private key of --tls-cert (if not in the same file)")
    s.set_defaults(func=cmd_serve)

    c = sub.add_parser("ctl", help="control a running server")
    c.add_argument("--state-file", required=True)
    c.add_argument("command", choices=["stall", "drop", "password", "statements", "reset-log"])
    c.add_argument("arg", nargs="?")
    c.set_defaults(func=cmd_ctl)
    return p


def main(argv):
    args = build_parser().parse_args(argv)
    return args.func(args)
