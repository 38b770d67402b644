#!/usr/bin/env python3
"""Draws the viewer area's pictures: new tab, split, combine, plus and minus.

Run from this folder; the PNGs are committed so the build needs no generator.
Each picture is a set of axis-aligned boxes on a transparent ground.
"""
import struct
import zlib

BLUE = (40, 100, 180, 255)
HOVER = (230, 120, 20, 255)
GREY = (70, 70, 70, 255)


def save(path, size, boxes):
    """boxes: (x0, y0, x1, y1, rgba) in pixels, later boxes painted over earlier ones."""
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            px = (0, 0, 0, 0)
            for x0, y0, x1, y1, rgba in boxes:
                if x0 <= x < x1 and y0 <= y < y1:
                    px = rgba
            rows.extend(px)

    def chunk(tag, body):
        crc = zlib.crc32(tag + body) & 0xFFFFFFFF
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", crc)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                  + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def frame(x0, y0, x1, y1, w, c):
    return [(x0, y0, x1, y0 + w, c), (x0, y1 - w, x1, y1, c), (x0, y0, x0 + w, y1, c), (x1 - w, y0, x1, y1, c)]


def split(vertical, c):
    boxes = frame(2, 3, 30, 29, 2, c)
    boxes.append((15, 3, 17, 29, c) if not vertical else (2, 15, 30, 17, c))
    return boxes


def combine(c):
    # two panes with an arrow pointing into the left one
    return frame(2, 3, 30, 29, 2, c) + [(15, 3, 17, 29, c), (8, 15, 24, 17, c), (8, 12, 10, 20, c), (10, 13, 12, 19, c)]


def combine_all(c):
    return frame(2, 3, 30, 29, 2, c) + [(11, 3, 12, 29, c), (21, 3, 22, 29, c), (6, 15, 26, 17, c)]


def plus(c):
    return [(3, 7, 13, 9, c), (7, 3, 9, 13, c)]


def main():
    save("plus.png", 16, plus(GREY))
    save("minus.png", 16, [(3, 7, 13, 9, GREY)])
    for name, draw in (("split_horizontal", lambda c: split(False, c)), ("split_vertical", lambda c: split(True, c)),
                       ("combine", combine), ("combine_all", combine_all)):
        save(name + ".png", 32, draw(BLUE))
        save(name + "_hover.png", 32, draw(HOVER))
    save("new_tab.png", 96, frame(8, 8, 88, 88, 4, BLUE) + [(28, 46, 68, 50, BLUE), (46, 28, 50, 68, BLUE)])

    # Status-bar and control-bar buttons.
    GREEN = (40, 140, 60, 255)
    save("reset.png", 24, frame(4, 4, 20, 20, 2, GREY) + [(9, 11, 15, 13, GREY)])
    save("fit.png", 24, frame(2, 2, 22, 22, 2, GREY) + frame(7, 7, 17, 17, 2, BLUE))
    save("res/img/save.png", 24, [(3, 3, 21, 21, BLUE), (7, 3, 17, 9, (235, 235, 235, 255)), (6, 13, 18, 21, (250, 250, 250, 255))])
    save("options.png", 24, [(4, 6, 20, 8, GREY), (4, 11, 20, 13, GREY), (4, 16, 20, 18, GREY), (7, 4, 9, 10, BLUE), (14, 9, 16, 15, BLUE), (9, 14, 11, 20, BLUE)])
    save("enableCalc.png", 24, frame(4, 2, 20, 22, 2, GREY) + [(7, 5, 17, 9, GREEN), (7, 12, 9, 14, GREY), (11, 12, 13, 14, GREY), (15, 12, 17, 14, GREY), (7, 17, 9, 19, GREY), (11, 17, 13, 19, GREY), (15, 17, 17, 19, GREY)])


if __name__ == "__main__":
    main()
