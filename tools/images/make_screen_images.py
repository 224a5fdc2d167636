#!/usr/bin/env python3
"""Draws the chat list's and push-to-talk screen's pictures into resources/images (plain PNG, no
libraries beyond the standard ones). Run from the repository root; the output is committed."""
import math
import struct
import zlib
from pathlib import Path

OUT = Path("resources/images")


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(max(0, min(255, int(round(c * 255)))) for c in pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    path.write_bytes(data)


def disc(colour, size, ring=0.0, glyph=None):
    c = (size - 1) / 2

    def pixel(x, y):
        d = math.hypot(x - c, y - c)
        if d > c:
            return (0, 0, 0, 0)
        edge = min(1.0, c - d)  # soft edge
        shade = 1.0 - 0.45 * (d / c)
        if ring and d > c * (1 - ring):
            shade *= 0.6
        r, g, b = (v * shade for v in colour)
        if glyph and glyph(x - c, y - c, c):
            r, g, b = 1, 1, 1
        return (r, g, b, edge)

    return pixel


def gear(dx, dy, r):
    d = math.hypot(dx, dy)
    teeth = 0.55 + 0.08 * (1 if math.cos(8 * math.atan2(dy, dx)) > 0 else 0)
    return 0.22 * r < d < teeth * r


def letter_f(dx, dy, r):
    u, v = dx / r, dy / r
    return (-0.2 < u < 0.0 and -0.5 < v < 0.55) or (-0.2 < u < 0.3 and -0.5 < v < -0.32) or (-0.2 < u < 0.2 and -0.1 < v < 0.06)


def bird(dx, dy, r):
    u, v = dx / r, dy / r
    return (u + 0.05) ** 2 / 0.25 + (v - 0.05) ** 2 / 0.09 < 1 or (u - 0.3) ** 2 + (v + 0.2) ** 2 < 0.03


def coach(height):
    # A dim veil with a bright ring round the compose button at the top right.
    cx, cy = 296, 42

    def pixel(x, y):
        d = math.hypot(x - cx, y - cy)
        if 22 < d < 27:
            return (1, 0.85, 0.2, 0.95)
        if d <= 22:
            return (0, 0, 0, 0)
        return (0.05, 0.08, 0.15, 0.72)

    return pixel


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    png(OUT / "pttbuttonoff.png", 160, 160, disc((0.62, 0.66, 0.74), 160, ring=0.08))
    png(OUT / "pttbuttonon.png", 160, 160, disc((0.9, 0.22, 0.16), 160, ring=0.08))
    png(OUT / "fborb.png", 32, 32, disc((0.23, 0.35, 0.6), 32, glyph=letter_f))
    png(OUT / "twitterorb.png", 32, 32, disc((0.3, 0.65, 0.9), 32, glyph=bird))
    png(OUT / "bluegearorb.png", 32, 32, disc((0.2, 0.4, 0.85), 32, glyph=gear))
    png(OUT / "coachmarks.png", 320, 480, coach(480))
    png(OUT / "coachmarks-568h.png", 320, 568, coach(568))


if __name__ == "__main__":
    main()
