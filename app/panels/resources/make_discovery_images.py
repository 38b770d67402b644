#!/usr/bin/env python3
"""Draws the pictures of the discovery dialogs: plus and minus, the three status dots,
the warning and info marks, the window logo and the two Force IP pictures.

Run from this folder; the outputs are committed so the build needs no generator.
"""
import math
import os
import struct
import zlib


def rgba_rows(w, h, pixel):
    return [[pixel(x, y) for x in range(w)] for y in range(h)]


def write_png(path, w, h, pixel):
    raw = bytearray()
    for row in rgba_rows(w, h, pixel):
        raw.append(0)
        for p in row:
            raw.extend(p)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def write_bmp(path, w, h, pixel):
    rows = b""
    for y in reversed(range(h)):
        for x in range(w):
            r, g, b, _ = pixel(x, y)
            rows += bytes((b, g, r))
        rows += b"\0" * ((4 - (w * 3) % 4) % 4)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)


def write_dot_xpm(path, name, colour):
    size = 16
    lines = []
    for y in range(size):
        row = ""
        for x in range(size):
            d = math.hypot(x - 7.5, y - 7.5)
            row += "#" if d <= 5.5 else ("o" if d <= 6.5 else " ")
        lines.append(row)
    body = ",\n".join('"%s"' % r for r in lines)
    with open(path, "w") as f:
        f.write('/* XPM */\nstatic const char* %s[] = {\n"16 16 3 1",\n" \tc None",\n"o\tc #303030",\n"#\tc %s",\n%s};\n'
                % (name, colour, body))


def cover(d, width):
    return max(0.0, min(1.0, width / 2 + 0.5 - d))


def bar_icon(vertical):
    def pixel(x, y):
        a = cover(abs(y - 7.5), 3) * (1.0 if 2 <= x <= 13 else 0.0)
        if vertical:
            a = max(a, cover(abs(x - 7.5), 3) * (1.0 if 2 <= y <= 13 else 0.0))
        return (40, 120, 40, int(255 * a)) if vertical else (170, 40, 40, int(255 * a))
    return pixel


def triangle(size, fill):
    def pixel(x, y):
        cx = size / 2
        top, bottom = size * 0.08, size * 0.92
        t = (y - top) / (bottom - top)
        half = t * size * 0.46
        inside = 0 <= t <= 1 and abs(x + 0.5 - cx) <= half
        if not inside:
            return (0, 0, 0, 0)
        mark = (abs(x + 0.5 - cx) <= size * 0.06 and (0.3 <= t <= 0.7 or 0.78 <= t <= 0.88))
        return (20, 20, 20, 255) if mark else fill
    return pixel


def info(x, y):
    d = math.hypot(x - 7.5, y - 7.5)
    if d > 7.5:
        return (0, 0, 0, 0)
    mark = abs(x - 7.5) <= 1 and (6 <= y <= 12 or 3 <= y <= 4)
    return (255, 255, 255, 255) if mark else (40, 90, 200, 255)


def logo(x, y):
    band = (x + y) // 6 % 2
    return (20, 60, 120, 255) if band else (230, 180, 40, 255)


def adapter(x, y):
    s = 96
    if 14 <= y <= 62 and 8 <= x <= 88:
        if 22 <= y <= 40 and 18 <= x <= 44:
            return (220, 220, 220, 255)
        return (30, 110, 60, 255)
    if 62 < y <= 72 and 24 <= x <= 80 and (x // 6) % 2 == 0:
        return (210, 170, 40, 255)
    return (0, 0, 0, 0)


write_png("plus.png", 16, 16, bar_icon(True))
write_png("minus.png", 16, 16, bar_icon(False))
write_dot_xpm("green.xpm", "green", "#20B040")
write_dot_xpm("red.xpm", "red", "#D02020")
write_dot_xpm("blue.xpm", "blue", "#2050D0")
write_png("warning.png", 16, 16, triangle(16, (240, 190, 20, 255)))
write_png("info.png", 16, 16, info)
write_bmp("brindlemarHallwick_32x32.bmp", 32, 32, logo)
write_png("res/img/icons8-achtung-48.png", 48, 48, triangle(48, (240, 190, 20, 255)))
write_png("res/img/icons8-netzwerkkarte-96.png", 96, 96, adapter)
