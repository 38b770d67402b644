#!/usr/bin/env python3
"""Draws the info icons of the plug-in base: a blue disc with a white "i" (normal) and an
amber one (while hovered), 16 x 16 with soft edges.

Run from this folder; the outputs are committed so the build needs no generator.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "tools", "adapterwizard", "resources"))
from make_images import write_png  # noqa: E402

SIZE = 16
SAMPLES = 4  # per axis, for the soft edges


def inside_disc(x, y):
    return (x - 8) ** 2 + (y - 8) ** 2 <= 7.5 ** 2


def inside_letter(x, y):
    dot = (x - 8) ** 2 + (y - 4.5) ** 2 <= 1.3 ** 2
    stem = 7 <= x <= 9 and 6.5 <= y <= 12.5
    return dot or stem


def icon(disc):
    def pixel(px, py):
        covered = letter = 0
        for sy in range(SAMPLES):
            for sx in range(SAMPLES):
                x = px + (sx + 0.5) / SAMPLES
                y = py + (sy + 0.5) / SAMPLES
                if inside_disc(x, y):
                    covered += 1
                    if inside_letter(x, y):
                        letter += 1
        if covered == 0:
            return bytes((0, 0, 0, 0))
        share = letter / covered
        colour = [round(c * (1 - share) + 255 * share) for c in disc]
        return bytes(colour + [round(255 * covered / SAMPLES ** 2)])
    return pixel


if __name__ == "__main__":
    write_png("info_16.png", SIZE, SIZE, icon((38, 110, 190)))
    write_png("info_active.png", SIZE, SIZE, icon((230, 140, 20)))
