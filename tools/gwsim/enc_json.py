"""JSON-RPC 1.1: reading calls and writing responses the way the client reads them."""

import binascii
import json
import re

from . import schema, wire
from .values import WireError


def _pairs(problems):
    def hook(pairs):
        out = {}
        for k, v in pairs:
            if k in out:
                problems.add("member %r twice in one object" % k)
            out[k] = v
        return out
    return hook


def _is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def _value(t, v, where, problems):
    k = schema.kind_of(t)
    if k in ("int", "set", "enum", "int64"):
        if not _is_int(v):
            raise WireError(400, "Invalid request: %s: expected an integer, got %s" % (where, json.dumps(v)[:40]))
        lo, hi = (-2 ** 63, 2 ** 63 - 1) if k == "int64" else (-2 ** 31, 2 ** 31 - 1)
        if not lo <= v <= hi:
            raise WireError(400, "Invalid request: %s: %d out of range" % (where, v))
        if k == "enum" and not 0 <= v < schema.enum_bound(t):
            raise WireError(400, "Invalid request: %s: enumeration value %d out of bounds 0 - %d"
                            % (where, v, schema.enum_bound(t) - 1))
        return v
    if k == "bool":
        if not isinstance(v, bool):
            raise WireError(400, "Invalid request: %s: expected true or false, got %s" % (where, json.dumps(v)[:40]))
        return v
    if k == "double":
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            raise WireError(400, "Invalid request: %s: expected a number" % where)
        return float(v)
    if k == "datetime":
        if not _is_int(v):
            if isinstance(v, float):
                problems.add("%s: date as a fraction, expected whole seconds" % where)
            else:
                raise WireError(400, "Invalid request: %s: expected seconds since 1970" % where)
        return wire.unix_in(v)
    if k == "string":
        if not isinstance(v, str):
            raise WireError(400, "Invalid request: %s: expected a string" % where)
        return v
    if k == "binary":
        if not isinstance(v, str):
            raise WireError(400, "Invalid request: %s: expected a base64 string" % where)
        try:
            return wire.b64decode(v)
        except (binascii.Error, UnicodeEncodeError):
            raise WireError(400, "Invalid request: %s: bad base64" % where) from None
    if k == "rec":
        if not isinstance(v, dict):
            raise WireError(400, "Invalid request: %s: expected an object" % where)
        cls = schema.target_of(t)
        fields = dict(schema.RECORDS[cls])
        out = {}
        for n, x in v.items():
            if n not in fields:
                problems.add("%s: unknown member %r of %s" % (where, n, cls))
                continue
            out[n] = _value(fields[n], x, "%s.%s" % (where, n), problems)
            if schema.is_initial(fields[n], out[n]):
                problems.form("%s.%s: member at its initial value, which is left out" % (where, n))
        return out
    if not isinstance(v, list):
        raise WireError(400, "Invalid request: %s: expected an array" % where)
    et = {"list": "rec:" + schema.target_of(t) if k == "list" else "", "intarr": "int", "strarr": "string"}[k]
    out = [_value(et, x, "%s[%d]" % (where, i), problems) for i, x in enumerate(v)]
    if k == "list" and any(e == {} for e in out):
        problems.form("%s: an empty object in a list (all-initial elements are left out)" % where)
    return out


_STRING = re.compile(r'"(?:[^"\\]|\\.)*"', re.S)
# Binary fields travel as bare base64, whose "/" is not escaped.
_BASE64 = re.compile(r'"[A-Za-z0-9+/]*={0,2}"')


def _form_problems(text, problems):
    """The program writes compact JSON, escapes the solidus and writes upper-case hexadecimal escapes."""
    if not text.startswith('{"version":"1.1","method":"'):
        problems.form('request does not start with {"version":"1.1","method":"')
    for m in _STRING.finditer(text):
        s = m.group(0)
        if not _BASE64.fullmatch(s) and re.search(r'(?<!\\)(?:\\\\)*/', s):
            problems.form("unescaped '/' in %s" % s[:40])
            return
        if re.search(r'\\u00[0-9A-F]?[a-f]', s):
            problems.form("lower-case hexadecimal escape in %s" % s[:40])
            return
    outside = _STRING.sub('""', text)
    if any(c in outside for c in " \t\r\n"):
        problems.form("whitespace between JSON tokens")


def decode_call(body, problems):
    """(method, parameter list) of a request object."""
    try:
        text = body.decode("utf-8")
    except UnicodeDecodeError:
        problems.add("request body is not valid UTF-8")
        text = wire.cp1252_decode(body)
    if problems.exact:
        _form_problems(text, problems)
    try:
        req = json.loads(text, object_pairs_hook=_pairs(problems))
    except ValueError as e:
        raise WireError(400, "Invalid request: JSON not well-formed (%s)" % e) from None
    if not isinstance(req, dict):
        raise WireError(400, "Invalid request: not a JSON object")
    if req.get("version") != "1.1":
        problems.add('"version" is %s, expected "1.1"' % json.dumps(req.get("version")))
    method = req.get("method")
    if not isinstance(method, str):
        raise WireError(400, 'Invalid request: no "method"')
    if method not in schema.METHODS:
        raise WireError(404, "Unknown method: %s" % method)
    params = req.get("params")
    if not isinstance(params, list):
        raise WireError(400, 'Invalid request: "params" is not an array')
    params_def, _ = schema.METHODS[method]
    if not params_def and params == [None]:
        params = []
    if len(params) != len(params_def):
        raise WireError(400, "Invalid request: %s takes %d parameters, %d given"
                        % (method, len(params_def), len(params)))
    values = [_value(pt, p, "%s(%s)" % (method, pn), problems) for (pn, pt), p in zip(params_def, params)]
    return method, values


# --- writing ----------------------------------------------------------------------------------

def _text(t, v):
    k = schema.kind_of(t)
    if k in ("int", "set", "enum", "int64"):
        return "%d" % v
    if k == "bool":
        return "true" if v else "false"
    if k == "double":
        return wire.float_text(v)
    if k == "datetime":
        return "%d" % wire.unix_out(v)
    if k == "string":
        return json.dumps(v, ensure_ascii=False)
    if k == "binary":
        return '"%s"' % wire.b64(v)
    if k == "rec":
        members = []
        for n, ft in schema.RECORDS[schema.target_of(t)]:
            x = v.get(n, schema.initial(ft))
            if not schema.is_initial(ft, x):
                members.append('"%s":%s' % (n, _text(ft, x)))
        return "{%s}" % ",".join(members)
    if k == "intarr":
        return "[%s]" % ",".join("%d" % e for e in v)
    if k == "strarr":
        return "[%s]" % ",".join('"%s"' % wire.b64(e) if isinstance(e, bytes) else json.dumps(e, ensure_ascii=False)
                                 for e in v)
    et = "rec:" + schema.target_of(t)
    return "[%s]" % ",".join(_text(et, e) for e in v if not schema.is_initial(et, e))


def encode_result(method, value):
    _, rt = schema.METHODS[method]
    result = "null" if rt is None else _text(rt, value)
    return ('{"version":"1.1","result":%s}' % result).encode("utf-8")


def encode_fault(code, message):
    return ('{"version":"1.1","error":{"name":"JSONRPCError","code":%d,"message":%s}}'
            % (code, json.dumps(message, ensure_ascii=False))).encode("utf-8")
