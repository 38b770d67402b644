#!/usr/bin/env python3
"""Draws the angle gauge's two pictures: speedometer.png (360 x 273, the dial) and
needle.png (599 x 599, a needle pointing up from a hub in the centre). Both pivot
at the picture's centre. Standard library only; run it from this folder."""
import math
import struct
import zlib

SAMPLES = 3  # per axis, for smooth edges


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y * width + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def render(width, height, shade):
    """shade(x, y) -> (r, g, b, a) or None, sampled SAMPLES^2 times per pixel."""
    pixels = []
    n = SAMPLES * SAMPLES
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c is None:
                        continue
                    a = c[3] / 255.0
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            alpha = acc[3] / n
            if alpha <= 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append(tuple(int(round(v / acc[3])) for v in acc[:3]) + (int(round(alpha * 255)),))
    return pixels


def dial(x, y):
    cx, cy = 180.0, 136.5
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(dx, -dy))  # 0 up, clockwise positive
    if r > 134.0:
        return None
    if r > 130.0:
        return (90, 90, 95, 255)  # rim
    inside = abs(angle) <= 120.0
    if inside and 108.0 <= r <= 122.0:
        if abs(angle) <= 30.0:
            return (37, 190, 87, 255)
        return (250, 5, 63, 255) if abs(angle) > 90.0 else (235, 170, 40, 255)
    if inside and 96.0 <= r <= 106.0:
        nearest = round(angle / 10.0) * 10.0
        width = 1.6 if nearest % 30 else 3.0
        reach = 96.0 if nearest % 30 else 90.0
        if r >= reach and abs(math.radians(angle - nearest) * r) <= width / 2:
            return (235, 235, 235, 255)
    if 88.0 <= r < 96.0 and inside:
        nearest = round(angle / 30.0) * 30.0
        if abs(math.radians(angle - nearest) * r) <= 1.5:
            return (235, 235, 235, 255)
    shade = int(48 + 20 * (1.0 - r / 130.0))
    return (shade, shade, shade + 4, 255)


def needle(x, y):
    cx = cy = 299.5
    dx, dy = x - cx, y - cy
    if math.hypot(dx, dy) <= 20.0:
        return (60, 60, 64, 255) if math.hypot(dx, dy) > 7.0 else (200, 200, 205, 255)
    # A blade from the hub to just inside the dial's tick ring, 12 px wide at the hub.
    up = -dy
    if 0.0 <= up <= cy - 110.0:
        half = 6.0 * (1.0 - up / (cy - 110.0)) + 1.0
        if abs(dx) <= half:
            return (220, 40, 30, 255)
    # A short counterweight below the hub.
    if 0.0 <= dy <= 45.0 and abs(dx) <= 5.0:
        return (60, 60, 64, 255)
    return None


if __name__ == "__main__":
    write_png("speedometer.png", 360, 273, render(360, 273, dial))
    write_png("needle.png", 599, 599, render(599, 599, needle))
