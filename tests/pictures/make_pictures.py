#!/usr/bin/python3
"""Writes the project's own small test pictures, the same bytes on every run:
    /usr/bin/python3 tests/pictures/make_pictures.py tests/pictures

Each is made from a fixed seed with integer arithmetic alone (no floating
point, no library), so any Python 3 makes the same files. They are
uncompressed TGA, rows bottom first, sides that are not multiples of 8 or 16:
  dune.tga  93 x 61, 32 bits: a sky gradient, a soft sun, dunes with sharp
            ridges and grain, a dark post with hard edges; alpha fading at
            the corners and a transparent hole with a hard rim
  bark.tga  70 x 45, 24 bits: layered noise in brown tones, dark cracks,
            a bright lichen patch
  slate.tga 61 x 39, 24 bits, grey (R = G = B): a lit gradient, strokes like
            writing, fine grain
"""
import os
import sys


class Rand:
    """A 32-bit linear congruential generator (Numerical Recipes' constants)."""

    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF

    def next(self):
        self.s = (self.s * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.s >> 8  # 24 bits

    def below(self, n):
        return self.next() % n


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def value_noise(w, h, cell, rand):
    """Smooth noise 0..255: a lattice of random values every `cell` pixels,
    interpolated bilinearly with integer weights."""
    gw, gh = w // cell + 2, h // cell + 2
    grid = [[rand.below(256) for _ in range(gw)] for _ in range(gh)]
    out = []
    for y in range(h):
        gy, fy = divmod(y, cell)
        row = []
        for x in range(w):
            gx, fx = divmod(x, cell)
            a = grid[gy][gx] * (cell - fx) + grid[gy][gx + 1] * fx
            b = grid[gy + 1][gx] * (cell - fx) + grid[gy + 1][gx + 1] * fx
            row.append((a * (cell - fy) + b * fy) // (cell * cell))
        out.append(row)
    return out


def octaves(w, h, cells, rand):
    """Noise summed over several cell sizes, finer ones weaker, 0..255."""
    layers = [value_noise(w, h, c, rand) for c in cells]
    weights = [1 << (len(cells) - i) for i in range(len(cells))]
    total = sum(weights)
    return [[sum(layers[i][y][x] * weights[i] for i in range(len(cells))) // total
             for x in range(w)] for y in range(h)]


def _isqrt(n):
    x, y = n, (n + 1) // 2
    while y < x:
        x, y = y, (y + n // y) // 2
    return x


def dune(w=93, h=61):
    r = Rand(20270102)
    grain = value_noise(w, h, 2, r)
    swell = value_noise(w, h, 11, r)
    px = [[None] * w for _ in range(h)]
    ridge = [h * 55 // 100 + (swell[0][x] - 128) * h // 900 for x in range(w)]
    ridge2 = [h * 72 // 100 + (swell[h - 1][x] - 128) * h // 700 for x in range(w)]
    sun_x, sun_y, sun_r = w * 70 // 100, h * 25 // 100, h // 7
    for y in range(h):  # y = 0 is the top row
        for x in range(w):
            if y < ridge[x]:
                # Sky: orange at the horizon to deep blue at the top.
                t = y * 256 // max(1, ridge[x])
                cr, cg, cb = 40 + 200 * t // 256, 60 + 110 * t // 256, 140 - 90 * t // 256
                d2 = (x - sun_x) ** 2 + (y - sun_y) ** 2
                if d2 < (2 * sun_r) ** 2:
                    glow = clamp(255 - _isqrt(d2) * 255 // (2 * sun_r))
                    if d2 < sun_r * sun_r:
                        glow = 255
                    cr = clamp(cr + glow * (255 - cr) // 255)
                    cg = clamp(cg + glow * (235 - cg) // 255)
                    cb = clamp(cb + glow * (170 - cb) // 255)
            else:
                # Dunes: lit near the ridge, darker below, with grain; a
                # second, nearer dune with a sharp edge.
                near = y >= ridge2[x]
                depth = (y - (ridge2[x] if near else ridge[x])) * 256 // h
                base = 205 - depth // 2 if not near else 175 - depth
                g = grain[y][x] - 128
                cr, cg, cb = clamp(base + g // 4), clamp(base * 3 // 4 + g // 5), clamp(base // 2 + g // 6)
            px[y][x] = [cr, cg, cb, 255]
    # A post with hard edges and a bright cap.
    for y in range(h * 35 // 100, h * 85 // 100):
        for x in range(w * 22 // 100, w * 22 // 100 + 4):
            px[y][x][:3] = [30, 24, 20] if y > h * 38 // 100 else [250, 240, 230]
    # Alpha: fading into the corners, a hole with a hard rim.
    cx, cy = w * 40 // 100, h * 80 // 100
    for y in range(h):
        for x in range(w):
            dx, dy = min(x, w - 1 - x), min(y, h - 1 - y)
            edge = min(255, (dx * dx + dy * dy) * 255 // 120)
            a = edge
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if d2 < 30:
                a = 0
            elif d2 < 42:
                a = 255
            px[y][x][3] = a
    return w, h, 32, px


def bark(w=70, h=45):
    r = Rand(4711)
    n = octaves(w, h, [12, 6, 3, 1], r)
    px = []
    cracks = [r.below(w) for _ in range(5)]
    for y in range(h):
        row = []
        for x in range(w):
            v = n[y][x]
            cr, cg, cb = 60 + v * 2 // 3, 40 + v // 2, 25 + v // 4
            for c in cracks:
                wob = c + (n[y][c % w] - 128) // 24
                if abs(x - wob) <= (1 if y % 9 else 0):
                    cr, cg, cb = cr // 4, cg // 4, cb // 4
            if (x - 50) ** 2 + (y - 12) ** 2 * 2 < 70 + (v - 128) // 2:
                cr, cg, cb = 170 + v // 4, 190 + v // 5, 90
            row.append([clamp(cr), clamp(cg), clamp(cb), 255])
        px.append(row)
    return w, h, 24, px


def slate(w=61, h=39):
    r = Rand(31337)
    grain = value_noise(w, h, 1, r)
    px = []
    strokes = []
    for _ in range(9):
        x0, y0 = 4 + r.below(w - 12), 6 + r.below(h - 14)
        strokes.append((x0, y0, 2 + r.below(7), r.below(4)))
    for y in range(h):
        row = []
        for x in range(w):
            v = 70 + (x * 90) // w + (y * 40) // h + (grain[y][x] - 128) // 10
            for (x0, y0, n, kind) in strokes:
                if kind == 0 and y == y0 and x0 <= x < x0 + n:
                    v = 235
                elif kind == 1 and x == x0 and y0 <= y < y0 + n:
                    v = 230
                elif kind == 2 and 0 <= x - x0 < n and x - x0 == y - y0:
                    v = 225
                elif kind == 3 and (x - x0) ** 2 + (y - y0) ** 2 in (n, n + 1, n + 2):
                    v = 240
            v = clamp(v)
            row.append([v, v, v, 255])
        px.append(row)
    return w, h, 24, px


def tga(w, h, bits, px):
    head = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, w & 255, w >> 8, h & 255, h >> 8, bits,
                  8 if bits == 32 else 0])
    body = bytearray()
    for y in range(h - 1, -1, -1):  # bottom row first
        for (cr, cg, cb, a) in px[y]:
            body += bytes([cb, cg, cr]) + (bytes([a]) if bits == 32 else b"")
    return head + bytes(body)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, make in (("dune.tga", dune), ("bark.tga", bark), ("slate.tga", slate)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(tga(*make()))


if __name__ == "__main__":
    main()
