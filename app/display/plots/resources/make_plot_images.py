#!/usr/bin/env python3
"""Draws the plot window's button pictures: CSV table, image, view options and reset.

Run from this folder; the PNGs are committed so the build needs no generator.
Each picture is a set of axis-aligned boxes on a transparent ground.
"""
import os
import sys

# The drawing helpers are the viewer area's; this folder only says what to draw.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "central", "resources"))
from make_central_images import frame, save  # noqa: E402

BLUE = (40, 100, 180, 255)
GREEN = (60, 150, 60, 255)
GREY = (70, 70, 70, 255)
PAPER = (250, 250, 250, 255)


# A sheet with a table: header row and grid lines.
save("res/img/image_view/csv_icon.png", 24,
     [(3, 3, 21, 21, PAPER)] + frame(3, 3, 21, 21, 1, GREY) + [(3, 3, 21, 8, GREEN)]
     + [(3, y, 21, y + 1, GREY) for y in (12, 16)] + [(x, 3, x + 1, 21, GREY) for x in (9, 15)])
# A picture: frame, sky and two hills.
save("res/img/image_view/image_icon.png", 24,
     [(3, 4, 21, 20, (200, 225, 250, 255))] + frame(3, 4, 21, 20, 2, GREY)
     + [(5, 13, 13, 18, GREEN), (7, 11, 11, 13, GREEN), (11, 15, 19, 18, BLUE), (13, 13, 17, 15, BLUE)])
# Three sliders with their knobs.
save("res/img/image_view/options_icon.png", 24,
     [(4, 6, 20, 8, GREY), (4, 11, 20, 13, GREY), (4, 16, 20, 18, GREY),
      (7, 4, 9, 10, BLUE), (14, 9, 16, 15, BLUE), (9, 14, 11, 20, BLUE)])
# A view frame with the 1:1 mark inside.
save("res/img/image_view/reset_icon.png", 24,
     frame(3, 3, 21, 21, 2, GREY) + [(8, 8, 10, 16, BLUE), (14, 8, 16, 16, BLUE), (11, 10, 13, 12, BLUE),
                                     (11, 13, 13, 15, BLUE)])
