#!/usr/bin/env python3
"""Writes the placeholder icon (packaging/icons/adrelon.svg) as PNG files at the hicolor sizes a
tray and a menu use, with the standard library alone: a blue rounded square with two white
arrows, one to the right above and one to the left below.

    python3 packaging/make_placeholder_icons.py OUT_FOLDER      # OUT_FOLDER/<size>/adrelon.png
"""

import os
import struct
import sys
import zlib

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
BLUE = (0x2A, 0x6F, 0xB0)
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y):
    # The square spans 2..46 of a 48 unit canvas, corners of radius 8 (as in the SVG).
    lo, hi, r = 2.0, 46.0, 8.0
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_arrow(x, y, top, right):
    # Shaft 12..30 (or 18..36) of height 4 around top, head a triangle of 8 units.
    if right:
        if 10 <= x <= 30 and top - 2.5 <= y <= top + 2.5:
            return True
        return 30 <= x <= 39 and abs(y - top) <= (39 - x) * 0.8
    if 18 <= x <= 38 and top - 2.5 <= y <= top + 2.5:
        return True
    return 9 <= x <= 18 and abs(y - top) <= (x - 9) * 0.8


def colour(x, y):
    if inside_arrow(x, y, 17.0, True) or inside_arrow(x, y, 31.0, False):
        return WHITE + (255,)
    if inside_rounded_square(x, y):
        return BLUE + (255,)
    return (0, 0, 0, 0)


def render(size, samples=4):
    rows = []
    scale = 48.0 / size
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour((px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale)
                    for i in range(3):
                        acc[i] += c[i] * c[3]
                    acc[3] += c[3]
            n = samples * samples
            alpha = acc[3] / n
            rgb = [int(round(acc[i] / acc[3])) if acc[3] else 0 for i in range(3)]
            row += bytes(rgb + [int(round(alpha))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
    for size in SIZES:
        folder = os.path.join(out, "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "adrelon.png"), "wb") as f:
            f.write(png(size, render(size)))


if __name__ == "__main__":
    main()
