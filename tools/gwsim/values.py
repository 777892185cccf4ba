"""Decoded values: the lossless JSON form kept in the store and the compact view shown to people.

A record is a dict of field name -> value holding the members that arrived (text encodings
leave initial values out; the binary encoding carries every field). Binary fields are bytes,
dates are days since 1899-12-30 as float.
"""

import base64

from . import schema, wire


class WireError(Exception):
    """A request the server cannot accept; code and message go back to the client."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


class Problems:
    """Deviations from what a correct client sends. In strict mode the first one fails the call."""

    def __init__(self, strict=True, exact=False):
        self.strict = strict
        self.exact = exact      # the program's own client: hold it to its exact form as well
        self.items = []

    def form(self, text):
        """A deviation from the program's own form that other XML-RPC/JSON-RPC clients may show."""
        if self.exact:
            self.add(text + " (the program's client does not send this)")

    def add(self, text):
        self.items.append(text)
        if self.strict:
            raise WireError(400, "Invalid request: " + text)


def to_json(t, v):
    """Lossless JSON-able form."""
    k = schema.kind_of(t)
    if k == "binary":
        return wire.b64(v)
    if k == "rec":
        fields = dict(schema.RECORDS[schema.target_of(t)])
        return {n: to_json(fields[n], x) if n in fields else x for n, x in v.items()}
    if k == "list":
        return [to_json("rec:" + schema.target_of(t), e) for e in v]
    if k == "strarr":
        return [wire.b64(e) if isinstance(e, bytes) else e for e in v]
    return v


def from_json(t, j):
    k = schema.kind_of(t)
    if k == "binary":
        return base64.b64decode(j)
    if k == "rec":
        fields = dict(schema.RECORDS[schema.target_of(t)])
        return {n: from_json(fields[n], x) for n, x in j.items() if n in fields}
    if k == "list":
        return [from_json("rec:" + schema.target_of(t), e) for e in j]
    if k in ("double", "datetime"):
        return float(j)
    return j


def view(t, v):
    """Compact readable form: initial values left out, dates as ISO text, binary as base64."""
    k = schema.kind_of(t)
    if k == "rec":
        fields = dict(schema.RECORDS[schema.target_of(t)])
        out = {}
        for n, x in v.items():
            ft = fields.get(n)
            if ft is None:
                out[n] = x
            elif not schema.is_initial(ft, x):
                out[n] = view(ft, x)
        return out
    if k == "list":
        return [view("rec:" + schema.target_of(t), e) for e in v]
    if k == "datetime":
        return wire.view_datetime(v)
    if k in ("binary",):
        return wire.b64(v)
    if k == "strarr":
        return [wire.b64(e) if isinstance(e, bytes) else e for e in v]
    return v


def from_view(t, j):
    """Fills a record from a hand-written view (group lists, test fixtures)."""
    k = schema.kind_of(t)
    if k == "rec":
        fields = schema.RECORDS[schema.target_of(t)]
        return {n: from_view(ft, j[n]) if n in j else schema.initial(ft) for n, ft in fields}
    if k == "list":
        return [from_view("rec:" + schema.target_of(t), e) for e in j]
    if k == "datetime":
        if isinstance(j, str):
            d = wire.iso_in(j.replace("-", "").split(".")[0])
            return d or 0.0
        return float(j or 0)
    if k == "binary":
        return base64.b64decode(j) if isinstance(j, str) else bytes(j)
    if k == "double":
        return float(j)
    if k == "bool":
        return bool(j)
    return j


def full(t, v):
    """The record with every field present (absent members take their initial values)."""
    k = schema.kind_of(t)
    if k == "rec":
        return {n: full(ft, v[n]) if n in v else full(ft, schema.initial(ft))
                for n, ft in schema.RECORDS[schema.target_of(t)]}
    if k == "list":
        return [full("rec:" + schema.target_of(t), e) for e in v]
    return v
