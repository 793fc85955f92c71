#!/usr/bin/env python3
"""Writes circuit.ico for the example: an orange tile crossed by a white resistor zigzag.

It reuses the tile and the file writer of the launcher's own icon script; the build uses the
committed .ico and never runs this script.

Usage: make_icon.py [output path]   (default: circuit.ico beside this script)
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "resources"))
import make_icon  # noqa: E402

TILE = (0xE8, 0x7A, 0x1C)
TILE_EDGE = (0xA8, 0x52, 0x0C)
MARK = (0xFF, 0xFF, 0xFF)
ZIGZAG = [(-0.80, 0.0), (-0.45, 0.0), (-0.32, -0.40), (-0.10, 0.40), (0.12, -0.40), (0.34, 0.40),
          (0.46, 0.0), (0.80, 0.0)]


def near_zigzag(x, y):
    for (ax, ay), (bx, by) in zip(ZIGZAG, ZIGZAG[1:]):
        vx, vy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
        px, py = ax + t * vx - x, ay + t * vy - y
        if px * px + py * py <= 0.09 * 0.09:
            return True
    return False


def sample(x, y):
    if make_icon.inside_rounded_square(x, y, 0.94, 0.30):
        if near_zigzag(x, y):
            return MARK
        return TILE if make_icon.inside_rounded_square(x, y, 0.86, 0.24) else TILE_EDGE
    return None


def main():
    make_icon.sample = sample
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "circuit.ico")
    with open(path, "wb") as f:
        f.write(make_icon.ico(make_icon.SIZES))


if __name__ == "__main__":
    main()
