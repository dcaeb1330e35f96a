#!/usr/bin/env python3
"""Draws Telmora's artwork: logo.jpg (264x63), banner.jpg (773x134) and telmora.ico.

Needs python3 (standard library only) and cjpeg from libjpeg-turbo-progs
(Debian: apt-get install libjpeg-turbo-progs). The drawn files are committed, so the
build never runs this; run it by hand after changing the artwork:

    python3 resources/draw.py

The lettering is a small stroke font defined below, so no font package is needed.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- stroke font -------------------------------------------------------------
# Glyph coordinates: cap height 10 units, x-height 7 (top at y=3), baseline y=10, y down.


def arc(cx, cy, rx, ry, a0, a1, steps=24):
    """Points of an elliptical arc from angle a0 to a1 (degrees, screen coordinates)."""
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps)))
            for i in range(steps + 1)]


GLYPHS = {
    'T': (6, [[(0, 0), (6, 0)], [(3, 0), (3, 10)]]),
    'B': (6, [[(0, 0), (0, 10)],
              [(0, 0), (3.3, 0)] + arc(3.3, 2.5, 2.3, 2.5, -90, 90) + [(0, 5)],
              [(0, 5), (3.5, 5)] + arc(3.5, 7.5, 2.5, 2.5, -90, 90) + [(0, 10)]]),
    'e': (6, [[(0, 6.5), (6, 6.5)] + arc(3, 6.5, 3, 3.5, 0, -315)]),
    'l': (0, [[(0, 0), (0, 10)]]),
    'm': (8, [[(0, 3), (0, 10)],
              arc(2, 5, 2, 2, 180, 360) + [(4, 10)],
              arc(6, 5, 2, 2, 180, 360) + [(8, 10)]]),
    'o': (6, [arc(3, 6.5, 3, 3.5, 0, 360, 36)]),
    'r': (2.6, [[(0, 3), (0, 10)], arc(3.4, 6.5, 3.4, 3.5, 180, 270)]),
    'a': (6, [arc(3, 6.5, 3, 3.5, 0, 360, 36), [(6, 3), (6, 10)]]),
    't': (3.5, [[(1.3, 0.8), (1.3, 8.5)] + arc(3.3, 8.5, 2, 1.5, 180, 90, 8),
                [(0, 3), (3.5, 3)]]),
    'V': (6, [[(0, 0), (3, 10), (6, 0)]]),
}
GAP = 2.6  # between glyphs, in units


def text_segments(text, x, baseline, scale):
    """Line segments of text in pixels, its left edge at x and its baseline at baseline."""
    segs = []
    for ch in text:
        width, lines = GLYPHS[ch]
        for line in lines:
            pts = [(x + px * scale, baseline + (py - 10) * scale) for px, py in line]
            segs += list(zip(pts, pts[1:]))
        x += (width + GAP) * scale
    return segs


def text_width(text, scale):
    return (sum(GLYPHS[c][0] for c in text) + GAP * (len(text) - 1)) * scale


def seg_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / ll))
    ex, ey = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(ex * ex + ey * ey)


class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[list(fill(x, y)) for x in range(w)] for y in range(h)]

    def stroke(self, segs, radius, colour):
        """Anti-aliased round-capped strokes: coverage from the distance to the nearest segment."""
        if not segs:
            return
        xs = [p[0] for s in segs for p in s]
        ys = [p[1] for s in segs for p in s]
        x0, x1 = max(0, int(min(xs) - radius - 2)), min(self.w, int(max(xs) + radius + 3))
        y0, y1 = max(0, int(min(ys) - radius - 2)), min(self.h, int(max(ys) + radius + 3))
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = min(seg_distance(x + 0.5, y + 0.5, a, b) for a, b in segs)
                cover = max(0.0, min(1.0, radius + 0.5 - d))
                if cover > 0:
                    p = self.px[y][x]
                    for i in range(3):
                        p[i] = p[i] + (colour[i] - p[i]) * cover

    def ppm(self):
        out = bytearray(b'P6\n%d %d\n255\n' % (self.w, self.h))
        for row in self.px:
            for p in row:
                out += bytes(max(0, min(255, round(c))) for c in p)
        return bytes(out)


def lerp(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def write_jpeg(canvas, name, quality):
    """JFIF, three colour components (YCbCr), arithmetic coding: the same picture as with
    optimised Huffman tables, a third smaller (the window's libjpeg decodes both)."""
    with tempfile.NamedTemporaryFile(suffix='.ppm', delete=False) as f:
        f.write(canvas.ppm())
        tmp = f.name
    try:
        subprocess.run(['cjpeg', '-arithmetic', '-quality', str(quality),
                        '-outfile', os.path.join(HERE, name), tmp], check=True)
    finally:
        os.unlink(tmp)


# ---- the pictures --------------------------------------------------------------

def draw_logo():
    w, h = 264, 63
    top, bottom = (22, 64, 150), (34, 92, 190)
    c = Canvas(w, h, lambda x, y: lerp(top, bottom, y / (h - 1)))
    light = (244, 248, 255)
    # The maker's mark: a small framed "V" at the top left.
    c.stroke([((4, 4), (16, 4)), ((16, 4), (16, 16)), ((16, 16), (4, 16)), ((4, 16), (4, 4))],
             0.6, (200, 220, 255))
    c.stroke(text_segments('V', 7, 14, 0.6), 0.8, light)
    big, small = 3.0, 1.6
    x = 34
    c.stroke(text_segments('Telmora', x, 47, big), 2.3, light)
    x += text_width('Telmora', big) + 12
    c.stroke(text_segments('Beta', x, 47, small), 1.3, (190, 215, 255))
    write_jpeg(c, 'logo.jpg', 75)  # lettering: sharper than this shows no difference on screen


def draw_banner():
    w, h = 773, 134
    top, bottom = (72, 61, 139), (173, 216, 230)  # dark slate blue -> light blue
    c = Canvas(w, h, lambda x, y: lerp(top, bottom, y / (h - 1)))
    write_jpeg(c, 'banner.jpg', 50)  # a smooth gradient: at most 5 levels off, no banding


# ---- the icon: 32x32, 16 colours -----------------------------------------------

PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
NAVY, BLUE, YELLOW, WHITE = 4, 12, 11, 15


def icon_pixels():
    """Rows top-down of (index, opaque): a blue rounded tile, a white T and a yellow run arrow."""
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            # Rounded corners of radius 5 on a tile spanning 1..30.
            cx = min(max(x, 6), 25)
            cy = min(max(y, 6), 25)
            d = math.hypot(x - cx, y - cy)
            inside = 1 <= x <= 30 and 1 <= y <= 30 and d <= 5.2
            if not inside:
                row.append((0, False))
                continue
            idx = NAVY if d > 4.0 or x in (1, 30) or y in (1, 30) else BLUE
            if 6 <= y <= 9 and 6 <= x <= 21:  # T bar
                idx = WHITE
            if 10 <= y <= 25 and 12 <= x <= 15:  # T stem
                idx = WHITE
            if 17 <= x <= 26 and abs(y - 19) <= (26 - x) * 0.7 and x >= 19:  # arrow head
                idx = YELLOW
            row.append((idx, True))
        rows.append(row)
    return rows


def write_icon():
    rows = icon_pixels()
    xor = bytearray()
    andm = bytearray()
    for row in reversed(rows):  # DIBs are bottom-up
        for x in range(0, 32, 2):
            xor.append((row[x][0] << 4) | row[x + 1][0])
        bits = 0
        for x in range(32):
            bits = (bits << 1) | (0 if row[x][1] else 1)
        andm += struct.pack('>I', bits)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, len(xor) + len(andm), 0, 0, 16, 0)
    image = header + pal + bytes(xor) + bytes(andm)
    ico = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 32, 32, 16, 0, 1, 4,
                                                     len(image), 6 + 16) + image
    with open(os.path.join(HERE, 'telmora.ico'), 'wb') as f:
        f.write(ico)


if __name__ == '__main__':
    draw_logo()
    draw_banner()
    write_icon()
    sys.exit(0)
