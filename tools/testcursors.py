#!/usr/bin/env python3
"""Draws the test environment's own X cursor theme, so that which cursor a window shows can be
told by its name whatever themes the machine has (none, Adwaita...):

    tools/testcursors.py [folder]

makes <folder>/kestal-test/cursors/ (default: tests/cursors, where they are kept) with the
cursors the launchers ask libXcursor for: the arrow as left_ptr, the cross as cross (Wine's
name) and crosshair (X's XC_crosshair), each a 16x16 picture of its own. tools/testenv.sh
uses them with XCURSOR_PATH=tests/cursors XCURSOR_THEME=kestal-test.
"""
import os
import struct
import sys

THEME = "kestal-test"
SIZE = 16
IMAGE_TYPE = 0xFFFD0002  # an Xcursor image chunk


def arrow(x, y):
    return x <= y < SIZE - x // 2


def cross(x, y):
    return x in (7, 8) or y in (7, 8)


def xcursor(shape, hot):
    """One Xcursor file holding a single SIZE x SIZE image, opaque black where `shape` holds."""
    pixels = b"".join(struct.pack("<I", 0xFF000000 if shape(x, y) else 0) for y in range(SIZE) for x in range(SIZE))
    header, toc = 16, 12
    chunk = struct.pack("<9I", 36, IMAGE_TYPE, SIZE, 1, SIZE, SIZE, hot[0], hot[1], 0) + pixels
    return (b"Xcur" + struct.pack("<3I", header, 0x10000, 1) +
            struct.pack("<3I", IMAGE_TYPE, SIZE, header + toc) + chunk)


def main():
    if len(sys.argv) > 2:
        sys.exit(__doc__.strip().splitlines()[3].strip())
    root = sys.argv[1] if len(sys.argv) == 2 else os.path.join(os.path.dirname(__file__), "..", "tests", "cursors")
    folder = os.path.join(root, THEME, "cursors")
    os.makedirs(folder, exist_ok=True)
    for name, shape, hot in (("left_ptr", arrow, (0, 0)), ("cross", cross, (8, 8)), ("crosshair", cross, (8, 8))):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(xcursor(shape, hot))


if __name__ == "__main__":
    main()
