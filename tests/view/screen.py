"""Draws test pictures straight into a screen file, as bitpane would.

usage: screen.py FILE new|bars|checker|blank|show
       screen.py FILE churn A B COUNT

The planes are written in place, never by replacing the file, so that a
viewer that has the file mapped sees the change. churn copies the screen
files A and B over FILE in turn, as cp does (cut to nothing, then written),
until it is killed, and keeps the number of copies made so far in COUNT.
"""
import os
import sys

# The layout of src/pc98/screen_file.hpp, the one copy the scripts use.
SIZE = 131104
MAGIC = b"PC98VRAM"
VERSION = 8  # offsets in the file
DISPLAY = 9
MODE = 10
BASE = 32  # of plane 0
PLANE = 32768  # bytes from plane to plane
VISIBLE = 32000  # bytes the monitor shows


def planes_for(code_at):
    planes = [bytearray(VISIBLE) for _ in range(4)]
    for y in range(400):
        for x in range(640):
            code = code_at(x, y)
            o, mask = y * 80 + x // 8, 0x80 >> (x % 8)
            for p in range(3):
                if code >> p & 1:
                    planes[p][o] |= mask
    return planes


def bars(x, y):
    # Wide bars of each colour, with rows where every dot differs.
    return x % 8 if y % 4 == 0 else x // 80


def checker(x, y):
    return (x // 8 + y // 8) % 8


def churn(path, a, b, count):
    screens = [open(a, "rb").read(), open(b, "rb").read()]
    n = 0
    while True:
        with open(path, "wb") as f:
            f.write(screens[n % 2])
        n += 1
        if n % 10 == 0:
            with open(count + ".new", "w") as f:
                f.write("%d\n" % n)
            os.replace(count + ".new", count)


def main(path, what, *more):
    if what == "churn":
        churn(path, *more)
        return
    if what == "new":
        image = bytearray(SIZE)
        image[: len(MAGIC)] = MAGIC
        image[VERSION] = image[DISPLAY] = image[MODE] = 1
        with open(path, "wb") as f:
            f.write(image)
        return
    with open(path, "r+b") as f:
        if what in ("blank", "show"):
            f.seek(DISPLAY)
            f.write(bytes([what == "show"]))
            return
        planes = planes_for({"bars": bars, "checker": checker}[what])
        planes[3] = bytearray(b"\xff" * VISIBLE)  # plane I never shows
        for p, plane in enumerate(planes):
            f.seek(BASE + PLANE * p)
            f.write(plane)


if __name__ == "__main__":
    main(*sys.argv[1:])
