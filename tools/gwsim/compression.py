"""zlib streams (RFC 1950) as both sides use them, with a cap on inflation."""

import threading
import zlib


class InflateError(ValueError):
    pass


def deflate(data):
    return zlib.compress(data, 1)


def inflate(data, cap):
    """Inflates one complete zlib stream; refuses output above cap bytes and trailing data."""
    d = zlib.decompressobj()
    try:
        out = d.decompress(data, cap + 1)
    except zlib.error as e:
        raise InflateError("body is not a zlib stream (%s)" % e) from None
    if len(out) > cap:
        raise InflateError("inflated body larger than %d bytes" % cap)
    if not d.eof:
        raise InflateError("zlib stream incomplete")
    if d.unused_data:
        raise InflateError("data after the end of the zlib stream")
    return out


_bombs = {}
_bomb_lock = threading.Lock()


def bomb(size):
    """A zlib stream that inflates to size zero bytes (cached per size)."""
    with _bomb_lock:
        if size not in _bombs:
            c = zlib.compressobj(9)
            chunk = bytes(1 << 20)
            parts = []
            left = size
            while left > 0:
                n = min(left, len(chunk))
                parts.append(c.compress(chunk[:n]))
                left -= n
            parts.append(c.flush())
            _bombs[size] = b"".join(parts)
        return _bombs[size]
