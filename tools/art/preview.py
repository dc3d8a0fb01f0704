#!/usr/bin/env python3
"""Shows an indexed PGM through a palette: preview.py IMAGE.pgm PALETTE.txt OFFSET OUT.ppm.

Each byte b is shown as palette entry (b + OFFSET) mod 256 (212 for the logo, 0 otherwise).
"""
import sys


def read_pgm(path):
    toks = []
    for line in open(path):
        line = line.split("#", 1)[0]
        toks += line.split()
    assert toks[0] == "P2"
    w, h = int(toks[1]), int(toks[2])
    return w, h, [int(t) for t in toks[4:4 + w * h]]


def read_palette(path):
    pal = [(0, 0, 0)] * 256
    for line in open(path):
        line = line.split("#", 1)[0].split()
        if line:
            i, r, g, b = map(int, line)
            pal[i] = (r, g, b)
    return pal


w, h, px = read_pgm(sys.argv[1])
pal = read_palette(sys.argv[2])
off = int(sys.argv[3])
with open(sys.argv[4], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for v in px:
        f.write(bytes(((c << 2) | (c >> 4)) for c in pal[(v + off) % 256]))
