#!/usr/bin/env python3
"""Draws the program's logo (128x128 RGBA) and writes it as logo.png beside
this script: a blue disc with a lighter ring and a white eighth note. Only
the standard library: pixels are computed here and packed with zlib."""
import math
import os
import struct
import zlib

SIZE = 128


def coverage(distance):
    """Antialiased edge: 1 inside, 0 outside, a one-pixel ramp between."""
    return max(0.0, min(1.0, 0.5 - distance))


def note(x, y):
    """Signed-ish distance to the note: a tilted oval head, a stem, a flag."""
    hx, hy = x - 52, y - 88
    c, s = math.cos(-0.45), math.sin(-0.45)
    u, v = hx * c - hy * s, hx * s + hy * c
    head = math.hypot(u / 15.0, v / 10.5) - 1.0
    head *= 10.5
    stem = max(abs(x - 65) - 3.5, abs(y - 58) - 32)
    fx, fy = x - 66, y - 30
    flag = max(abs(fy - 0.55 * fx) - 5.0, -fx, fx - 24)
    return min(head, stem, flag)


def pixel(x, y):
    cx, cy = x + 0.5 - SIZE / 2, y + 0.5 - SIZE / 2
    r = math.hypot(cx, cy)
    disc = coverage(r - 60)
    if disc == 0:
        return (0, 0, 0, 0)
    t = (cy + 64) / 128.0
    base = (int(40 + 30 * (1 - t)), int(90 + 60 * (1 - t)), int(170 + 60 * (1 - t)))
    ring = coverage(abs(r - 55) - 2.0)
    col = [b + (230 - b) * ring * 0.6 for b in base]
    n = coverage(note(x + 0.5, y + 0.5))
    col = [c + (255 - c) * n for c in col]
    return (int(col[0]), int(col[1]), int(col[2]), int(255 * disc))


def main():
    rows = b""
    for y in range(SIZE):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "logo.png"), "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
