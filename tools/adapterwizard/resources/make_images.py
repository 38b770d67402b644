#!/usr/bin/env python3
"""Draws the wizard's images: logo, program icon, loading animation, link icons.

Run from this folder; the outputs are committed so the build needs no generator.
"""
import math
import struct
import zlib

# ---- PNG (RGBA) ----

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

# 5 x 7 capitals for the maker's name.
GLYPHS = {
    "B": ["1111 ", "1   1", "1   1", "1111 ", "1   1", "1   1", "1111 "],
    "R": ["1111 ", "1   1", "1   1", "1111 ", "1 1  ", "1  1 ", "1   1"],
    "I": [" 111 ", "  1  ", "  1  ", "  1  ", "  1  ", "  1  ", " 111 "],
    "N": ["1   1", "11  1", "1 1 1", "1  11", "1   1", "1   1", "1   1"],
    "D": ["1111 ", "1   1", "1   1", "1   1", "1   1", "1   1", "1111 "],
    "L": ["1    ", "1    ", "1    ", "1    ", "1    ", "1    ", "11111"],
    "E": ["11111", "1    ", "1    ", "1111 ", "1    ", "1    ", "11111"],
    "M": ["1   1", "11 11", "1 1 1", "1   1", "1   1", "1   1", "1   1"],
    "A": [" 111 ", "1   1", "1   1", "11111", "1   1", "1   1", "1   1"],
}

def logo():
    w, h, scale = 171, 65, 3
    word = "BRINDLEMAR"
    pitch = 5 * scale + 2  # glyph and a narrow gap, so the name fits the width
    text_w = len(word) * pitch - 2
    x0, y0 = (w - text_w) // 2, 20
    def pixel(x, y):
        # a slanted bar above and below the name in the maker's blue
        if 4 <= y <= 8 and 10 <= x - (8 - y) <= w - 11:
            return (0, 84, 166, 255)
        if 56 <= y <= 58 and 10 <= x <= w - 11:
            return (0, 84, 166, 255)
        gx, gy = x - x0, y - y0
        if 0 <= gy < 7 * scale and 0 <= gx < text_w:
            ci, cx = divmod(gx, pitch)
            if cx < 5 * scale:
                row = GLYPHS[word[ci]][gy // scale]
                if row[cx // scale] == "1":
                    return (40, 40, 40, 255)
        return (255, 255, 255, 0)
    write_png("brindlemar.png", w, h, pixel)

def program_icon():
    def pixel(x, y):
        d = math.hypot(x - 7.5, y - 7.5)
        if d <= 7.5:
            # two ports joined: a link mark in white on blue
            if 6 <= y <= 9 and 3 <= x <= 12:
                return (255, 255, 255, 255)
            return (0, 84, 166, 255)
        return (0, 0, 0, 0)
    write_png("ivelton.png", 16, 16, pixel)

# ---- XPM link icons: filled circle, black outline, transparent ground ----

def write_xpm(path, name, light, dark):
    size = 32
    rows = []
    for y in range(size):
        row = ""
        for x in range(size):
            d = math.hypot(x - 15.5, y - 15.5)
            if d > 14.5:
                row += " "
            elif d > 13.0:
                row += "k"
            elif math.hypot(x - 12, y - 12) < 7.5:
                row += "l"
            else:
                row += "d"
        rows.append(row)
    with open(path, "w") as f:
        f.write("/* XPM */\nstatic const char *%s[] = {\n" % name)
        f.write('"%d %d 4 1",\n' % (size, size))
        f.write('"  c None",\n"k c #000000",\n"l c %s",\n"d c %s",\n' % (light, dark))
        f.write(",\n".join('"%s"' % r for r in rows))
        f.write("\n};\n")

# ---- animated GIF with LZW ----

def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0
    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    table = {(i,): i for i in range(clear)}
    width, nxt = min_size + 1, end + 1
    emit(clear, width)
    cur = ()
    for px in indices:
        cand = cur + (px,)
        if cand in table:
            cur = cand
            continue
        emit(table[cur], width)
        if nxt < 4096:
            table[cand] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table = {(i,): i for i in range(clear)}
            width, nxt = min_size + 1, end + 1
        cur = (px,)
    emit(table[cur], width)
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)

def loading_gif():
    size, frames, dots = 512, 8, 8
    palette = [(255, 255, 255), (0, 84, 166), (120, 160, 210), (200, 215, 235)]
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF1, 0, 0))
    for c in palette:
        data.extend(c)
    data.extend(b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00")  # loop for ever
    for f in range(frames):
        px = bytearray(size * size)
        for d in range(dots):
            a = 2 * math.pi * d / dots
            cx, cy = 256 + 180 * math.cos(a), 256 + 180 * math.sin(a)
            age = (f - d) % dots
            colour = 1 if age == 0 else 2 if age < 3 else 3
            r = 52
            for y in range(int(cy - r), int(cy + r) + 1):
                for x in range(int(cx - r), int(cx + r) + 1):
                    if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                        px[y * size + x] = colour
        data.extend(b"\x21\xF9\x04\x04" + struct.pack("<H", 10) + b"\x00\x00")  # 100 ms
        data.extend(b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0))
        data.append(2)
        code = lzw(px, 2)
        for i in range(0, len(code), 255):
            block = code[i:i + 255]
            data.append(len(block))
            data.extend(block)
        data.append(0)
    data.append(0x3B)
    with open("loading.gif", "wb") as fh:
        fh.write(data)

if __name__ == "__main__":
    logo()
    program_icon()
    write_xpm("green.xpm", "green", "#00FF00", "#008000")
    write_xpm("red.xpm", "red", "#FF0000", "#800000")
    write_xpm("white.xpm", "white", "#FFFFFF", "#C0C0C0")
    loading_gif()
