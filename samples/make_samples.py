#!/usr/bin/env python3
"""Writes the sample pictures that ship with bitpane: testcard.xbm, a
640 x 400 test card, and icon.xbm, a 48 x 48 icon. Black and white only.

usage: make_samples.py [DIR]   (DIR defaults to the folder of this script)

The files are written the way X11 writes bitmaps, twelve values a line,
since that is the layout bitpane's reader is made for.
"""
import math
import os
import sys

# 4 x 4 ordered dither: a dot is ink where level > threshold.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


class Picture:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.ink = [bytearray(width) for _ in range(height)]

    def set(self, x, y, ink=1):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.ink[y][x] = ink

    def get(self, x, y):
        return self.ink[y][x]

    def box(self, x0, y0, x1, y1, ink=1):
        for y in range(max(y0, 0), min(y1, self.height)):
            for x in range(max(x0, 0), min(x1, self.width)):
                self.ink[y][x] = ink

    def frame(self, x0, y0, x1, y1, thick):
        self.box(x0, y0, x1, y0 + thick)
        self.box(x0, y1 - thick, x1, y1)
        self.box(x0, y0, x0 + thick, y1)
        self.box(x1 - thick, y0, x1, y1)

    def ring(self, cx, cy, r, thick, ink=1):
        for y in range(cy - r - 1, cy + r + 2):
            for x in range(cx - r - 1, cx + r + 2):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - thick <= d < r:
                    self.set(x, y, ink)

    def disc(self, cx, cy, r, ink=1):
        self.ring(cx, cy, r, r + 1, ink)

    def xbm(self, name):
        row = (self.width + 7) // 8
        values = []
        for y in range(self.height):
            for b in range(row):
                v = 0
                for bit in range(8):
                    x = b * 8 + bit
                    if x < self.width and self.ink[y][x]:
                        v |= 1 << bit  # the leftmost dot is the low bit
                values.append(v)
        text = "#define %s_width %d\n#define %s_height %d\n" % (
            name, self.width, name, self.height)
        text += "static char %s_bits[] = {\n" % name
        lines = []
        for i in range(0, len(values), 12):
            lines.append("   " + ", ".join("0x%02x" % v for v in values[i:i + 12]))
        return text + ",\n".join(lines) + "};\n"


def testcard():
    p = Picture(640, 400)
    cx, cy = 320, 200

    # Dotted grid of 40 x 40 cells, which reads as a light grey.
    for y in range(0, 400, 40):
        for x in range(0, 640, 2):
            p.set(x, y)
    for x in range(0, 640, 40):
        for y in range(0, 400, 2):
            p.set(x, y)

    # Grey wedges down both sides, white to black in eight steps.
    for step in range(8):
        level = step * 16 // 7
        y0 = 40 + step * 40
        for y in range(y0, y0 + 40):
            for x in list(range(40, 80)) + list(range(560, 600)):
                p.set(x, y, 1 if level > BAYER[y % 4][x % 4] else 0)
    p.frame(40, 40, 80, 360, 1)
    p.frame(560, 40, 600, 360, 1)

    # Bars of 1 to 4 dots, top and bottom, for sharpness.
    for i, w in enumerate((1, 2, 3, 4)):
        x0 = 160 + i * 80
        for x in range(x0, x0 + 64):
            if (x - x0) // w % 2 == 0:
                for y in list(range(12, 28)) + list(range(372, 388)):
                    p.set(x, y)

    # Checkered bands between the bars and the circle.
    for y in list(range(40, 48)) + list(range(352, 360)):
        for x in range(160, 480):
            p.set(x, y, (x // 8 + y // 8) % 2)

    # The big circle, cleared inside, with a star of 36 spokes in the middle.
    p.disc(cx, cy, 150, 0)
    p.ring(cx, cy, 150, 4)
    p.ring(cx, cy, 138, 1)
    for y in range(cy - 100, cy + 100):
        for x in range(cx - 100, cx + 100):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            if math.hypot(dx, dy) < 100:
                spoke = int((math.atan2(dy, dx) + math.pi) / (2 * math.pi) * 36)
                p.set(x, y, spoke % 2)
    p.ring(cx, cy, 101, 2)
    p.disc(cx, cy, 6, 0)
    p.ring(cx, cy, 6, 1)

    # Centre lines across the circle, broken where the star is.
    for d in range(-150, 151):
        if abs(d) > 104:
            p.set(cx + d, cy)
            p.set(cx, cy + d)

    # A circle in each corner, with a dot in its middle.
    for x, y in ((120, 80), (520, 80), (120, 320), (520, 320)):
        p.disc(x, y, 26, 0)
        p.ring(x, y, 26, 3)
        p.ring(x, y, 16, 1)
        p.disc(x, y, 4)

    # Border: a thick edge and a thin line inside it.
    p.frame(0, 0, 640, 400, 4)
    p.frame(8, 8, 632, 392, 1)
    return p


def icon():
    # A monitor whose screen is split into four panes.
    p = Picture(48, 48)
    p.frame(3, 4, 45, 35, 2)
    p.frame(6, 7, 42, 32, 1)
    p.box(6, 19, 42, 20)
    p.box(23, 7, 25, 32)
    p.box(7, 8, 23, 19)                      # top left: ink
    for y in range(20, 31):                  # bottom right: grey
        for x in range(25, 41):
            p.set(x, y, (x + y) % 2)
    for x, y in ((31, 11), (34, 14), (37, 11)):  # top right: a few dots
        p.box(x, y, x + 2, y + 2)
    p.box(20, 35, 28, 40)                    # neck
    p.box(11, 40, 37, 43)                    # foot
    return p


def main():
    here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, make in (("testcard", testcard), ("icon", icon)):
        with open(os.path.join(here, name + ".xbm"), "w", newline="\n") as f:
            f.write(make().xbm(name))


if __name__ == "__main__":
    main()
