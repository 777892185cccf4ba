"""XML-RPC: reading calls and writing responses the way the client reads them."""

import binascii
import xml.etree.ElementTree as ET

from . import schema, wire
from .values import WireError

_INT_TAGS = ("i4", "int")


def _typed(value_elem):
    """(type tag, element or text) of a <value>: an untyped value is text."""
    children = list(value_elem)
    if not children:
        return "", value_elem.text or ""
    if len(children) > 1:
        raise WireError(400, "Invalid request: <value> holds more than one element")
    c = children[0]
    return c.tag, c


def _text(e):
    return e.text or ""


def _int(text, lo, hi, where):
    try:
        v = int(text.strip())
    except ValueError:
        raise WireError(400, "Invalid request: %s: %r is not an integer" % (where, text)) from None
    if not lo <= v <= hi:
        raise WireError(400, "Invalid request: %s: %d out of range" % (where, v))
    return v


def _scalar(t, tag, payload, where, problems):
    k = schema.kind_of(t)
    if k in ("int", "set", "enum"):
        if tag not in _INT_TAGS:
            problems.add("%s: expected <i4>, got %s" % (where, "<%s>" % tag if tag else "text"))
        elif tag != "i4":
            problems.form("%s: <%s> instead of <i4>" % (where, tag))
        v = _int(_text(payload) if tag else payload, -2 ** 31, 2 ** 31 - 1, where)
        if k == "enum" and not 0 <= v < schema.enum_bound(t):
            raise WireError(400, "Invalid request: %s: enumeration value %d out of bounds 0 - %d"
                            % (where, v, schema.enum_bound(t) - 1))
        return v
    if k == "int64":
        if tag not in ("i8",) + _INT_TAGS:
            problems.add("%s: expected <i8>, got %s" % (where, tag or "text"))
        elif tag != "i8":
            problems.form("%s: <%s> instead of <i8>" % (where, tag))
        return _int(_text(payload) if tag else payload, -2 ** 63, 2 ** 63 - 1, where)
    if k == "bool":
        if tag != "boolean":
            problems.add("%s: expected <boolean>, got %s" % (where, tag or "text"))
        text = (_text(payload) if tag else payload).strip()
        if text not in ("0", "1"):
            raise WireError(400, "Invalid request: %s: Boolean %r" % (where, text))
        return text == "1"
    if k == "double":
        if tag != "double":
            problems.add("%s: expected <double>, got %s" % (where, tag or "text"))
        text = (_text(payload) if tag else payload).strip()
        try:
            return float(text)
        except ValueError:
            raise WireError(400, "Invalid request: %s: %r is not a number" % (where, text)) from None
    if k == "datetime":
        if tag != "dateTime.iso8601":
            problems.add("%s: expected <dateTime.iso8601>, got %s" % (where, tag or "text"))
        text = _text(payload) if tag else payload
        d = wire.iso_in(text)
        if d is None:
            raise WireError(400, "Invalid request: %s: %r is not a date" % (where, text))
        return d
    if k == "string":
        if tag not in ("", "string"):
            problems.add("%s: expected text, got <%s>" % (where, tag))
        elif tag:
            problems.form("%s: <string> around text" % where)
        return _text(payload) if tag else payload
    if k == "binary":
        if tag != "base64":
            problems.add("%s: expected <base64>, got %s" % (where, tag or "text"))
        text = _text(payload) if tag else payload
        try:
            return wire.b64decode(text)
        except (binascii.Error, UnicodeEncodeError):
            raise WireError(400, "Invalid request: %s: bad base64" % where) from None
    raise AssertionError(t)


def _value(t, value_elem, where, problems):
    tag, payload = _typed(value_elem)
    k = schema.kind_of(t)
    if k == "rec":
        if tag == "" and not payload.strip():
            return {}  # an all-initial record parameter travels as <value></value>
        if tag != "struct":
            raise WireError(400, "Invalid request: %s: expected <struct>" % where)
        return _struct(schema.target_of(t), payload, where, problems)
    if k in ("list", "intarr", "strarr"):
        if tag != "array":
            raise WireError(400, "Invalid request: %s: expected <array>" % where)
        data = payload.find("data")
        if data is None:
            raise WireError(400, "Invalid request: %s: <array> without <data>" % where)
        out = []
        for i, ve in enumerate(data.findall("value")):
            w = "%s[%d]" % (where, i)
            if k == "list":
                out.append(_value("rec:" + schema.target_of(t), ve, w, problems))
            elif k == "intarr":
                out.append(_scalar("int", *_typed(ve), w, problems))
            else:
                et, ep = _typed(ve)
                out.append(_scalar("binary" if et == "base64" else "string", et, ep, w, problems))
        return out
    return _scalar(t, tag, payload, where, problems)


def _struct(cls, struct_elem, where, problems):
    fields = dict(schema.RECORDS[cls])
    out = {}
    for m in struct_elem.findall("member"):
        ne, ve = m.find("name"), m.find("value")
        if ne is None or ve is None:
            raise WireError(400, "Invalid request: %s: <member> without <name> or <value>" % where)
        name = ne.text or ""
        if name not in fields:
            problems.add("%s: unknown member %r of %s" % (where, name, cls))
            continue
        if name in out:
            problems.add("%s: member %r twice" % (where, name))
        out[name] = _value(fields[name], ve, "%s.%s" % (where, name), problems)
        if schema.is_initial(fields[name], out[name]):
            problems.form("%s.%s: member at its initial value, which is left out" % (where, name))
    if len(list(struct_elem)) != len(struct_elem.findall("member")):
        problems.add("%s: <struct> holds elements other than <member>" % where)
    return out


PROLOG = '<?xml version="1.0" encoding="UTF-8"?>'
_TYPE_TAGS = {"i4", "int", "i8", "boolean", "double", "dateTime.iso8601", "string", "base64", "name", "methodName"}


def _layout_problems(root, problems):
    """The program writes one line without whitespace between elements."""
    for e in root.iter():
        children = list(e)
        if children and e.tag != "value" and (e.text or ""):
            problems.form("text %r inside <%s>" % (e.text[:20], e.tag))
            return
        for c in children:
            if c.tail:
                problems.form("text %r after <%s>" % (c.tail[:20], c.tag))
                return


def decode_call(body, problems):
    """(method, parameter list) of a methodCall document."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        raise WireError(400, "Invalid request: XML not well-formed (%s)" % e) from None
    if problems.exact:
        if not body.startswith(PROLOG.encode() + b"<methodCall><methodName>"):
            problems.form("request does not start with %s<methodCall><methodName>" % PROLOG)
        _layout_problems(root, problems)
    if root.tag != "methodCall":
        raise WireError(400, "Invalid request: root element <%s>, expected <methodCall>" % root.tag)
    ne = root.find("methodName")
    if ne is None or not (ne.text or "").strip():
        raise WireError(400, "Invalid request: no <methodName>")
    method = ne.text
    if method not in schema.METHODS:
        raise WireError(404, "Unknown method: %s" % method)
    params_def, _ = schema.METHODS[method]
    pe = root.find("params")
    plist = [] if pe is None else pe.findall("param")
    if pe is None:
        problems.add("%s: no <params> element" % method)
    if len(plist) != len(params_def):
        raise WireError(400, "Invalid request: %s takes %d parameters, %d given"
                        % (method, len(params_def), len(plist)))
    values = []
    for (pn, pt), p in zip(params_def, plist):
        ve = p.find("value")
        if ve is None:
            raise WireError(400, "Invalid request: <param> without <value>")
        values.append(_value(pt, ve, "%s(%s)" % (method, pn), problems))
    return method, values


# --- writing ----------------------------------------------------------------------------------

def _member_markup(t, v):
    """Markup of a struct member's value, or None when the client's writer would leave it out."""
    if schema.is_initial(t, v):
        return None
    return _markup(t, v)


def _markup(t, v):
    k = schema.kind_of(t)
    if k in ("int", "set", "enum"):
        return "<i4>%d</i4>" % v
    if k == "bool":
        return "<boolean>%d</boolean>" % (1 if v else 0)
    if k == "int64":
        return "<i8>%d</i8>" % v
    if k == "double":
        return "<double>%s</double>" % wire.float_text(v)
    if k == "datetime":
        return "<dateTime.iso8601>%s</dateTime.iso8601>" % wire.iso_out(v)
    if k == "string":
        return wire.xml_escape(v)
    if k == "binary":
        return "<base64>%s</base64>" % wire.b64(v)
    if k == "rec":
        members = []
        for n, ft in schema.RECORDS[schema.target_of(t)]:
            m = _member_markup(ft, v.get(n, schema.initial(ft)))
            if m is not None:
                members.append("<member><name>%s</name><value>%s</value></member>" % (n, m))
        return "<struct>%s</struct>" % "".join(members) if members else ""
    parts = []
    for e in v:
        if k == "intarr":
            parts.append("<value><i4>%d</i4></value>" % e)
        elif k == "strarr":
            parts.append("<value>%s</value>" % (_markup("binary", e) if isinstance(e, bytes) else wire.xml_escape(e)))
        else:
            parts.append("<value>%s</value>" % _markup("rec:" + schema.target_of(t), e))
    return "<array><data>%s</data></array>" % "".join(parts)


def encode_result(method, value):
    _, rt = schema.METHODS[method]
    if rt is None:
        body = "<params></params>"
    else:
        body = "<params><param><value>%s</value></param></params>" % _markup(rt, value)
    return (PROLOG + "<methodResponse>" + body + "</methodResponse>").encode("utf-8")


def encode_fault(code, message):
    return (PROLOG + "<methodResponse><fault><value><struct>"
            "<member><name>faultCode</name><value><int>%d</int></value></member>"
            "<member><name>faultString</name><value><string>%s</string></value></member>"
            "</struct></value></fault></methodResponse>" % (code, wire.xml_escape(message))).encode("utf-8")
