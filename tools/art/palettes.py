#!/usr/bin/env python3
"""Writes assets/show_palette.txt and assets/closing_palette.txt.

Authoring helper: the two text files are the sources the build embeds; this
script is how their ramps were computed. Run it from the repository root.
"""


def ramp(a, b, steps, i):
    """Component-wise linear interpolation, rounded half up."""
    return tuple(int(x + (y - x) * i / steps + 0.5) for x, y in zip(a, b))


def through(points, index):
    """Piecewise linear ramp through (index, colour) anchor points."""
    for (i0, c0), (i1, c1) in zip(points, points[1:]):
        if i0 <= index <= i1:
            return ramp(c0, c1, i1 - i0, index - i0)
    raise ValueError(index)


def show_palette():
    pal = {0: (0, 0, 0)}
    notes = {0: "0 background black"}
    # Nothing draws with 1..14: an evergreen ramp from deep fir to bright needle.
    for i in range(1, 15):
        pal[i] = ramp((2, 10, 4), (22, 48, 18), 13, i - 1)
    notes[1] = "1..14 evergreen ramp (unused by the show)"
    pal[15] = (61, 61, 61)
    notes[15] = "15 font white"
    # 16..31: frosted glass, dark slate to pale ice (unused).
    for i in range(16, 32):
        pal[i] = ramp((8, 10, 16), (48, 54, 60), 15, i - 16)
    notes[16] = "16..31 ice ramp (unused)"
    for i in range(32, 40):
        pal[i] = ramp((61, 61, 61), (61, 0, 0), 7, i - 32)
    notes[32] = "32..39 font: white to red"
    # 40..48: candle light, ember to gold (unused).
    for i in range(40, 49):
        pal[i] = ramp((24, 8, 0), (63, 52, 20), 8, i - 40)
    notes[40] = "40..48 candle ramp (unused)"
    for i in range(49, 56):
        pal[i] = ramp((51, 51, 61), (0, 0, 61), 6, i - 49)
    notes[49] = "49..55 font: light blue to blue"
    # 56..59: holly berries (unused).
    for i, c in zip(range(56, 60), [(40, 2, 6), (50, 6, 10), (58, 14, 16), (63, 30, 30)]):
        pal[i] = c
    notes[56] = "56..59 holly berries (unused)"
    star = [(60, (61, 31, 53)), (75, (42, 21, 37)), (96, (18, 9, 16)), (111, (0, 0, 0))]
    for i in range(60, 112):
        pal[i] = through(star, i)
    notes[60] = "60..111 star shades, bright to black"
    for i in range(112, 223):
        pal[i] = (0, 0, 0)
    notes[112] = "112..222 black (212 is the logo background)"
    for i in range(223, 248):
        v = int(11 + 45 * (i - 223) / 24 + 0.5)
        pal[i] = (v, v, v)
    notes[223] = "223..247 logo greys, 11 to 56"
    pal[248] = (40, 48, 60)
    pal[249] = (52, 58, 63)
    notes[248] = "248, 249 winter sky (unused)"
    pal[250] = (62, 62, 62)
    notes[250] = "250 snow"
    for i, c in zip(range(251, 256), [(63, 48, 16), (63, 40, 8), (56, 28, 4), (44, 18, 2), (30, 10, 0)]):
        pal[i] = c
    notes[251] = "251..255 warm amber (unused)"
    return pal, notes


def closing_palette():
    pal = {i: (0, 0, 0) for i in range(256)}
    for i in range(11, 36):
        v = int(4 + 59 * (i - 11) / 24 + 0.5)
        pal[i] = (v, v, v)
    pal[255] = (63, 63, 63)
    return pal, {0: "0..10 black", 11: "11..35 greys for the closing lettering, dark to white",
                 36: "36..254 black", 255: "255 white"}


def write(path, title, pal, notes):
    with open(path, "w") as f:
        f.write("# %s\n# One entry a line: index red green blue, 6-bit DAC values 0..63.\n" % title)
        for i in range(256):
            if i in notes:
                f.write("\n# %s\n" % notes[i])
            r, g, b = pal[i]
            f.write("%3d %2d %2d %2d\n" % (i, r, g, b))


if __name__ == "__main__":
    write("assets/show_palette.txt", "The show's palette.", *show_palette())
    write("assets/closing_palette.txt", "The palette of the closing picture.", *closing_palette())
