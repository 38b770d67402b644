#!/usr/bin/env python3
"""Draws the main window's pictures: tool-bar and menu icons, program icons, device-status lights.

Run from this folder; the outputs are committed so the build needs no generator.
Each picture is a list of layers (shape, colour) painted in order with 4 x 4 samples a pixel.
"""
import math
import struct
import zlib

SAMPLES = 4


def write_png(path, w, h, rgba):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        raw.extend(rgba[y * w * 4:(y + 1) * w * 4])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)
    return data


def write_ico(path, size, png):
    # One PNG-compressed image, as Windows Vista and later read it.
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + png)


# ---- shapes: each answers whether a point (in picture units) lies inside ----

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width, start=0.0, end=360.0):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > width / 2:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return start <= a <= end if start <= end else (a >= start or a <= end)
    return inside


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
    return inside


def rect(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def polygon(*points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def render(size, layers, scale=1.0):
    """Layers in a 32-unit design space, scaled to `size` pixels."""
    unit = 32.0 / size * scale
    out = bytearray(size * size * 4)
    for py in range(size):
        for px in range(size):
            r = g = b = a = 0.0
            for shape, colour in layers:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if shape((px + (sx + 0.5) / SAMPLES) * unit, (py + (sy + 0.5) / SAMPLES) * unit):
                            hits += 1
                cov = hits / (SAMPLES * SAMPLES) * (colour[3] / 255 if len(colour) > 3 else 1.0)
                if cov <= 0:
                    continue
                # "over" compositing, premultiplied
                r = colour[0] * cov + r * (1 - cov)
                g = colour[1] * cov + g * (1 - cov)
                b = colour[2] * cov + b * (1 - cov)
                a = cov + a * (1 - cov)
            i = (py * size + px) * 4
            if a > 0:
                out[i:i + 4] = bytes((int(r / a + 0.5), int(g / a + 0.5), int(b / a + 0.5), int(a * 255 + 0.5)))
    return out


GREEN = (46, 160, 67)
DARK = (60, 64, 72)
RED = (200, 45, 45)
BLUE = (40, 110, 190)
GREY = (150, 154, 160)
WHITE = (255, 255, 255)
AMBER = (235, 170, 30)
OUTLINE = (35, 38, 44)


def arrow_ring(colour, width=3.5):
    return [
        (ring(16, 16, 10, width, 60, 350), colour),
        (polygon((21, 2.5), (29.5, 8.5), (19.5, 13)), colour),
    ]


def gear():
    teeth = [rect(14, 2, 18, 30), rect(2, 14, 30, 18)]
    d = 0.7071
    teeth.append(polygon((16 - 12 * d - 1.4 * d, 16 - 12 * d + 1.4 * d), (16 - 12 * d + 1.4 * d, 16 - 12 * d - 1.4 * d),
                         (16 + 12 * d + 1.4 * d, 16 + 12 * d - 1.4 * d), (16 + 12 * d - 1.4 * d, 16 + 12 * d + 1.4 * d)))
    teeth.append(polygon((16 + 12 * d - 1.4 * d, 16 - 12 * d - 1.4 * d), (16 + 12 * d + 1.4 * d, 16 - 12 * d + 1.4 * d),
                         (16 - 12 * d + 1.4 * d, 16 + 12 * d + 1.4 * d), (16 - 12 * d - 1.4 * d, 16 + 12 * d - 1.4 * d)))
    body = union(circle(16, 16, 10), *teeth)
    return [(minus(body, circle(16, 16, 4.5)), DARK)]


def logo_letter():
    # A bold "B" in a rounded square: the maker's mark.
    stem = rect(9, 7, 13, 25)
    upper = minus(union(rect(9, 7, 17, 15.5), circle(17, 11.25, 4.25)), union(rect(13, 10, 17, 12.5), circle(17, 11.25, 1.25)))
    lower = minus(union(rect(9, 16.5, 18, 25), circle(18, 20.75, 4.25)), union(rect(13, 19.5, 18, 22), circle(18, 20.75, 1.25)))
    return [(rect(1, 1, 31, 31, 6), BLUE), (union(stem, upper, lower), WHITE)]


PICTURES = {
    "res/img/grab_start.png": [(polygon((9, 5), (27, 16), (9, 27)), GREEN)],
    "res/img/grab_stop.png": [(rect(7, 7, 25, 25, 2), RED)],
    "grab_abort.png": [(circle(16, 16, 13), RED), (segment(10.5, 10.5, 21.5, 21.5, 3.5), WHITE),
                       (segment(21.5, 10.5, 10.5, 21.5, 3.5), WHITE)],
    "res/img/snap.png": [(rect(3, 9, 29, 26, 3), DARK), (rect(11, 6, 20, 10, 1), DARK), (circle(16, 17.5, 6), WHITE),
                         (circle(16, 17.5, 3.8), BLUE), (circle(25, 12.5, 1.3), AMBER)],
    "res/img/settings.png": gear(),
    "res/img/up_down.png": [(polygon((10, 3), (17, 12), (12.5, 12), (12.5, 26), (7.5, 26), (7.5, 12), (3, 12)), BLUE),
                            (polygon((22, 29), (29, 20), (24.5, 20), (24.5, 6), (19.5, 6), (19.5, 20), (15, 20)), GREEN)],
    "res/img/open_file.png": [(polygon((3, 8), (12, 8), (14, 11), (29, 11), (29, 26), (3, 26)), AMBER),
                              (polygon((6, 15), (31, 15), (27, 26), (3, 26)), (250, 205, 90))],
    "res/img/configurationWidgets.png": [(segment(5, 9, 27, 9, 2), GREY), (segment(5, 16, 27, 16, 2), GREY),
                                         (segment(5, 23, 27, 23, 2), GREY), (rect(10, 6, 14, 12, 1), BLUE),
                                         (rect(19, 13, 23, 19, 1), BLUE), (rect(8, 20, 12, 26, 1), BLUE)],
    "res/img/save.png": [(rect(4, 4, 28, 28, 2), BLUE), (rect(9, 4, 23, 12), WHITE), (rect(18, 5.5, 21, 10.5), BLUE),
                         (rect(8, 17, 24, 28), WHITE), (segment(11, 21, 21, 21, 1.2), GREY),
                         (segment(11, 24.5, 21, 24.5, 1.2), GREY)],
    "res/img/featuresWidget.png": [(rect(3, 5, 8, 10), BLUE), (segment(11, 7.5, 28, 7.5, 2.2), DARK),
                                   (rect(8, 13.5, 13, 18.5), GREEN), (segment(16, 16, 28, 16, 2.2), DARK),
                                   (rect(8, 22, 13, 27), GREEN), (segment(16, 24.5, 28, 24.5, 2.2), DARK),
                                   (segment(5.5, 10, 5.5, 24.5, 1.2), GREY)],
    "res/img/imageView.png": [(rect(3, 6, 29, 26, 2), DARK), (rect(5, 8, 27, 24), (200, 225, 245)),
                              (polygon((5, 24), (13, 14), (19, 20), (22, 17), (27, 22), (27, 24)), GREEN),
                              (circle(22, 12, 2.5), AMBER)],
    "res/img/camera_sync.png": [(ring(16, 16, 11, 3, 20, 160), BLUE), (polygon((3, 12), (9, 18), (0.5, 17)), BLUE),
                                (ring(16, 16, 11, 3, 200, 340), GREEN), (polygon((29, 20), (23, 14), (31.5, 15)), GREEN)],
    "refresh.png": arrow_ring(GREEN),
    "outputlog.png": [(rect(6, 3, 26, 29, 1.5), DARK), (rect(8, 5, 24, 27), WHITE)] +
                     [(segment(11, y, 21, y, 1.6), GREY) for y in (10, 14, 18, 22)],
    "checkmark.png": [(union(segment(6, 17, 13, 24, 4), segment(13, 24, 26, 8, 4)), GREEN)],
    "reset.png": [(ring(16, 17, 10, 3.5, 120, 60), RED), (segment(16, 3, 16, 15, 3.5), RED)],
    "disconnect.png": [(rect(2, 13, 11, 19, 1), DARK), (segment(11, 14.5, 14, 14.5, 1.6), DARK),
                       (segment(11, 17.5, 14, 17.5, 1.6), DARK), (rect(21, 13, 30, 19, 1), DARK),
                       (rect(18, 12, 21, 20), DARK), (segment(16.5, 7, 14.5, 11, 1.6), RED),
                       (segment(16.5, 25, 14.5, 21, 1.6), RED)],
    "brindlemarHallwick_32x32.png": logo_letter(),
}

STATUS = {
    "dev_status_green.xpm": ((20, 170, 40), (10, 100, 20)),
    "dev_status_yellow.xpm": ((240, 200, 20), (150, 120, 10)),
    "dev_status_red.xpm": ((220, 40, 40), (130, 20, 20)),
    "dev_status_grey.xpm": ((160, 160, 160), (90, 90, 90)),
}


def write_xpm(path, name, size, light, rim):
    rows = []
    for y in range(size):
        row = ""
        for x in range(size):
            d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2)
            row += "l" if d <= size / 2 - 2.5 else ("d" if d <= size / 2 - 1 else " ")
        rows.append(row)
    lines = ["/* XPM */", "static const char *%s[] = {" % name, '"%d %d 3 1",' % (size, size), '"  c None",',
             '"l c #%02X%02X%02X",' % light, '"d c #%02X%02X%02X",' % rim]
    lines += ['"%s"%s' % (r, "," if i < size - 1 else "") for i, r in enumerate(rows)]
    lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    for path, layers in PICTURES.items():
        write_png(path, 32, 32, render(32, layers))
    write_png("brindlemar_64x64.png", 64, 64, render(64, logo_letter()))
    ico = render(32, logo_letter())
    write_ico("brindlemarHallwick_32x32.ico", 32, write_png("/dev/null", 32, 32, ico))
    for path, (light, rim) in STATUS.items():
        write_xpm(path, path[:-4], 16, light, rim)


if __name__ == "__main__":
    main()
