"""Command line of the simulator."""

import argparse
import json
import os
import sqlite3
import sys
import textwrap

from . import faults, store, tlsmaterial

DESCRIPTION = """\
gwsim simulates the groupware server that the synchronisation talks to, on loopback only.

It speaks RPCP over TCP and TLS, XML-RPC (/xmlrpc/) and JSON-RPC 1.1 (/json/) over HTTP and
HTTPS with Basic authentication and deflate bodies. It keeps items exactly as received, user
fields, a group tree, users and locks in a SQLite file, logs every call, and can be told to
misbehave (fault switches) from the command line or at run time.

Commands:
  serve   start all transports on free loopback ports; prints the ports as one JSON line
  show    print what a store holds (contacts, counts per kind, calls per method)
  ctl     change faults and items of a running simulator through its control port
  certs   make test TLS material with the openssl command
"""

FAULT_HELP = "fault rules (serve --fault, ctl fault):\n" + "\n".join(
    "  %-10s %s" % (k, textwrap.fill(v, 66, subsequent_indent=" " * 13)) for k, v in faults.HELP.items()) + \
    "\n\n" + faults.__doc__.split("\n", 1)[1]

ERRORS_HELP = """\
error codes on the wire (the client reduces codes above 700 by 700):
  401   wrong user name or password        400  malformed request
  404   unknown method or file            500  fault of the simulator itself
  1700  item unknown or deleted (Lock, Unlock, Put): reaches the client as user error 1000
  1701  Put without holding the lock      1702  item locked by another session
  1703  user field name exists already    1704  user field without a name
"""


def _parser():
    p = argparse.ArgumentParser(prog="gwsim", description=DESCRIPTION,
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog="Run 'gwsim COMMAND --help' for the options of a command.")
    sub = p.add_subparsers(dest="command", metavar="COMMAND")

    s = sub.add_parser("serve", help="start the simulator", formatter_class=argparse.RawDescriptionHelpFormatter,
                       description="Starts RPCP, RPCP over TLS, HTTP and HTTPS (TLS ones only with TLS material) "
                                   "and a control port, all on loopback. Prints one JSON line with the ports on "
                                   "stdout once everything listens, then serves until SIGTERM, SIGINT or "
                                   "'gwsim ctl shutdown'.",
                       epilog=FAULT_HELP + "\n" + ERRORS_HELP)
    s.add_argument("--store", required=True, help="SQLite file of the store (created if missing)")
    s.add_argument("--user", action="append", default=[], metavar="NAME:PASSWORD",
                   help="add or update a user (repeatable); a new store without users gets demo:demo")
    s.add_argument("--groups", metavar="FILE", help="JSON list of groups (ID, ParentRef, Name, WorkSpace, ...) "
                                                    "replacing the group tree")
    s.add_argument("--host", default="127.0.0.1", help="loopback address to listen on: 127.0.0.1 or ::1")
    for t in ("rpcp", "rpcps", "http", "https", "control"):
        s.add_argument("--%s-port" % t, type=int, default=0, metavar="PORT", help="port for %s (0 = free)" % t)
    s.add_argument("--tls-cert", help="certificate (PEM) for RPCP over TLS and HTTPS")
    s.add_argument("--tls-key", help="private key (PEM) of --tls-cert")
    s.add_argument("--tls-auto", metavar="DIR", help="make test TLS material in DIR (see 'certs') and use it")
    s.add_argument("--tls-serve", default="localhost", choices=sorted(tlsmaterial.CERTS),
                   help="with --tls-auto: which certificate to present (default localhost)")
    s.add_argument("--tls-max", default="1.3", choices=("1.2", "1.3"), help="highest TLS version (lowest is 1.2)")
    s.add_argument("--state-file", help="write ports, pid and control token here (JSON, mode 0600)")
    s.add_argument("--fault", action="append", default=[], metavar="RULE",
                   help="a fault rule active from the start, e.g. 'error method=RpcItems.Lock code=1700' "
                        "(repeatable)")
    s.add_argument("--lenient", action="store_true",
                   help="accept requests that a correct client would not send (wrong types, unknown members, "
                        "bad Content-Type); they are only noted in the call log. Default: refuse them with 400")
    s.add_argument("--require-instance-prefix", action="store_true",
                   help="refuse logins without the 32-hex-digit instance id and '-' before the user name")
    s.add_argument("--compress-responses", default="mirror", choices=("mirror", "always", "never"),
                   help="compress answers when the request was compressed (mirror), always or never")
    s.add_argument("--max-body", type=int, default=64 * 1024 * 1024, help="largest request body in bytes")
    s.add_argument("--max-inflated", type=int, default=64 * 1024 * 1024,
                   help="largest inflated request body in bytes")
    s.add_argument("--verbose", action="store_true", help="log requests and internal errors on stderr")

    w = sub.add_parser("show", help="print what a store holds")
    w.add_argument("--store", required=True, help="SQLite file of the store")
    w.add_argument("--json", action="store_true", help="everything as one JSON document")
    w.add_argument("--calls", action="store_true", help="include the call log (each call with its details)")
    w.add_argument("--raw", action="store_true", help="include each item's request exactly as received")

    c = sub.add_parser("ctl", help="control a running simulator",
                       formatter_class=argparse.RawDescriptionHelpFormatter,
                       description="Sends one command to the control port named in the state file.",
                       epilog="commands:\n"
                              "  ping                       check that it runs; prints its state\n"
                              "  fault KIND [key=value ...]  add a fault rule (see below)\n"
                              "  faults                     list the rules with how often they matched/fired\n"
                              "  clear                      remove all fault rules\n"
                              "  delete-item ID ...         delete items behind the client's back\n"
                              "  lock-item ID [OWNER]       lock an item as another session would\n"
                              "  set-password USER PW       only PW logs USER in from now on\n"
                              "  unlock-all                 release every lock\n"
                              "  reset-calls                empty the call log\n"
                              "  shutdown                   stop the simulator\n\n" + FAULT_HELP)
    c.add_argument("--state-file", required=True, help="state file written by 'serve --state-file'")
    c.add_argument("words", nargs=argparse.REMAINDER, help="command and its arguments")

    t = sub.add_parser("certs", help="make test TLS material",
                       description="Makes, in DIR, a test CA (ca.pem, ca.key) and certificates with keys: "
                                   "localhost.pem (signed by the CA, for localhost, 127.0.0.1 and ::1), "
                                   "other.pem (signed by the CA, for other.example), selfsigned.pem (self-signed, "
                                   "for localhost) and expired.pem (signed by the CA, expired in 2021). Existing "
                                   "files are kept. Prints the paths as JSON.")
    t.add_argument("--dir", required=True, help="folder for the material (created 0700)")
    return p


def _serve(a):
    from . import server, transports, values
    tls = None
    if a.tls_auto and (a.tls_cert or a.tls_key):
        return _fail("use either --tls-auto or --tls-cert/--tls-key")
    if bool(a.tls_cert) != bool(a.tls_key):
        return _fail("--tls-cert and --tls-key go together")
    try:
        if a.tls_auto:
            p = tlsmaterial.ensure(a.tls_auto)
            tls = {"cert": p[a.tls_serve], "key": p[a.tls_serve + "_key"], "ca": p["ca"], "dir": a.tls_auto}
        elif a.tls_cert:
            tls = {"cert": a.tls_cert, "key": a.tls_key}
        if tls:
            tls["max_version"] = a.tls_max
        rules = [faults.parse_rule(r) for r in a.fault]
        users = []
        for u in a.user:
            name, sep, password = u.partition(":")
            if not sep or not name:
                return _fail("--user expects NAME:PASSWORD, got %r" % u)
            users.append((name, password))
        groups = None
        if a.groups:
            with open(a.groups, encoding="utf-8") as f:
                groups = json.load(f)
            if not isinstance(groups, list):
                return _fail("%s: expected a JSON list of groups" % a.groups)
        app = server.App(a.store, host=a.host, strict=not a.lenient,
                         require_instance_prefix=a.require_instance_prefix,
                         limits=transports.Limits(a.max_body, a.max_inflated, a.compress_responses),
                         verbose=a.verbose)
        for name, password in users:
            app.store.add_user(name, password)
        if app.store.user_count() == 0:
            app.store.add_user("demo", "demo")
        if groups is not None:
            app.store.set_groups(groups)
        for r in rules:
            app.faults.add(r)
        app.start(ports={t: getattr(a, t + "_port") for t in ("rpcp", "rpcps", "http", "https", "control")},
                  tls=tls)
    except (OSError, ValueError, faults.FaultError, tlsmaterial.TlsError) as e:
        return _fail(str(e))
    except values.WireError as e:
        return _fail(e.message)
    if a.state_file:
        app.write_state(a.state_file)
    state = app.state()
    if a.state_file:
        state["state_file"] = os.path.abspath(a.state_file)
    print(json.dumps(state), flush=True)
    if sys.stdout.isatty():
        names = [("rpcp", "RPCP"), ("rpcps", "RPCP over TLS"), ("http", "HTTP"), ("https", "HTTPS"),
                 ("control", "control")]
        print("gwsim listening on %s: %s. Ctrl-C stops it."
              % (state["host"], ", ".join("%s %d" % (label, state[k]) for k, label in names if state[k])),
              file=sys.stderr, flush=True)
    app.run_until_stopped()
    return 0


def _show(a):
    try:
        snap = store.snapshot(a.store, include_raw=a.raw, calls_detail=a.calls)
    except (OSError, sqlite3.Error) as e:
        return _fail("cannot read %s: %s" % (a.store, e))
    if a.json:
        json.dump(snap, sys.stdout, indent=1, ensure_ascii=False)
        print()
        return 0
    out = sys.stdout
    out.write("Items per kind: %s\n" % (", ".join("%s %d" % kv for kv in sorted(snap["counts"].items())) or "none"))
    out.write("Deleted items: %d; locked items: %d\n" % (snap["deleted"], len(snap["locks"])))
    out.write("Calls per method: %s\n" % (", ".join("%s %d" % kv for kv in snap["calls"].items()) or "none"))
    for m, errs in snap["errors"].items():
        out.write("  errors of %s: %s\n" % (m, ", ".join("code %s x%d" % kv for kv in errs.items())))
    out.write("Users: %s\n" % ", ".join(u["name"] for u in snap["users"]))
    out.write("User fields: %s\n" % (", ".join(f.get("Name", "?") for f in snap["user_fields"]) or "none"))
    out.write("Contacts (%d):\n" % len(snap["contacts"]))
    for c in snap["contacts"]:
        contact = c["item"].get("Properties", {}).get("Contact", {})
        name = " ".join(x for x in (contact.get("Firstname"), contact.get("Lastname")) if x)
        out.write("  #%d v%d %-8s %s%s%s\n" % (c["ID"], c["version"], c["encoding"], contact.get("Company", ""),
                                              " / " if name and contact.get("Company") else "", name))
        out.write("      %s\n" % json.dumps(c["item"], ensure_ascii=False))
    return 0


def _ctl(a):
    from . import control
    if not a.words:
        return _fail("ctl needs a command; see 'gwsim ctl --help'")
    try:
        with open(a.state_file, encoding="utf-8") as f:
            st = json.load(f)
        reply = control.call(st["host"], st["control"], st["token"], a.words[0], a.words[1:])
    except (OSError, ValueError, KeyError) as e:
        return _fail("cannot reach the simulator of %s: %s" % (a.state_file, e))
    print(json.dumps(reply, indent=1))
    return 0 if reply.get("ok") else 1


def _certs(a):
    try:
        print(json.dumps(tlsmaterial.ensure(a.dir), indent=1))
    except (OSError, tlsmaterial.TlsError) as e:
        return _fail(str(e))
    return 0


def _fail(message):
    print("gwsim: " + message, file=sys.stderr)
    return 2


def main(argv=None):
    p = _parser()
    a = p.parse_args(argv)
    if a.command is None:
        p.print_help()
        return 2
    return {"serve": _serve, "show": _show, "ctl": _ctl, "certs": _certs}[a.command](a)
