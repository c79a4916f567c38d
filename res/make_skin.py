#!/usr/bin/env python3
"""Draws the downloader's skin and writes it as 24-bit BMP files.

    python3 res/make_skin.py            # rewrites res/bitmap, res/icon, res/cursor

Shapes are drawn with anti-aliased signed distances; button labels are
rendered with ImageMagick (convert-im6.q16, Liberation Sans) and blended in.
The layout below matches the shipped sample configuration; the program
places every image by the configuration, so only the looks depend on it.
"""
import math
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

CUT = (255, 0, 0)            # background pixels cut out of the window
PRESENT_KEY = (170, 137, 85)  # never allowed in any image
FLOAT_KEY = (255, 255, 254)  # floating window's transparent colour
ICON_KEY = (255, 0, 0)       # transparent pixels of the icon and cursor

W, H = 580, 248
TITLE_H = 31
BANNER = (53, 32, 474, 134)
BUTTON = (79, 24)
# Where the sample layout puts the buttons (their corners blend into what lies there).
BUTTON_ROWS = {'browse': (448, 172), 'cancel': (362, 218), 'next': (448, 218)}
SMALL_Y = 9

GOLD = (247, 183, 51)
GOLD_DEEP = (214, 136, 14)


# ---------------------------------------------------------------- helpers

def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def vgrad(stops, t):
    """Colour at t (0..1) of a gradient given as [(pos, colour), ...]."""
    t = clamp(t)
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, 0.0 if p1 == p0 else (t - p0) / (p1 - p0))
    return stops[-1][1]


def round_rect_distance(px, py, x, y, w, h, r):
    """Signed distance from a pixel centre to a rounded rectangle (negative inside)."""
    cx, cy = x + w / 2.0, y + h / 2.0
    qx = abs(px - cx) - (w / 2.0 - r)
    qy = abs(py - cy) - (h / 2.0 - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def coverage(d):
    return clamp(0.5 - d)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else clamp(((px - ax) * dx + (py - ay) * dy) / length2)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


class Canvas:
    def __init__(self, w, h, colour=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[tuple(map(float, colour)) for _ in range(w)] for _ in range(h)]

    def get(self, x, y):
        return self.px[y][x]

    def blend(self, x, y, colour, alpha):
        if 0 <= x < self.w and 0 <= y < self.h and alpha > 0:
            self.px[y][x] = mix(self.px[y][x], colour, clamp(alpha))

    def shade(self, fn, box=None):
        """fn(x, y, current) -> (colour, alpha) or None, over box (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(y0, 0), min(y1, self.h)):
            for x in range(max(x0, 0), min(x1, self.w)):
                out = fn(x, y, self.px[y][x])
                if out:
                    self.blend(x, y, out[0], out[1])

    def round_rect(self, x, y, w, h, r, colour_at, alpha=1.0):
        def fn(px, py, _):
            a = coverage(round_rect_distance(px + 0.5, py + 0.5, x, y, w, h, r))
            return (colour_at(px, py), a * alpha) if a > 0 else None
        self.shade(fn, (int(x) - 1, int(y) - 1, int(x + w) + 2, int(y + h) + 2))

    def round_frame(self, x, y, w, h, r, colour, width=1.0, alpha=1.0):
        """A line of the given width just inside the rounded rectangle's edge."""
        def fn(px, py, _):
            d = round_rect_distance(px + 0.5, py + 0.5, x, y, w, h, r)
            a = clamp(0.5 - d) * clamp(0.5 + d + width)
            return (colour, a * alpha) if a > 0 else None
        self.shade(fn, (int(x) - 1, int(y) - 1, int(x + w) + 2, int(y + h) + 2))

    def line(self, ax, ay, bx, by, width, colour, alpha=1.0):
        x0, x1 = int(min(ax, bx) - width - 1), int(max(ax, bx) + width + 2)
        y0, y1 = int(min(ay, by) - width - 1), int(max(ay, by) + width + 2)
        def fn(px, py, _):
            d = segment_distance(px + 0.5, py + 0.5, ax, ay, bx, by) - width / 2.0
            return (colour, coverage(d) * alpha)
        self.shade(fn, (x0, y0, x1, y1))

    def polygon(self, points, colour, alpha=1.0, samples=4):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        def inside(px, py):
            hit = False
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                    hit = not hit
            return hit
        def fn(px, py, _):
            n = sum(inside(px + (i + 0.5) / samples, py + (j + 0.5) / samples)
                    for i in range(samples) for j in range(samples))
            return (colour, alpha * n / (samples * samples)) if n else None
        self.shade(fn, (int(min(xs)) - 1, int(min(ys)) - 1, int(max(xs)) + 2, int(max(ys)) + 2))

    def text(self, label, cx, cy, colour, size=12, font='Liberation-Sans-Bold', alpha=1.0, shadow=None):
        mask, mw, mh = render_text(label, size, font)
        ox = int(round(cx - mw / 2.0))
        oy = int(round(cy - mh / 2.0))
        if shadow:
            for y in range(mh):
                for x in range(mw):
                    self.blend(ox + x, oy + y + 1, shadow, mask[y * mw + x] / 255.0 * 0.6 * alpha)
        for y in range(mh):
            for x in range(mw):
                self.blend(ox + x, oy + y, colour, mask[y * mw + x] / 255.0 * alpha)

    def paste(self, other, x, y):
        for j in range(other.h):
            for i in range(other.w):
                if 0 <= x + i < self.w and 0 <= y + j < self.h:
                    self.px[y + j][x + i] = other.px[j][i]

    def crop(self, x, y, w, h):
        out = Canvas(w, h)
        for j in range(h):
            for i in range(w):
                out.px[j][i] = self.px[y + j][x + i]
        return out

    def rgb(self):
        return [[tuple(int(round(clamp(c, 0, 255))) for c in p) for p in row] for row in self.px]


_text_cache = {}


def render_text(label, size, font):
    """Grey-scale coverage mask of a text line, trimmed to its ink, as (bytes, w, h)."""
    key = (label, size, font)
    if key not in _text_cache:
        out = subprocess.run(
            ['convert-im6.q16', '-background', 'black', '-fill', 'white', '-font', font,
             '-pointsize', str(size), '-density', '72', 'label:' + label, '-trim', '+repage',
             '-depth', '8', 'pgm:-'],
            check=True, capture_output=True).stdout
        fields, pos = [], 0
        while len(fields) < 4:
            while out[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not out[pos:pos + 1].isspace():
                pos += 1
            fields.append(out[start:pos])
        pos += 1
        mw, mh = int(fields[1]), int(fields[2])
        _text_cache[key] = (out[pos:pos + mw * mh], mw, mh)
    return _text_cache[key]


def avoid_reserved(rgb, allowed):
    """Nudges pixels that would hit a reserved key colour by accident."""
    reserved = {CUT, PRESENT_KEY, FLOAT_KEY} - set(allowed)
    for row in rgb:
        for i, p in enumerate(row):
            if p in reserved:
                row[i] = (p[0], p[1], p[2] - 1 if p[2] > 0 else 1)
    return rgb


def write_bmp(path, rgb):
    h, w = len(rgb), len(rgb[0])
    row_size = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rgb):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b'\0' * (row_size - len(line))
        data += line
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def save(folder, name, canvas, allowed=()):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    rgb = avoid_reserved(canvas.rgb(), allowed)
    write_bmp(os.path.join(HERE, folder, name + '.bmp'), rgb)
    return rgb


# ---------------------------------------------------------------- pieces

BODY = [(0.0, (24, 31, 43)), (0.45, (16, 21, 30)), (1.0, (10, 13, 19))]
TITLE = [(0.0, (33, 43, 59)), (1.0, (21, 28, 39))]
EDGE = (52, 67, 88)
RADIUS = 9


def background_colour(x, y):
    if y < TITLE_H:
        base = vgrad(TITLE, y / TITLE_H)
    else:
        base = vgrad(BODY, (y - TITLE_H) / (H - TITLE_H))
    # a faint diagonal weave gives the dark body some texture
    weave = 1.6 if ((x + y) // 3) % 7 == 0 and y >= TITLE_H else 0.0
    glow = 10.0 * math.exp(-(((x - W * 0.5) / 260.0) ** 2 + ((y - H) / 90.0) ** 2))
    return (base[0] + weave + glow * 0.5, base[1] + weave + glow * 0.6, base[2] + weave + glow)


def draw_scenery(c, x0, y0, w, h):
    """A night landscape: shown wherever the banner page does not cover it."""
    sky = [(0.0, (14, 22, 44)), (0.6, (40, 36, 74)), (1.0, (92, 58, 70))]
    c.shade(lambda x, y, _: (vgrad(sky, (y - y0) / h), 1.0), (x0, y0, x0 + w, y0 + h))
    # stars
    seed = 7
    for _ in range(70):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        sx = x0 + seed % w
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        sy = y0 + seed % int(h * 0.55)
        c.blend(sx, sy, (230, 232, 255), 0.35 + (seed % 50) / 100.0)
    # moon
    c.round_rect(x0 + w - 96, y0 + 18, 22, 22, 11, lambda x, y: (250, 232, 190), 0.95)
    c.round_rect(x0 + w - 90, y0 + 14, 22, 22, 11, lambda x, y: vgrad(sky, 0.12), 1.0)

    def ridge(level, amp, freq, phase, colour):
        pts = [(x0, y0 + h)]
        for i in range(0, w + 1, 3):
            yy = y0 + h * level - amp * (math.sin(i * freq + phase) * 0.6 + math.sin(i * freq * 2.7 + phase * 1.3) * 0.4)
            pts.append((x0 + i, yy))
        pts.append((x0 + w, y0 + h))
        c.polygon(pts, colour, samples=2)

    ridge(0.62, 16, 0.018, 0.3, (46, 42, 78))
    ridge(0.74, 14, 0.027, 1.9, (30, 30, 56))
    ridge(0.86, 10, 0.041, 4.2, (17, 19, 34))
    # a gold emblem in the middle of the banner
    cx, cy = x0 + w / 2.0, y0 + h * 0.42
    c.polygon([(cx, cy - 22), (cx + 22, cy), (cx, cy + 22), (cx - 22, cy)], GOLD, 0.9)
    c.polygon([(cx, cy - 13), (cx + 13, cy), (cx, cy + 13), (cx - 13, cy)], (24, 22, 40), 1.0)
    c.polygon([(cx, cy - 6), (cx + 6, cy), (cx, cy + 6), (cx - 6, cy)], GOLD, 0.9)


def make_background():
    c = Canvas(W, H)
    c.shade(lambda x, y, _: (background_colour(x, y), 1.0))
    # separator under the title bar: a gold line fading out to both sides
    for x in range(W):
        t = 1.0 - abs(x - W / 2.0) / (W / 2.0)
        c.blend(x, TITLE_H - 1, GOLD, 0.15 + 0.65 * t ** 1.5)
        c.blend(x, TITLE_H, (0, 0, 0), 0.5)
    # logo: two nested diamonds left of the application name
    lx, ly = 20, 16
    c.polygon([(lx, ly - 8), (lx + 8, ly), (lx, ly + 8), (lx - 8, ly)], GOLD)
    c.polygon([(lx, ly - 4), (lx + 4, ly), (lx, ly + 4), (lx - 4, ly)], (30, 38, 52))
    # the banner's sunken frame and the scenery behind it
    bx, by, bw, bh = BANNER
    draw_scenery(c, bx, by, bw, bh)
    c.round_frame(bx - 1, by - 1, bw + 2, bh + 2, 2, (5, 8, 12), 1.0)
    c.round_frame(bx - 2, by - 2, bw + 4, bh + 4, 3, (40, 52, 70), 1.0, 0.6)
    # window edge: a light rim inside a dark outline
    c.round_frame(0, 0, W, H, RADIUS, (6, 8, 12), 1.0)
    c.round_frame(1, 1, W - 2, H - 2, RADIUS - 1, EDGE, 1.0, 0.9)
    # cut the rounded corners away
    rgb = c.rgb()
    for y in range(H):
        for x in range(W):
            if round_rect_distance(x + 0.5, y + 0.5, 0, 0, W, H, RADIUS) > 0.0:
                rgb[y][x] = CUT
    out = Canvas(W, H)
    out.px = [[tuple(map(float, p)) for p in row] for row in rgb]
    return out


BUTTON_STYLES = {
    # name: (top, bottom, rim, text, text shadow)
    'plain': ((52, 64, 82), (33, 42, 56), (78, 95, 120), (228, 234, 242), (8, 10, 14)),
    'plain_hot': ((74, 90, 114), (46, 58, 76), (247, 183, 51), (255, 255, 255), (8, 10, 14)),
    'gold': ((252, 200, 86), (214, 136, 14), (255, 222, 140), (36, 22, 2), None),
    'gold_hot': ((255, 222, 128), (238, 163, 34), (255, 246, 214), (36, 22, 2), None),
    'stop': ((104, 44, 44), (70, 26, 28), (150, 70, 66), (250, 232, 230), (20, 6, 6)),
    'stop_hot': ((150, 60, 56), (104, 36, 36), (247, 183, 51), (255, 255, 255), (20, 6, 6)),
}


def make_button(backdrop, label, style, icon=None):
    top, bottom, rim, ink, shadow = BUTTON_STYLES[style]
    bw, bh = BUTTON
    c = Canvas(bw, bh)
    c.px = [row[:] for row in backdrop.px]
    c.round_rect(0, 0, bw, bh, 5, lambda x, y: vgrad([(0, top), (1, bottom)], y / (bh - 1)))
    c.round_frame(0, 0, bw, bh, 5, rim, 1.0)
    # gloss on the upper half
    c.round_rect(2, 1.5, bw - 4, bh / 2.0 - 1, 4, lambda x, y: (255, 255, 255), 0.07)
    cx = bw / 2.0
    if icon:
        icon(c, 13, bh / 2.0, ink)
        cx += 6
    c.text(label, cx, bh / 2.0, ink, size=11, shadow=shadow)
    return c


def icon_play(c, x, y, ink):
    c.polygon([(x - 3, y - 5), (x + 5, y), (x - 3, y + 5)], ink)


def icon_pause(c, x, y, ink):
    c.shade(lambda px, py, _: (ink, 1.0), (int(x) - 4, int(y) - 5, int(x) - 1, int(y) + 5))
    c.shade(lambda px, py, _: (ink, 1.0), (int(x) + 1, int(y) - 5, int(x) + 4, int(y) + 5))


def icon_stop(c, x, y, ink):
    c.round_rect(x - 4, y - 4, 8, 8, 1.5, lambda px, py: ink)


def icon_folder(c, x, y, ink):
    c.round_rect(x - 6, y - 4, 5, 3, 1, lambda px, py: ink)
    c.round_frame(x - 6, y - 3, 12, 8, 1.5, ink, 1.2)


def make_small(backdrop, kind, hot):
    c = Canvas(15, 15)
    c.px = [row[:] for row in backdrop.px]
    if hot:
        fill = (196, 52, 44) if kind == 'close' else (70, 86, 110)
        c.round_rect(0, 0, 15, 15, 3.5, lambda x, y: fill)
        ink = (255, 255, 255)
    else:
        c.round_frame(0, 0, 15, 15, 3.5, (70, 84, 104), 1.0, 0.8)
        ink = (170, 182, 198)
    if kind == 'close':
        c.line(4.5, 4.5, 10.5, 10.5, 1.5, ink)
        c.line(10.5, 4.5, 4.5, 10.5, 1.5, ink)
    else:
        c.line(4.5, 9.5, 10.5, 9.5, 1.6, ink)
    return c


def make_strip():
    c = Canvas(345, 22)
    c.shade(lambda x, y, _: (vgrad([(0, (5, 7, 11)), (1, (13, 17, 24))], y / 21.0), 1.0))
    c.shade(lambda x, y, _: ((0, 0, 0), 0.5), (0, 1, 345, 2))
    c.round_frame(0, 0, 345, 22, 3, (58, 74, 96), 1.0)
    return c


def make_progress_frame():
    c = Canvas(468, 10)
    c.shade(lambda x, y, _: (vgrad([(0, (4, 6, 9)), (1, (14, 18, 25))], y / 9.0), 1.0))
    c.round_frame(0, 0, 468, 10, 2, (58, 74, 96), 1.0)
    return c


def make_progress_fill():
    c = Canvas(466, 8)
    def fn(x, y, _):
        along = mix((214, 120, 10), (255, 204, 72), x / 465.0)
        shine = [0.45, 0.3, 0.12, 0.0, 0.0, -0.08, -0.16, -0.24][y]
        colour = mix(along, (255, 255, 255), shine) if shine > 0 else mix(along, (60, 30, 0), -shine)
        return (colour, 1.0)
    c.shade(fn)
    # a fine stripe pattern that reads as motion
    c.shade(lambda x, y, _: ((255, 255, 255), 0.08) if (x + y) % 10 < 4 else None)
    return c


def make_banner_template():
    c = Canvas(BANNER[2], BANNER[3])
    draw_scenery(c, 0, 0, BANNER[2], BANNER[3])
    return c


def make_float(fill):
    c = Canvas(135, 35, FLOAT_KEY)
    if fill:
        colour = lambda x, y: vgrad([(0, (226, 150, 26)), (1, (150, 90, 8))], y / 34.0)
    else:
        colour = lambda x, y: vgrad([(0, (36, 46, 62)), (1, (16, 21, 30))], y / 34.0)
    c.round_rect(0, 0, 135, 35, 8, colour)
    c.round_frame(0, 0, 135, 35, 8, (255, 214, 120) if fill else EDGE, 1.0)
    # download arrow in the always-filled left part
    ink = (30, 18, 2) if fill else GOLD
    c.line(17, 9, 17, 21, 3, ink)
    c.polygon([(10, 18), (24, 18), (17, 26)], ink)
    c.line(10, 28, 24, 28, 2, ink)
    rgb = c.rgb()
    # corners must be exactly the transparent key, nothing in between
    for y in range(35):
        for x in range(135):
            if round_rect_distance(x + 0.5, y + 0.5, 0, 0, 135, 35, 8) > 0.0:
                rgb[y][x] = FLOAT_KEY
    out = Canvas(135, 35)
    out.px = [[tuple(map(float, p)) for p in row] for row in rgb]
    return out


def make_icon():
    size = 48
    c = Canvas(size, size, (0, 0, 0))
    c.round_rect(2, 2, 44, 44, 10, lambda x, y: vgrad([(0, (252, 200, 86)), (1, (206, 126, 10))], y / 47.0))
    ink = (30, 20, 4)
    c.line(24, 11, 24, 28, 6, ink)
    c.polygon([(12, 24), (36, 24), (24, 37)], ink)
    c.line(13, 40, 35, 40, 3, ink)
    rgb = c.rgb()
    for y in range(size):
        for x in range(size):
            if round_rect_distance(x + 0.5, y + 0.5, 2, 2, 44, 44, 10) > 0.35:
                rgb[y][x] = ICON_KEY
    out = Canvas(size, size)
    out.px = [[tuple(map(float, p)) for p in row] for row in rgb]
    return out


HAND = [
    "     ##          ",
    "    #..#         ",
    "    #..#         ",
    "    #..#         ",
    "    #..###       ",
    "    #..#..###    ",
    "    #..#..#..##  ",
    " ## #..#..#..#.# ",
    "#..##........#.# ",
    "#...#..........# ",
    " #.............# ",
    "  #............# ",
    "  #...........#  ",
    "   #..........#  ",
    "    #........#   ",
    "     #.......#   ",
    "     #########   ",
]


def make_cursor():
    c = Canvas(32, 32, ICON_KEY)
    for y, row in enumerate(HAND):
        for x, ch in enumerate(row):
            if ch == '#':
                c.px[y][x] = (0.0, 0.0, 0.0)
            elif ch == '.':
                c.px[y][x] = (255.0, 255.0, 255.0)
    return c


# ---------------------------------------------------------------- output

def main():
    bg = make_background()
    save('bitmap', '146_background', bg, allowed=(CUT,))
    save('bitmap', '145_progress_frame', make_progress_frame())
    save('bitmap', '144_progress_fill', make_progress_fill())
    save('bitmap', '135_banner', make_banner_template())
    save('bitmap', '148_folder_strip', make_strip())

    bw, bh = BUTTON
    def under(name):
        x, y = BUTTON_ROWS[name]
        return bg.crop(x, y, bw, bh)
    buttons = [
        ('147_browse', 'browse', 'BROWSE', 'plain', icon_folder),
        ('149_browse_hot', 'browse', 'BROWSE', 'plain_hot', icon_folder),
        ('150_cancel', 'cancel', 'CANCEL', 'plain', None),
        ('143_cancel_hot', 'cancel', 'CANCEL', 'plain_hot', None),
        ('137_next', 'next', 'NEXT', 'gold', None),
        ('160_next_hot', 'next', 'NEXT', 'gold_hot', None),
        ('154_stop', 'cancel', 'STOP', 'stop', icon_stop),
        ('136_stop_hot', 'cancel', 'STOP', 'stop_hot', icon_stop),
        ('159_pause', 'next', 'PAUSE', 'plain', icon_pause),
        ('158_pause_hot', 'next', 'PAUSE', 'plain_hot', icon_pause),
        ('157_resume', 'next', 'RESUME', 'gold', icon_play),
        ('156_resume_hot', 'next', 'RESUME', 'gold_hot', icon_play),
    ]
    for name, row, label, style, icon in buttons:
        save('bitmap', name, make_button(under(row), label, style, icon))

    for name, kind, x, hot in [('153_minimize', 'min', 527, False), ('138_minimize_hot', 'min', 527, True),
                               ('142_close', 'close', 550, False), ('141_close_hot', 'close', 550, True)]:
        save('bitmap', name, make_small(bg.crop(x, SMALL_Y, 15, 15), kind, hot))

    save('bitmap', '152_float_back', make_float(False), allowed=(FLOAT_KEY,))
    save('bitmap', '139_float_fill', make_float(True), allowed=(FLOAT_KEY,))
    save('icon', '128_app', make_icon(), allowed=(ICON_KEY,))
    save('cursor', '154_link', make_cursor(), allowed=(ICON_KEY,))
    return 0


if __name__ == '__main__':
    sys.exit(main())
