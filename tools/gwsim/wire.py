"""Text and number forms shared by the three encodings."""

import base64
import datetime
import decimal
import re

# Windows-1252, with the five bytes it leaves undefined mapped to U+0081.. as Windows does.
_CP_DEC = []
for _b in range(256):
    try:
        _CP_DEC.append(bytes([_b]).decode("cp1252"))
    except UnicodeDecodeError:
        _CP_DEC.append(chr(_b))
_CP_ENC = {c: b for b, c in enumerate(_CP_DEC)}


def cp1252_decode(data):
    return "".join(_CP_DEC[b] for b in data)


def cp1252_encode(text):
    """Characters that Windows-1252 lacks become '?'."""
    return bytes(_CP_ENC.get(c, 0x3F) for c in text)


def cp1252_lossless(text):
    return all(c in _CP_ENC for c in text)


EPOCH = datetime.datetime(1899, 12, 30)
UNIX_DAYS = 25569


def days_to_datetime(d):
    return EPOCH + datetime.timedelta(days=d)


def datetime_to_days(dt):
    delta = dt - EPOCH
    return delta.days + (delta.seconds + delta.microseconds / 1e6) / 86400.0


def iso_out(d):
    """XML-RPC date text: 20240131T08:05:00, zero as 00000000T00:00:00."""
    if d == 0:
        return "00000000T00:00:00"
    dt = days_to_datetime(d) + datetime.timedelta(milliseconds=0.5)
    return "%04d%02d%02dT%02d:%02d:%02d" % (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second)


_ISO_RE = re.compile(r"^(\d{4})-?(\d{2})-?(\d{2})T(\d{2}):?(\d{2}):?(\d{2})$")


def iso_in(text):
    """Reads 20240131T08:05:00 (dashes and colons optional); None when malformed."""
    m = _ISO_RE.match(text.strip())
    if not m:
        return None
    y, mo, da, h, mi, s = (int(g) for g in m.groups())
    if y == 0 or mo == 0:
        return 0.0
    try:
        return datetime_to_days(datetime.datetime(y, mo, da, h, mi, s))
    except ValueError:
        return None


def unix_out(d):
    """Whole seconds since 1970 (no time zone), ties to even."""
    return round((d - UNIX_DAYS) * 86400)


def unix_in(secs):
    return secs / 86400.0 + UNIX_DAYS


def float_text(x):
    """Fixed notation with a full stop, trailing zeros trimmed down to one decimal; no exponent."""
    if x == 0:
        return "0.0"
    text = format(decimal.Decimal(repr(float(x))), "f")
    if "." not in text:
        return text + ".0"
    text = text.rstrip("0")
    return text + "0" if text.endswith(".") else text


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))


def view_datetime(d):
    """Readable form of a date value for the store view."""
    if d == 0:
        return None
    try:
        dt = days_to_datetime(d) + datetime.timedelta(microseconds=500)
    except OverflowError:
        return d
    ms = dt.microsecond // 1000
    text = dt.strftime("%Y-%m-%dT%H:%M:%S")
    return text + (".%03d" % ms if ms else "")


def b64(data):
    return base64.b64encode(data).decode("ascii")


_B64_ALPHABET = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=")


def b64decode(text):
    """Base64 text as a reader must take it: characters outside the alphabet (line breaks that
    Python's xmlrpc.client and others write every 76 characters, blanks) are skipped; a wrong
    length or misplaced padding still raises binascii.Error."""
    kept = "".join(c for c in text if c in _B64_ALPHABET)
    return base64.b64decode(kept.encode("ascii"), validate=True)
