"""Fault switches: rules that change how the server answers matching calls.

A rule is written as one line: KIND [key=value ...], for example
    error method=RpcItems.Lock code=1700 every=2
    drop when=mid method=RpcItems.New times=1
Keys common to all kinds:
    method=NAME     the RPC method it applies to, * for every method (default *)
    transport=LIST  comma list of rpcp, rpcps, http, https (default: all)
    every=N         fires on every N-th matching call (default 1: every call)
    after=N         lets the first N matching calls pass, counting starts after them (default 0)
    times=K         fires at most K times, then stays inert (default: no limit)
Rules are looked at in the order they were added; once one error rule or one rule that changes the
delivery (drop, stall, oversize, endless, zipbomb, mediatype, truncate, garbage) has fired for a
call, later rules of that group neither count nor fire for it. Delays add up.
"""

import threading

KINDS = {
    # kind: {key: (converter, default)}; a default of ... means the key is required
    "error": {"code": (int, ...), "message": (str, None)},
    "delay": {"seconds": (float, ...)},
    "drop": {"when": (str, "before")},
    "stall": {"seconds": (float, None)},
    "oversize": {"bytes": (int, 16 * 1024 * 1024)},
    "endless": {"part": (str, "body")},
    "zipbomb": {"bytes": (int, 256 * 1024 * 1024)},
    "mediatype": {"type": (str, "text/html"), "status": (int, 200)},
    "truncate": {"part": (str, "body")},
    "garbage": {},
    "vanish": {},
}

HELP = {
    "error": "answer with error CODE (and MESSAGE) instead of running the method",
    "delay": "wait SECONDS before answering",
    "drop": "close the connection before the answer (when=before) or halfway through it (when=mid)",
    "stall": "never answer; hold the connection until the client closes it (or for SECONDS)",
    "oversize": "answer with a well-framed body of BYTES bytes of junk",
    "endless": "answer with a body (part=body) or header line (part=header) that never ends",
    "zipbomb": "answer with a compressed body that inflates to BYTES bytes",
    "mediatype": "HTTP only: answer with Content-Type TYPE and HTTP status STATUS",
    "truncate": "RPCP: header promises more body than is sent (part=body) or the header line is cut "
                "short (part=header), then the connection is closed",
    "garbage": "answer with a correctly framed body that is not a valid response",
    "vanish": "delete the item the call names (Lock, Unlock, Put) behind the client's back, then run the call",
}

DELIVERY = ("drop", "stall", "oversize", "endless", "zipbomb", "mediatype", "truncate", "garbage")
TRANSPORTS = ("rpcp", "rpcps", "http", "https")
ENUM_KEYS = {"drop": ("when", ("before", "mid")), "endless": ("part", ("body", "header")),
             "truncate": ("part", ("body", "header"))}


class FaultError(ValueError):
    pass


def parse_rule(text_or_words):
    """A rule dict from 'KIND key=value ...' (a string or a list of words)."""
    words = text_or_words.split() if isinstance(text_or_words, str) else list(text_or_words)
    if not words:
        raise FaultError("empty fault rule")
    kind = words[0]
    if kind not in KINDS:
        raise FaultError("unknown fault kind %r (known: %s)" % (kind, ", ".join(KINDS)))
    rule = {"kind": kind, "method": "*", "transport": list(TRANSPORTS), "every": 1, "times": None, "after": 0}
    options = KINDS[kind]
    for n, (_, default) in options.items():
        rule[n] = default
    for w in words[1:]:
        if "=" not in w:
            raise FaultError("expected key=value, got %r" % w)
        key, val = w.split("=", 1)
        try:
            if key == "method":
                rule["method"] = val
            elif key == "transport":
                ts = [t.strip() for t in val.split(",") if t.strip()]
                bad = [t for t in ts if t not in TRANSPORTS + ("any",)]
                if bad:
                    raise FaultError("unknown transport %s (known: %s)" % (bad[0], ", ".join(TRANSPORTS)))
                rule["transport"] = list(TRANSPORTS) if "any" in ts else ts
            elif key in ("every", "times"):
                rule[key] = int(val)
                if rule[key] < 1:
                    raise FaultError("%s must be at least 1" % key)
            elif key == "after":
                rule[key] = int(val)
                if rule[key] < 0:
                    raise FaultError("after must not be negative")
            elif key in options:
                rule[key] = options[key][0](val)
            else:
                raise FaultError("unknown key %r for %s (known: method, transport, every, times, after%s)"
                                 % (key, kind, "".join(", " + k for k in options)))
        except ValueError as e:
            if isinstance(e, FaultError):
                raise
            raise FaultError("bad value for %s: %r" % (key, val)) from None
    for n, (_, default) in options.items():
        if rule[n] is ...:
            raise FaultError("%s needs %s=..." % (kind, n))
    if kind in ENUM_KEYS:
        key, allowed = ENUM_KEYS[kind]
        if rule[key] not in allowed:
            raise FaultError("%s=%s: expected one of %s" % (key, rule[key], ", ".join(allowed)))
    if kind == "error" and rule["message"] is None:
        rule["message"] = "Simulated error %d" % rule["code"]
    rule["seen"] = 0
    rule["fired"] = 0
    return rule


def describe(rule):
    keys = [k for k in KINDS[rule["kind"]]] + ["method", "every", "times", "after"]
    parts = [rule["kind"]] + ["%s=%s" % (k, rule[k]) for k in keys if rule.get(k) is not None and
                              not (k == "after" and rule[k] == 0)]
    if sorted(rule["transport"]) != sorted(TRANSPORTS):
        parts.append("transport=" + ",".join(rule["transport"]))
    return " ".join(parts)


class Plan:
    """What the faults decided for one call."""

    def __init__(self):
        self.delay = 0.0
        self.error = None       # (code, message)
        self.vanish = False
        self.delivery = None    # rule dict of a DELIVERY kind
        self.names = []


class Faults:
    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []
        self.stop_event = threading.Event()

    def add(self, rule):
        with self.lock:
            self.rules.append(rule)
        return rule

    def clear(self):
        with self.lock:
            n = len(self.rules)
            self.rules = []
        return n

    def listing(self):
        with self.lock:
            return [dict(describe=describe(r), seen=r["seen"], fired=r["fired"]) for r in self.rules]

    def plan(self, method, transport):
        p = Plan()
        with self.lock:
            for r in self.rules:
                if r["method"] not in ("*", method) or transport not in r["transport"]:
                    continue
                if r["times"] is not None and r["fired"] >= r["times"]:
                    continue
                kind = r["kind"]
                if kind == "mediatype" and not transport.startswith("http"):
                    continue
                if kind == "truncate" and not transport.startswith("rpcp"):
                    continue
                if (kind in DELIVERY and p.delivery is not None) or (kind == "error" and p.error is not None):
                    continue  # an earlier rule already decides this part of the answer
                r["seen"] += 1
                if r["seen"] <= r["after"] or (r["seen"] - r["after"]) % r["every"]:
                    continue
                r["fired"] += 1
                p.names.append(describe(r))
                if kind == "error" and p.error is None:
                    p.error = (r["code"], r["message"])
                elif kind == "delay":
                    p.delay += r["seconds"]
                elif kind == "vanish":
                    p.vanish = True
                elif kind in DELIVERY and p.delivery is None:
                    p.delivery = r
        return p
