#!/usr/bin/env python3
"""Draws the seven preview pictures of the test pattern page, 600 x 240 each: what the
camera's pattern generator sends, roughly, so the operator recognises the pattern.

Run from this folder; the outputs are committed so the build needs no generator.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "tools", "adapterwizard", "resources"))
from make_images import write_png  # noqa: E402

WIDTH, HEIGHT = 600, 240
RAMP_ALONG_LINE = 120   # pixels per ramp along a line
RAMP_ACROSS_LINES = 60  # lines per ramp
RED = (210, 30, 30)


def grey(level):
    level = max(0, min(255, round(level)))
    return bytes((level, level, level, 255))


def horizontal_ramp(x, y):
    return grey(255 * (x % RAMP_ALONG_LINE) / (RAMP_ALONG_LINE - 1))


def vertical_ramp(x, y):
    return grey(255 * (y % RAMP_ACROSS_LINES) / (RAMP_ACROSS_LINES - 1))


def on_left_arrow(x, y):
    """A left-pointing arrow in the middle of the picture."""
    cy = HEIGHT / 2
    head = 200 <= x < 260 and abs(y - cy) <= (x - 200) * 0.8
    shaft = 260 <= x < 400 and abs(y - cy) <= 12
    return head or shaft


def on_down_arrow(x, y):
    """A downward arrow in the middle of the picture."""
    cx = WIDTH / 2
    shaft = 40 <= y < 150 and abs(x - cx) <= 12
    head = 150 <= y < 210 and abs(x - cx) <= (210 - y) * 0.8
    return shaft or head


def with_arrow(background, on_arrow):
    def pixel(x, y):
        return bytes(RED + (255,)) if on_arrow(x, y) else background(x, y)
    return pixel


def colour_ramps(x, y):
    d = x + y
    return bytes(((d * 2) % 256, (d * 3 + 85) % 256, (255 - d) % 256, 255))


def toggling_pixels(x, y):
    # Cells of 3 pixels: fine, yet still a pattern after the page scales the picture down.
    return bytes((30, 60, 160, 255)) if (x // 3 + y // 3) % 2 else bytes((240, 220, 60, 255))


def pin_stripes(x, y):
    return grey(70) if x % 10 == 0 else grey(0)


PICTURES = {
    "horizontalRamp.png": horizontal_ramp,
    "verticalRamp.png": vertical_ramp,
    "horizontalRampMoving.png": with_arrow(horizontal_ramp, on_left_arrow),
    "verticalRampMoving.png": with_arrow(vertical_ramp, on_down_arrow),
    "colorRamps.png": colour_ramps,
    "togglingPixels.png": toggling_pixels,
    "pinStripes.png": pin_stripes,
}

if __name__ == "__main__":
    for name, pixel in PICTURES.items():
        write_png(name, WIDTH, HEIGHT, pixel)
