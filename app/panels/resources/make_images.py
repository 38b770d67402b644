#!/usr/bin/env python3
"""Draws the search field's pictures: magnifier, clear cross, hover and pressed backgrounds.

Run from this folder; the outputs are committed so the build needs no generator.
"""
import math
import struct
import zlib


def write_png(path, w, h, pixel):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def coverage(distance, width):
    """Anti-aliased stroke: 1 inside half the width, fading over one pixel."""
    return max(0.0, min(1.0, width / 2 + 0.5 - distance))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


GREY = (90, 90, 90)


def magnifier(x, y):
    cx, cy, r = 7.0, 7.0, 4.5
    px, py = x + 0.5, y + 0.5
    ring = coverage(abs(math.hypot(px - cx, py - cy) - r), 1.6)
    handle = coverage(segment_distance(px, py, 10.3, 10.3, 15.0, 15.0), 2.4)
    a = max(ring, handle)
    return (*GREY, int(255 * a))


def cross(x, y):
    px, py = x + 0.5, y + 0.5
    a = max(coverage(segment_distance(px, py, 5, 5, 13, 13), 1.8),
            coverage(segment_distance(px, py, 13, 5, 5, 13), 1.8))
    return (*GREY, int(255 * a))


def disc(colour, alpha):
    def pixel(x, y):
        a = coverage(math.hypot(x + 0.5 - 9, y + 0.5 - 9), 16.0)
        return (*colour, int(alpha * a))
    return pixel


write_png("discovery.png", 18, 18, magnifier)
write_png("search_line_edit_clear.png", 18, 18, cross)
write_png("search_line_edit_hover.png", 18, 18, disc((120, 160, 220), 90))
write_png("search_line_edit_active.png", 18, 18, disc((60, 110, 200), 150))
