#!/usr/bin/env python3
"""Draws assets/logo.pgm and assets/closing.pgm.

Authoring helper: the PGM files are the sources the build embeds; this script
is how they were first rendered. Letters are stroke outlines of our own
design, rasterised through a distance field with 4x4 supersampling. Screen
pixels are 1.2 times taller than wide, so distances are measured with y
stretched by that factor and the strokes look even on the display.
Run it from the repository root.
"""
import math

ASPECT = 1.2  # displayed height of a pixel over its width
SUB = 4       # supersamples per axis


def seg_dist(px, py, ax, ay, bx, by):
    ay, by, py = ay * ASPECT, by * ASPECT, py * ASPECT
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / l2))
    ex, ey = px - (ax + t * dx), py - (ay + t * dy)
    return math.hypot(ex, ey)


def arc(cx, cy, rx, ry, a0, a1, n=24):
    """Points of an elliptic arc, angles in degrees, 0 = right, 90 = up."""
    pts = []
    for i in range(n + 1):
        a = math.radians(a0 + (a1 - a0) * i / n)
        pts.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))
    return pts


class Shape:
    def __init__(self, half_width):
        self.w = half_width
        self.segs = []

    def line(self, *pts):
        for a, b in zip(pts, pts[1:]):
            self.segs.append((a[0], a[1], b[0], b[1]))
        return self

    def poly(self, pts):
        return self.line(*pts)

    def sdf(self, x, y):
        d = min(seg_dist(x, y, *s) for s in self.segs)
        return d - self.w

    def bounds(self):
        xs = [s[0] for s in self.segs] + [s[2] for s in self.segs]
        return min(xs) - self.w, max(xs) + self.w


def grey_byte(intensity):
    """Maps a display intensity 0..1 onto the bytes 0 and 11..35 (greys 11..56 of 63)."""
    g = intensity * 63.0
    if g < 5.0:
        return 0
    b = round(11 + (g - 11.0) * 24.0 / 45.0)
    return max(11, min(35, b))


def closing_byte(intensity):
    """Closing palette: bytes 11..35 are greys 4..63 of 63."""
    g = intensity * 63.0
    if g < 2.5:
        return 0
    return max(11, min(35, round(11 + (g - 4.0) * 24.0 / 59.0)))


def render(width, height, sample, to_byte):
    img = []
    for y in range(height):
        row = []
        for x in range(width):
            acc = 0.0
            for sy in range(SUB):
                for sx in range(SUB):
                    acc += sample(x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB)
            row.append(to_byte(acc / (SUB * SUB)))
        img.append(row)
    return img


def write_pgm(path, img, comment):
    h, w = len(img), len(img[0])
    with open(path, "w") as f:
        f.write("P2\n")
        for c in comment:
            f.write("# %s\n" % c)
        f.write("%d %d\n255\n" % (w, h))
        for row in img:
            f.write(" ".join("%d" % v for v in row) + "\n")


# ---------------------------------------------------------------- the logo

def logo_shapes():
    w = 2.9
    top, bot = 6.0, 25.0
    mid = (top + bot) / 2
    letters = []
    x = 4.4
    n = Shape(w).line((x, bot), (x, top), (x + 10, bot), (x + 10, top))
    letters.append(n)
    x = 26.8
    o = Shape(w).poly(arc(x, mid, 5.4, (bot - top) / 2, 0, 360, 48))
    letters.append(o)
    x = 40.6
    e = Shape(w).line((x + 9, top), (x, top), (x, bot), (x + 9, bot))
    e.line((x, mid), (x + 7, mid))
    letters.append(e)
    x = 56.6
    l = Shape(w).line((x, top), (x, bot), (x + 8.6, bot))
    letters.append(l)
    return letters


def flake_shape(cx, cy, r, w):
    s = Shape(w)
    for k in range(6):
        a = math.radians(90 + 60 * k)
        ex, ey = math.cos(a), -math.sin(a) / ASPECT
        s.line((cx, cy), (cx + r * ex, cy + r * ey))
        # a pair of short side branches near the tip of each arm
        bx, by = cx + 0.62 * r * ex, cy + 0.62 * r * ey
        for side in (-1, 1):
            b = a + side * math.radians(45)
            s.line((bx, by), (bx + 0.3 * r * math.cos(b), by - 0.3 * r * math.sin(b) / ASPECT))
    return s


def logo():
    letters = logo_shapes()
    flake = flake_shape(67.2, 8.6, 5.8, 0.5)
    bevel = 2.2
    depth = 3  # extrusion towards the lower right, in pixels
    light = (-0.55, -0.65, 0.52)
    ln = math.sqrt(sum(c * c for c in light))
    light = tuple(c / ln for c in light)

    def field(x, y):
        return min(s.sdf(x, y) for s in letters)

    def face(x, y):
        """Intensity of the bevelled front face at (x, y), or None outside it."""
        d = field(x, y)
        if d > 0:
            return None
        if -d < bevel:
            e = 0.05
            gx = (field(x + e, y) - field(x - e, y)) / (2 * e)
            gy = (field(x, y + e) - field(x, y - e)) / (2 * e) / ASPECT
            # the bevel rises from the outline towards the flat top
            slope = 1.1 * (1 - (-d / bevel)) ** 0.6
            nx, ny, nz = gx * slope, gy * slope, 1.0
            nl = math.sqrt(nx * nx + ny * ny + nz * nz)
            lam = max(0.0, (nx * light[0] + ny * light[1] + nz * light[2]) / nl)
            return min(1.0, 0.18 + 0.95 * lam ** 1.6)
        # flat top: polished metal, light at the top fading to a dark horizon band
        t = (y - 3.0) / 25.0
        v = 0.95 - 0.55 * t if t < 0.55 else 0.42 + 0.5 * (t - 0.55)
        return max(0.2, min(0.95, v))

    def sample(x, y):
        f = face(x, y)
        if f is not None:
            return f
        fd = flake.sdf(x, y)
        if fd <= 0:
            return 0.98
        if fd < 0.9:
            return 0.35  # a soft glow around the flake's arms
        for k in range(1, depth + 1):
            if field(x - k * 0.7, y - k * 0.7) <= 0:
                return 0.42 - 0.08 * k
        return 0.0

    return render(74, 34, sample, grey_byte)


# ------------------------------------------------------- the closing line

def closing_glyphs():
    """Stroke capitals on a 9-wide, 16-high box (centrelines), origin top left."""
    t, b = 0.0, 16.0
    m = 8.0
    G = {}
    G["E"] = [[(9, t), (0, t), (0, b), (9, b)], [(0, m), (7, m)]]
    G["S"] = [arc(4.5, 4.0, 4.5, 4.0, 10, 270, 24) + arc(4.5, 12.0, 4.5, 4.0, 90, -170, 24)]
    G["Y"] = [[(0, t), (4.5, m)], [(9, t), (4.5, m), (4.5, b)]]
    G["O"] = [arc(4.5, m, 4.5, 8.0, 0, 360, 40)]
    G["U"] = [[(0, t), (0, 11.5)] + arc(4.5, 11.5, 4.5, 4.5, 180, 360, 20) + [(9, t)]]
    G["N"] = [[(0, b), (0, t), (9, b), (9, t)]]
    G["X"] = [[(0, t), (9, b)], [(9, t), (0, b)]]
    G["T"] = [[(0, t), (9, t)], [(4.5, t), (4.5, b)]]
    G["W"] = [[(-1, t), (1.8, b), (4.5, 5.0), (7.2, b), (10, t)]]
    G["I"] = [[(4.5, t), (4.5, b)], [(2, t), (7, t)], [(2, b), (7, b)]]
    G["R"] = [[(0, b), (0, t), (5, t)] + arc(5, 4.25, 4, 4.25, 90, -90, 16) + [(0, 8.5)], [(4.5, 8.5), (9, b)]]
    return G


def closing():
    text = "SEE YOU NEXT WINTER"
    G = closing_glyphs()
    pitch, space = 12.0, 8.0
    width = sum(space if c == " " else pitch for c in text) - 3.0
    x = (255 - width) / 2.0 - 0.5
    top = 2.5
    shape = Shape(1.45)
    for c in text:
        if c == " ":
            x += space
            continue
        for stroke in G[c]:
            shape.poly([(x + px, top + py) for px, py in stroke])
        x += pitch

    def sample(px, py):
        if py >= 23.0:
            return 0.0
        d = shape.sdf(px, py)
        if d <= 0:
            # lit from above: bright upper edges, softer towards the foot of each letter
            t = (py - 1.0) / 19.0
            return max(0.35, min(1.0, 1.0 - 0.45 * t - 0.25 * max(0.0, 1 + d / 1.45 - 0.6)))
        if d < 1.6 and shape.sdf(px - 1.0, py - 0.9) <= 0:
            return 0.22  # a faint drop shadow
        return 0.0

    img = render(255, 24, sample, closing_byte)
    img[23] = [0] * 255
    for row in img:
        for k in list(range(0, 5)) + list(range(247, 255)):
            row[k] = 0
    return img


if __name__ == "__main__":
    write_pgm("assets/logo.pgm", logo(),
              ["The logo, 74x34. 0 is the background; 11..35 are greys, shown as index + 212."])
    write_pgm("assets/closing.pgm", closing(),
              ["The closing picture, 255x24: greys 11..35 on 0 (closing palette).",
               "Row 23 and at least 5 columns left and 8 right stay 0."])
