#!/usr/bin/env python3
"""Draws every picture the kestal launcher shows and writes them into art/.

    python3 tools/drawart.py [folder]     (art/ unless another folder is given)

Everything is drawn here from code and a fixed seed, so a second run writes the
same bytes. The BMP and ICO files are written byte by byte; ImageMagick's
`convert` only encodes the credit picture as a baseline JPEG.
"""
import math
import os
import struct
import subprocess
import sys

ART = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'art'))

BLACK = (0, 0, 0)
GREEN = (0, 255, 0)
RED = (255, 40, 40)
CYAN = (0, 255, 255)


# ---------------------------------------------------------------- helpers

class XorShift:
    """A tiny fixed-seed generator, so the pictures never depend on Python's `random`."""

    def __init__(self, seed):
        self.s = seed & 0xffffffff or 1

    def next(self):
        s = self.s
        s ^= (s << 13) & 0xffffffff
        s ^= s >> 17
        s ^= (s << 5) & 0xffffffff
        self.s = s
        return s

    def below(self, n):
        return self.next() % n


def hash01(x, y, seed=0):
    """A repeatable value in [0, 1) for an integer point."""
    h = (x * 374761393 + y * 668265263 + seed * 2246822519 + 0x9E3779B9) & 0xffffffff
    h = ((h ^ (h >> 13)) * 1274126177) & 0xffffffff
    return (h ^ (h >> 16)) / 4294967296.0


def smooth(t):
    return t * t * (3 - 2 * t)


def noise(x, y, seed=0):
    """Smooth value noise in [0, 1)."""
    xi, yi = math.floor(x), math.floor(y)
    fx, fy = smooth(x - xi), smooth(y - yi)
    a, b = hash01(xi, yi, seed), hash01(xi + 1, yi, seed)
    c, d = hash01(xi, yi + 1, seed), hash01(xi + 1, yi + 1, seed)
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy


def step(e0, e1, v):
    """Smoothstep from e0 to e1, clamped."""
    t = min(1.0, max(0.0, (v - e0) / (e1 - e0)))
    return smooth(t)


def clamp8(v):
    return 0 if v < 0 else 255 if v > 255 else int(v + 0.5)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def scale(c, k):
    return tuple(v * k for v in c)


def rgb(c):
    return tuple(clamp8(v) for v in c)


class Canvas:
    def __init__(self, w, h, colour=BLACK):
        self.w, self.h = w, h
        self.px = [colour] * (w * h)

    def get(self, x, y):
        return self.px[y * self.w + x]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = c

    def fill(self, x, y, w, h, c):
        for j in range(y, y + h):
            for i in range(x, x + w):
                self.put(i, j, c)

    def blend(self, x, y, c, a):
        if 0 <= x < self.w and 0 <= y < self.h and a > 0:
            self.px[y * self.w + x] = rgb(mix(self.get(x, y), c, min(1.0, a)))


# ---------------------------------------------------------------- our pixel font

# Each glyph is a row list, '#' lit. Row 0 is the cap top, rows 7 and 8 hold descenders.
GLYPHS = {
    'A': '.###. #...# #...# ##### #...# #...# #...#',
    'B': '####. #...# #...# ####. #...# #...# ####.',
    'C': '.###. #...# #.... #.... #.... #...# .###.',
    'D': '####. #...# #...# #...# #...# #...# ####.',
    'E': '##### #.... #.... ####. #.... #.... #####',
    'F': '##### #.... #.... ####. #.... #.... #....',
    'G': '.###. #...# #.... #.### #...# #...# .####',
    'H': '#...# #...# #...# ##### #...# #...# #...#',
    'I': '### .#. .#. .#. .#. .#. ###',
    'J': '..### ...#. ...#. ...#. #..#. #..#. .##..',
    'K': '#...# #..#. #.#.. ##... #.#.. #..#. #...#',
    'L': '#.... #.... #.... #.... #.... #.... #####',
    'M': '#...# ##.## #.#.# #.#.# #...# #...# #...#',
    'N': '#...# #...# ##..# #.#.# #..## #...# #...#',
    'O': '.###. #...# #...# #...# #...# #...# .###.',
    'P': '####. #...# #...# ####. #.... #.... #....',
    'Q': '.###. #...# #...# #...# #.#.# #..#. .##.#',
    'R': '####. #...# #...# ####. #.#.. #..#. #...#',
    'S': '.#### #.... #.... .###. ....# ....# ####.',
    'T': '##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..',
    'U': '#...# #...# #...# #...# #...# #...# .###.',
    'V': '#...# #...# #...# #...# #...# .#.#. ..#..',
    'W': '#...# #...# #...# #.#.# #.#.# #.#.# .#.#.',
    'X': '#...# #...# .#.#. ..#.. .#.#. #...# #...#',
    'Y': '#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..',
    'Z': '##### ....# ...#. ..#.. .#... #.... #####',
    'a': '. . .###. ....# .#### #...# .####',
    'b': '#.... #.... ####. #...# #...# #...# ####.',
    'c': '. . .### #... #... #... .###',
    'd': '....# ....# .#### #...# #...# #...# .####',
    'e': '. . .###. #...# ##### #.... .###.',
    'f': '..## .#.. #### .#.. .#.. .#.. .#..',
    'g': '. . .#### #...# #...# #...# .#### ....# .###.',
    'h': '#.... #.... #.##. ##..# #...# #...# #...#',
    'i': '# . # # # # #',
    'j': '..# ... ..# ..# ..# ..# ..# #.# .#.',
    'k': '#... #... #..# #.#. ##.. #.#. #..#',
    'l': '#. #. #. #. #. #. .#',
    'm': '. . ##.#. #.#.# #.#.# #.#.# #.#.#',
    'n': '. . #.##. ##..# #...# #...# #...#',
    'o': '. . .###. #...# #...# #...# .###.',
    'p': '. . ####. #...# #...# #...# ####. #.... #....',
    'q': '. . .#### #...# #...# #...# .#### ....# ....#',
    'r': '. . #.## ##.. #... #... #...',
    's': '. . .#### #.... .###. ....# ####.',
    't': '.#.. .#.. #### .#.. .#.. .#.. ..##',
    'u': '. . #...# #...# #...# #..## .##.#',
    'v': '. . #...# #...# #...# .#.#. ..#..',
    'w': '. . #...# #...# #.#.# #.#.# .#.#.',
    'x': '. . #...# .#.#. ..#.. .#.#. #...#',
    'y': '. . #...# #...# #...# #...# .#### ....# .###.',
    'z': '. . ##### ...#. ..#.. .#... #####',
    '0': '.###. #...# #..## #.#.# ##..# #...# .###.',
    '1': '..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.',
    '2': '.###. #...# ....# ...#. ..#.. .#... #####',
    '3': '####. ....# ....# .###. ....# ....# ####.',
    '4': '...#. ..##. .#.#. #..#. ##### ...#. ...#.',
    '5': '##### #.... ####. ....# ....# #...# .###.',
    '6': '..##. .#... #.... ####. #...# #...# .###.',
    '7': '##### ....# ...#. ..#.. .#... .#... .#...',
    '8': '.###. #...# #...# .###. #...# #...# .###.',
    '9': '.###. #...# #...# .#### ....# ...#. .##..',
    ' ': '.. .. .. .. .. .. ..',
    ':': '. . # . . # .',
    '.': '. . . . . . #',
    '-': '.... .... .... #### .... .... ....',
    '@': '.###. #...# #.### #.#.# #.### #.... .####',
}
FONT = {ch: rows.split() for ch, rows in GLYPHS.items()}


def text_mask(text, sx=1, sy=1, spacing=1, bold=0):
    """Lit points of `text` drawn with sx by sy blocks; returns (width, cap height, points)."""
    points, x = set(), 0
    for ch in text:
        rows = FONT[ch]
        width = max(len(r) for r in rows)
        for j, row in enumerate(rows):
            for i, v in enumerate(row):
                if v == '#':
                    for dy in range(sy):
                        for dx in range(sx + bold):
                            points.add((x + i * sx + dx, j * sy + dy))
        x += width * sx + bold + spacing
    return x - spacing, 7 * sy, points


def draw_text(c, x, y, text, colour, **style):
    width, _, points = text_mask(text, **style)
    for px, py in points:
        c.put(x + px, y + py, colour)
    return width


# ---------------------------------------------------------------- file formats

def bmp_headers(w, h, bits, image_size, colours):
    off = 14 + 40 + 4 * colours
    return (struct.pack('<2sIHHI', b'BM', off + image_size, 0, 0, off) +
            struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, 0, image_size, 3780, 3780, colours, colours))


def bgr_rows(c):
    """24-bit pixel rows, bottom row first, each padded to four bytes."""
    pad = b'\0' * (-3 * c.w % 4)
    out = bytearray()
    for y in range(c.h - 1, -1, -1):
        for x in range(c.w):
            r, g, b = c.get(x, y)
            out += bytes((b, g, r))
        out += pad
    return bytes(out)


def bmp24(c):
    """A 24-bit BMP file of the canvas."""
    pixels = bgr_rows(c)
    return bmp_headers(c.w, c.h, 24, len(pixels), 0) + pixels


def bmp8(c):
    """An 8-bit BMP file of the canvas, its palette the canvas's colours in sorted order."""
    palette = sorted(set(c.px))
    assert len(palette) <= 256, len(palette)
    index = {col: i for i, col in enumerate(palette)}
    pad = b'\0' * (-c.w % 4)
    pixels = b''.join(bytes(index[c.get(x, y)] for x in range(c.w)) + pad
                      for y in range(c.h - 1, -1, -1))
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    return bmp_headers(c.w, c.h, 8, len(pixels), len(palette)) + table + pixels


def ico(c):
    """One 24-bit image: a BITMAPINFOHEADER of double height, the colour rows, then an all-clear mask."""
    colour = bgr_rows(c)
    mask = b'\0' * (((c.w + 31) // 32) * 4 * c.h)
    image = struct.pack('<IiiHHIIiiII', 40, c.w, 2 * c.h, 1, 24, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image += colour + mask
    head = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', c.w, c.h, 0, 0, 1, 24, len(image), 22)
    return head + image


def jpeg(c):
    """A baseline JPEG of the canvas, encoded by ImageMagick's `convert`."""
    ppm = b'P6\n%d %d\n255\n' % (c.w, c.h) + bytes(v for p in c.px for v in p)
    return subprocess.run(['convert', 'ppm:-', '-strip', '-interlace', 'none', '-sampling-factor', '4:2:0',
                           '-colorspace', 'sRGB', '-quality', '92', 'jpeg:-'],
                          input=ppm, stdout=subprocess.PIPE, check=True).stdout


# ---------------------------------------------------------------- buttons

BUTTON_H = 37
BUTTON_TEXT = dict(sx=2, sy=3, spacing=3, bold=1)


def button(w, words, underline=False):
    """Black face, a two-pixel raised green bevel, bold lettering centred. words: [(text, colour)]."""
    c = Canvas(w, BUTTON_H)
    h = BUTTON_H
    rings = [((150, 255, 150), (0, 110, 0)), ((0, 215, 0), (0, 60, 0))]
    for k, (light, dark) in enumerate(rings):
        for x in range(k, w - k):
            c.put(x, h - 1 - k, dark)
        for y in range(k, h - k):
            c.put(w - 1 - k, y, dark)
        for x in range(k, w - 1 - k):
            c.put(x, k, light)
        for y in range(k, h - 1 - k):
            c.put(k, y, light)
    full = ' '.join(t for t, _ in words)
    width, height, _ = text_mask(full, **BUTTON_TEXT)
    x = (w - width) // 2
    y = (h - height) // 2 - (2 if underline else 0)
    space = text_mask(' ', **BUTTON_TEXT)[0] + BUTTON_TEXT['spacing']
    for text, colour in words:
        x += draw_text(c, x, y, text, colour, **BUTTON_TEXT) + BUTTON_TEXT['spacing'] + space
    if underline:
        colour = words[-1][1]
        c.fill((w - width) // 2, y + height + 2, width, 2, colour)
    return c


# ---------------------------------------------------------------- banners

def chunky(c, ox, oy, points, edge, shadow):
    """Block lettering: a dark green drop shadow, then faces lit from the top left."""
    for x, y in points:
        c.put(ox + x + shadow, oy + y + shadow, (0, 70, 0))
    ys = [y for _, y in points]
    top, bottom = min(ys), max(ys)

    def inside(x, y):
        return (x, y) in points

    for x, y in points:
        t = (y - top) / max(1, bottom - top)
        colour = mix((60, 255, 60), (0, 175, 0), t)
        if any(not inside(x, y - k) for k in range(1, edge + 1)):
            colour = (175, 255, 175)
        elif any(not inside(x - k, y) for k in range(1, edge + 1)):
            colour = mix(colour, (150, 255, 150), 0.6)
        elif any(not inside(x, y + k) for k in range(1, edge + 1)):
            colour = (0, 115, 0)
        elif any(not inside(x + k, y) for k in range(1, edge + 1)):
            colour = mix(colour, (0, 120, 0), 0.6)
        c.put(ox + x, oy + y, rgb(colour))


def title():
    c = Canvas(229, 64)
    w, h, points = text_mask('KESTAL', sx=5, sy=7, spacing=6, bold=4)
    chunky(c, (229 - w - 4) // 2, (64 - h - 4) // 2, points, edge=2, shadow=4)
    return c


def subtitle():
    c = Canvas(315, 147)
    w1, h1, p1 = text_mask('THE HOLLOW', sx=5, sy=6, spacing=5, bold=1)
    w2, h2, p2 = text_mask('CRYPTS', sx=7, sy=8, spacing=8, bold=5)
    gap = 16
    y = (147 - h1 - gap - h2 - 4) // 2
    chunky(c, (315 - w1 - 4) // 2, y, p1, edge=3, shadow=4)
    chunky(c, (315 - w2 - 4) // 2, y + h1 + gap, p2, edge=3, shadow=4)
    return c


# ---------------------------------------------------------------- the level screenshot

TILE = 16
LEVEL = [
    '#T######T####T####',
    '#........#.......#',
    '#.C....s.#..bb.>.#',
    '#........#.......#',
    '###..#####...S...#',
    '#........T......p#',
    '#...P............#',
    '#.........##D###.#',
    '#..k......#....b.#',
    '#.........#..~...#',
    '##################',
]

OUTLINE = (18, 12, 22)
SPRITES = {
    'player': ({'h': (150, 160, 178), 'H': (215, 222, 232), 'd': (85, 90, 110), 's': (232, 180, 140),
                'e': (30, 20, 20), 'b': (50, 95, 215), 'B': (30, 52, 140), 'y': (240, 200, 70),
                'g': (105, 68, 36), 'w': (225, 230, 240), 'r': (205, 40, 40)}, [
        '.......rr.......',
        '......hHHh......',
        '.....hHHhhd.....',
        '.....hHhhhd.....',
        '.....yyyyyy.....',
        '.....sesses...w.',
        '.....ssssss...w.',
        '......ssss....w.',
        '...hhbbbbbbhh.w.',
        '..hHhbbyybbhhdw.',
        '..hh.bbyybb.hyyy',
        '..ss.bbbbbb.ss..',
        '.....yyyyyy.....',
        '.....BBB.BBB....',
        '.....BBB.BBB....',
        '....ggg...ggg...']),
    'slime': ({'p': (165, 55, 200), 'P': (215, 120, 240), 'W': (255, 240, 255), 'e': (35, 10, 45),
               'q': (105, 30, 135)}, [
        '................',
        '................',
        '................',
        '................',
        '.......pp.......',
        '.....pPPPpp.....',
        '....pPWPpppp....',
        '...pPWPppppqp...',
        '...ppPpppppqp...',
        '..ppWWpppWWpqq..',
        '..ppWeppppWeqq..',
        '..pppppppppppq..',
        '..pppqpppqqpqq..',
        '..qpppqqqqppqq..',
        '...qqqqqqqqqq...',
        '................']),
    'skeleton': ({'o': (228, 222, 200), 'O': (160, 152, 135), 'r': (255, 70, 40), 'k': (30, 20, 20),
                  's': (120, 110, 100)}, [
        '......oooo......',
        '.....oooooO.....',
        '.....orooro.....',
        '.....oooooO.....',
        '......oOoO......',
        '.......oO.......',
        '....ooooooOO....',
        '...o.oOoOoO.o...',
        '...o.oOoOoO.o..s',
        '...o..oOoO..o.s.',
        '..oo...oO...oos.',
        '......oooO...s..',
        '......o..O......',
        '......o..O......',
        '......o..O......',
        '.....oo..OO.....']),
    'chest': ({'w': (140, 85, 40), 'W': (185, 120, 58), 'd': (88, 50, 24), 'y': (225, 185, 55),
               'Y': (255, 238, 140), 'k': (40, 28, 18)}, [
        '................',
        '................',
        '................',
        '..dddddddddddd..',
        '.dWWyWWWWWWyWWd.',
        '.dWWyWWWWWWyWWd.',
        '.dwwywwwwwwywwd.',
        '.yyyyyyyyyyyyyy.',
        '.dwwywwYYwwywwd.',
        '.dwwywYkkYwywwd.',
        '.dwwywwYYwwywwd.',
        '.dwwywwwwwwywwd.',
        '.dwwywwwwwwywwd.',
        '.yyyyyyyyyyyyyy.',
        '..dd........dd..',
        '................']),
    'barrel': ({'w': (150, 95, 48), 'W': (190, 130, 70), 'd': (92, 56, 28), 'i': (70, 70, 82),
                'I': (150, 150, 162)}, [
        '................',
        '................',
        '....dddddddd....',
        '...dWWWWWWWWd...',
        '...dWdWWWWdWd...',
        '...dWWWWWWWWd...',
        '...IIIIIIIIII...',
        '..dwWwdwwdwWwd..',
        '..dwWwdwwdwWwd..',
        '..dwWwdwwdwWwd..',
        '..iIIIIIIIIIIi..',
        '..dwWwdwwdwWwd..',
        '..dwWwdwwdwWwd..',
        '...iIIIIIIIIi...',
        '....dddddddd....',
        '................']),
    'key': ({'y': (230, 185, 50), 'Y': (255, 240, 150), 'd': (150, 105, 20)}, [
        '................',
        '................',
        '................',
        '................',
        '..yyy...........',
        '.yYYyy..........',
        '.yY..yYYYYYYYy..',
        '.yd..ydddddddy..',
        '.yddyy...yd.yd..',
        '..yyy....yy.yy..',
        '................',
        '................',
        '................',
        '................',
        '................',
        '................']),
    'potion': ({'c': (150, 100, 55), 'g': (180, 200, 215), 'R': (215, 30, 50), 'r': (140, 15, 35),
                'W': (255, 200, 210)}, [
        '................',
        '................',
        '................',
        '.......cc.......',
        '.......gg.......',
        '......gRRg......',
        '.....RRWRRR.....',
        '....RRWRRRRR....',
        '....RRRRRRrR....',
        '....RRRRRRrR....',
        '.....RRRRrR.....',
        '......rrrr......',
        '................',
        '................',
        '................',
        '................']),
    'bones': ({'o': (220, 214, 192), 'O': (150, 142, 126), 'k': (30, 20, 20)}, [
        '................',
        '................',
        '................',
        '................',
        '................',
        '.....oooo.......',
        '....ookokO......',
        '....oooooO.oo...',
        '.....oOoO.ooOo..',
        '..o.......OoO...',
        '..ooooooooooO...',
        '...o......O.....',
        '.......oo..o....',
        '......oOooooO...',
        '.......O........',
        '................']),
}


def sprite(c, name, ox, oy, shadow=True):
    palette, rows = SPRITES[name]
    assert len(rows) == 16 and all(len(r) == 16 for r in rows), name
    lit = {(x, y) for y, r in enumerate(rows) for x, v in enumerate(r) if v != '.'}
    if shadow:
        xs = [x for x, _ in lit]
        cx, bottom, half = (min(xs) + max(xs)) / 2, max(y for _, y in lit), (max(xs) - min(xs)) / 2 + 1
        for y in range(bottom - 2, bottom + 3):
            for x in range(16):
                d = ((x - cx) / half) ** 2 + ((y - bottom - 0.5) / 2.5) ** 2
                if d < 1:
                    c.blend(ox + x, oy + y, (0, 0, 0), 0.45 * (1 - d))
    for x, y in lit:
        for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
            if (nx, ny) not in lit:
                c.put(ox + nx, oy + ny, OUTLINE)
    for x, y in lit:
        c.put(ox + x, oy + y, palette[rows[y][x]])


def tile_at(tx, ty):
    if 0 <= ty < len(LEVEL) and 0 <= tx < len(LEVEL[0]):
        return LEVEL[ty][tx]
    return '#'


def is_wall(ch):
    return ch in '#TD'


def floor_tile(c, tx, ty):
    """Flagstones: one of four cuts, each stone with its own tone, bevel, grain and the odd crack."""
    ox, oy = tx * TILE, ty * TILE
    cut = int(hash01(tx, ty, 1) * 4)
    stones = [[(0, 0, 16, 16)],
              [(0, 0, 8, 8), (8, 0, 8, 8), (0, 8, 8, 8), (8, 8, 8, 8)],
              [(0, 0, 16, 8), (0, 8, 9, 8), (9, 8, 7, 8)],
              [(0, 0, 7, 16), (7, 0, 9, 9), (7, 9, 9, 7)]][cut]
    for n, (sx, sy, sw, sh) in enumerate(stones):
        tone = 0.82 + 0.3 * hash01(tx * 7 + n, ty, 2)
        warm = hash01(tx, ty * 5 + n, 3) * 10
        base = (88 * tone + warm, 84 * tone + warm * 0.5, 80 * tone)
        for y in range(sy, sy + sh):
            for x in range(sx, sx + sw):
                gx, gy = ox + x, oy + y
                if x == sx + sw - 1 or y == sy + sh - 1:
                    colour = (34, 30, 32)          # mortar
                else:
                    grain = 0.86 + 0.16 * noise(gx / 3.0, gy / 3.0, 4) + 0.08 * hash01(gx, gy, 5)
                    colour = scale(base, grain)
                    if x == sx or y == sy:
                        colour = scale(colour, 1.16)
                    elif x == sx + sw - 2 or y == sy + sh - 2:
                        colour = scale(colour, 0.82)
                    moss = noise(gx / 9.0, gy / 9.0, 6)
                    if moss > 0.72:
                        colour = mix(colour, (60, 92, 48), (moss - 0.72) * 2.5)
                c.put(gx, gy, rgb(colour))
    if hash01(tx, ty, 7) < 0.12:                  # a crack across the tile
        gen = XorShift(tx * 131 + ty * 977 + 5)
        x, y = 2 + gen.below(12), 2 + gen.below(4)
        for _ in range(10):
            c.put(ox + x, oy + y, (38, 34, 36))
            c.put(ox + x + 1, oy + y, (110, 104, 96))
            x = max(1, min(14, x + gen.below(3) - 1))
            y += 1
            if y > 14:
                break


def stairs_tile(c, tx, ty):
    """Steps going down: four treads, each darker than the one above."""
    ox, oy = tx * TILE, ty * TILE
    for y in range(16):
        for x in range(16):
            band, row = y // 4, y % 4
            if x < 2 or x > 13:
                colour = scale((58, 52, 60), 1 - 0.15 * band)
            else:
                colour = scale((150, 142, 132) if row == 0 else (104, 98, 92) if row < 3 else (40, 36, 40),
                               1 - 0.22 * band)
            c.put(ox + x, oy + y, rgb(colour))


def wall_tile(c, tx, ty):
    """A wall with floor in front shows its brick face; any other wall shows its top."""
    ox, oy = tx * TILE, ty * TILE
    face = not is_wall(tile_at(tx, ty + 1))
    cap = 5 if face else 16
    for y in range(cap):                           # the stone top
        for x in range(16):
            gx, gy = ox + x, oy + y
            v = 0.8 + 0.25 * noise(gx / 4.0, gy / 4.0, 8) + 0.06 * hash01(gx, gy, 9)
            colour = scale((62, 56, 70), v)
            if (gx + (gy // 8) * 5) % 11 == 0 or gy % 8 == 0:
                colour = scale(colour, 0.75)
            if face and y >= cap - 2:
                colour = (118, 110, 120) if y == cap - 2 else (92, 84, 94)
            c.put(gx, gy, rgb(colour))
    if not face:
        for x in range(16):                        # dark lip where the top meets floor beside it
            for y in range(16):
                if (x == 0 and not is_wall(tile_at(tx - 1, ty))) or \
                   (x == 15 and not is_wall(tile_at(tx + 1, ty))):
                    c.put(ox + x, oy + y, (30, 26, 34))
        return
    for y in range(cap, 16):                       # bricks, four rows of three and a mortar line
        row = (y - cap) // 4
        for x in range(16):
            gx, gy = ox + x, oy + y
            shift = 4 if row % 2 else 0
            bx = (gx + shift) // 8
            in_row = (y - cap) % 4
            if in_row == 3 or (gx + shift) % 8 == 0:
                colour = (40, 32, 34)
            else:
                tone = 0.8 + 0.35 * hash01(bx, ty * 4 + row, 10)
                base = (128, 78, 62) if hash01(bx, row + ty * 9, 11) > 0.2 else (100, 96, 92)
                colour = scale(base, tone * (0.9 + 0.1 * hash01(gx, gy, 12)))
                if in_row == 0:
                    colour = scale(colour, 1.18)
                elif in_row == 2:
                    colour = scale(colour, 0.85)
            colour = scale(colour, 1.0 - 0.35 * (y - cap) / 11.0)   # darker towards the floor
            c.put(gx, gy, rgb(colour))
    if tile_at(tx, ty) == 'D':
        door(c, ox, oy)


def door(c, ox, oy):
    for y in range(3, 16):
        for x in range(3, 13):
            if x in (3, 12) or y == 3:
                colour = (50, 36, 26)
            else:
                plank = (x - 4) // 3
                colour = scale((120, 76, 40), 0.85 + 0.25 * hash01(plank, 3, 13))
                if (x - 4) % 3 == 2:
                    colour = (70, 44, 24)
                if y in (6, 12):
                    colour = (72, 72, 84)
            c.put(ox + x, oy + y, rgb(colour))
    c.put(ox + 10, oy + 9, (230, 190, 60))
    c.put(ox + 10, oy + 10, (150, 110, 30))


def shade_floor_by_walls(c, tx, ty):
    """Soft shadow along walls that stand north, west or east of a floor tile."""
    ox, oy = tx * TILE, ty * TILE
    north = is_wall(tile_at(tx, ty - 1))
    west, east = is_wall(tile_at(tx - 1, ty)), is_wall(tile_at(tx + 1, ty))
    for y in range(16):
        for x in range(16):
            k = 1.0
            if north:
                k *= 0.5 + 0.5 * step(0, 6, y)
            if west:
                k *= 0.7 + 0.3 * step(0, 4, x)
            if east:
                k *= 0.8 + 0.2 * step(0, 4, 15 - x)
            if k < 1:
                c.put(ox + x, oy + y, rgb(scale(c.get(ox + x, oy + y), k)))


def screenshot():
    c = Canvas(287, 191)
    map_h = len(LEVEL) * TILE
    things, torches = [], []
    for ty, row in enumerate(LEVEL):
        for tx, ch in enumerate(row):
            if is_wall(ch):
                wall_tile(c, tx, ty)
                if ch == 'T':
                    torches.append((tx * TILE + 8, ty * TILE + 8))
            elif ch == '>':
                stairs_tile(c, tx, ty)
            else:
                floor_tile(c, tx, ty)
                shade_floor_by_walls(c, tx, ty)
                if ch != '.':
                    things.append((ch, tx * TILE, ty * TILE))
    names = {'C': 'chest', 'b': 'barrel', 'k': 'key', 'P': 'player', 's': 'slime', 'S': 'skeleton',
             'p': 'potion', '~': 'bones'}
    player = (0, 0)
    for ch, x, y in sorted(things, key=lambda t: (t[2], t[1])):
        if ch == 'P':
            player = (x + 8, y + 8)
        sprite(c, names[ch], x, y, shadow=ch not in 'k~')
    for x, y in torches:                           # iron brackets and sticks, lit later
        c.fill(x - 2, y + 2, 5, 1, (60, 60, 70))
        c.fill(x - 1, y - 1, 2, 4, (110, 70, 35))

    # light: a dim cool dungeon, warm pools around torches, a small lamp the player carries
    lights = [(x, y - 4, 78.0, (1.25, 0.86, 0.5)) for x, y in torches] + \
             [(player[0], player[1], 52.0, (0.55, 0.55, 0.5))]
    for y in range(map_h):
        for x in range(c.w):
            lr, lg, lb = 0.26, 0.26, 0.34
            for sx, sy, radius, (cr, cg, cb) in lights:
                d2 = (x - sx) ** 2 + (y - sy) ** 2
                if d2 < radius * radius:
                    f = (1 - math.sqrt(d2) / radius) ** 2
                    lr, lg, lb = lr + cr * f, lg + cg * f, lb + cb * f
            r, g, b = c.get(x, y)
            c.put(x, y, (clamp8(r * min(lr, 1.5)), clamp8(g * min(lg, 1.5)), clamp8(b * min(lb, 1.5))))
    for x, y in torches:                           # flames on top of the lighting
        for j in range(-8, 6):
            for i in range(-8, 9):
                d = math.sqrt(i * i + (j * 1.3) ** 2)
                if d < 8:
                    c.blend(x + i, y - 3 + j, (255, 170, 60), 0.28 * (1 - d / 8))
        flame = ['..y..', '.yoy.', '.oWo.', 'yoWoy', '.oWo.', '..r..']
        for j, row in enumerate(flame):
            for i, v in enumerate(row):
                if v != '.':
                    c.put(x - 3 + i, y - 7 + j, {'y': (255, 200, 60), 'o': (255, 140, 30),
                                                  'W': (255, 250, 210), 'r': (200, 60, 20)}[v])
    hud(c, map_h)
    return c


def heart(c, x, y, full):
    shape = ['.##.##.', '#######', '#######', '.#####.', '..###..', '...#...']
    for j, row in enumerate(shape):
        for i, v in enumerate(row):
            if v == '#':
                colour = (230, 30, 40) if full else (70, 30, 36)
                if full and (j, i) in ((1, 1), (1, 2), (2, 1)):
                    colour = (255, 170, 170)
                c.put(x + i, y + j, colour)


def hud(c, top):
    for y in range(top, c.h):
        for x in range(c.w):
            c.put(x, y, (22, 20, 28) if y > top else (96, 86, 60))
    c.fill(0, top + 1, c.w, 1, (50, 46, 40))
    for i in range(4):
        heart(c, 5 + i * 9, top + 5, i < 3)
    grey = (205, 200, 185)
    draw_text(c, 48, top + 4, 'LV 3', grey)
    sprite(c, 'key', 84, top - 2, shadow=False)
    draw_text(c, 102, top + 4, 'x1', grey)
    for j in range(7):                              # a gold coin
        for i in range(7):
            d = (i - 3) ** 2 + (j - 3) ** 2
            if d <= 10:
                c.put(128 + i, top + 4 + j, (255, 225, 110) if d < 3 and i < 3 else (220, 170, 40) if d < 7
                      else (140, 95, 20))
    draw_text(c, 139, top + 4, '0250', grey)
    draw_text(c, 190, top + 4, 'CRYPT B2', (150, 145, 130))


# ---------------------------------------------------------------- credit portrait

LIGHT = (-0.5, -0.5, 0.71)
SKIN = (226, 168, 134)


def lambert(nx, ny, nz):
    return nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]


def skin_lit(nx, ny, nz, occlusion=1.0):
    """Skin: wrapped diffuse light, a warm terminator and a small soft highlight."""
    d = lambert(nx, ny, nz)
    lam, wrap = max(0.0, d), max(0.0, (d + 0.45) / 1.45)
    base = scale(SKIN, 0.2 + 0.5 * wrap + 0.42 * lam)
    base = mix(base, (190, 80, 62), 0.16 * (1 - lam) * wrap)
    hx, hy, hz = LIGHT[0], LIGHT[1], LIGHT[2] + 1
    shine = max(0.0, (nx * hx + ny * hy + nz * hz) / math.sqrt(hx * hx + hy * hy + hz * hz)) ** 24
    return scale(tuple(v + 55 * shine for v in base), occlusion)


def sphere_normal(dx, dy):
    return dx, dy, math.sqrt(max(0.0, 1 - min(1.0, dx * dx + dy * dy)))


def portrait_pixel(x, y):
    """One pixel of a head-and-shoulders portrait, lit softly from the upper left."""
    cx, cy = 134.0, 100.0
    ax = abs(x - cx)

    # a studio backdrop: cool at the edges, a warm glow behind the head, a few soft lights
    r = math.hypot((x - 118) / 175.0, (y - 90) / 150.0)
    colour = mix((124, 116, 104), (30, 38, 52), min(1.0, r))
    for bx, by, br, bt in ((30, 42, 17, 0.10), (238, 32, 24, 0.08), (252, 150, 14, 0.07), (18, 168, 19, 0.06)):
        colour = mix(colour, (196, 186, 164), bt * (1 - step(br - 4, br, math.hypot(x - bx, y - by))))

    # neck, in the jaw's shadow at the top, widening into the shoulders
    nw = 22.0 + 16 * step(168, 192, y)
    nd = ax / nw
    if nd < 1.05 and y > 120:
        nx, ny, nz = sphere_normal((x - cx) / nw * 0.9, 0.0)
        occ = 0.5 + 0.35 * step(150, 178, y)
        colour = mix(colour, skin_lit(nx, ny, nz, occ), 1 - step(0.94, 1.05, nd))

    # shoulders in a dark jacket, an open shirt collar in front
    top = 184 + 16 * min(1.0, max(0.0, (ax - 22) / 78.0)) + max(0.0, ax - 98) ** 2 / 14.0
    cover = step(top - 1.2, top + 1.2, y)
    if cover > 0:
        slope = 1 - step(top, top + 26, y)
        nx, ny, nz = sphere_normal((x - cx) / 130.0, -0.75 * slope)
        d = max(0.0, lambert(nx, ny, nz))
        cloth = scale((54, 60, 82), (0.3 + 0.85 * d) * (0.92 + 0.16 * noise(x / 12.0, y / 26.0, 21)))
        v = ax - (y - 176) * 0.5                               # the V of the open shirt
        if v < 4:
            shirt = scale((218, 214, 206), 0.5 + 0.5 * d)
            shirt = scale(shirt, 1 - 0.25 * math.exp(-((v + 1) / 2.0) ** 2))
            shirt = scale(shirt, 1 - 0.4 * math.exp(-(ax / 3.0) ** 2 - ((y - 190) / 14.0) ** 2))
            cloth = mix(shirt, cloth, step(0, 4, v))
            cloth = scale(cloth, 1 - 0.45 * math.exp(-((v - 4) / 1.4) ** 2))   # lapel edge
        colour = mix(colour, cloth, cover)

    # ears
    for ex in (cx - 47, cx + 47):
        ed = math.hypot((x - ex) / 8.0, (y - 108) / 15.0)
        if ed < 1.05:
            out = 1 if ex > cx else -1
            ear = skin_lit(0.6 * out + (x - ex) / 20.0, (y - 108) / 30.0, 0.6, 0.82)
            ear = scale(ear, 1 - 0.35 * math.exp(-(((x - ex) * out + 1) / 2.5) ** 2 - ((y - 110) / 7.0) ** 2))
            colour = mix(colour, ear, 1 - step(0.85, 1.05, ed))

    # the head: an egg, narrower towards the chin
    dy = (y - cy) / 64.0
    rx = 47.0 * (1 - 0.3 * max(0.0, dy) ** 2)
    dx = (x - cx) / rx
    hd = math.hypot(dx, dy)
    if hd < 1.03:
        nx, ny, nz = sphere_normal(dx, dy * 0.75)
        fx, fy = x - cx, y - cy

        def blob(px, py, sx, sy):
            return math.exp(-(((fx - px) / sx) ** 2 + ((fy - py) / sy) ** 2))

        occ = 1 - 0.25 * step(0.7, 1.0, hd) * step(0.1, 0.5, dy)             # jaw turns away
        face = skin_lit(nx, ny, nz, occ)
        face = tuple(v + 14 * (blob(-24, 10, 9, 5) + blob(-12, -28, 16, 8)) for v in face)   # cheekbone, brow
        face = mix(face, (205, 105, 95), 0.2 * (blob(-24, 20, 10, 8) + blob(24, 20, 10, 8)))  # cheeks
        face = scale(face, 1 - 0.3 * (blob(-17, -2, 12, 7) + blob(17, -2, 12, 7)))          # eye sockets
        face = scale(face, 1 - 0.28 * blob(5, 12, 3.5, 11))                                # nose, shade side
        face = tuple(v + 16 * blob(-3, 8, 2.2, 10) for v in face)                           # nose ridge
        face = tuple(v + 30 * blob(-1, 20, 3, 2.6) for v in face)                           # nose tip
        face = scale(face, 1 - 0.5 * (blob(-5, 25, 2.2, 1.4) + blob(5, 25, 2.2, 1.4)))      # nostrils
        face = scale(face, 1 - 0.22 * blob(0, 29, 9, 2.5))                                  # under the nose
        face = scale(face, 1 - 0.28 * blob(0, 47, 11, 3))                                   # under the lip
        face = tuple(v + 14 * blob(-2, 54, 9, 4) for v in face)                             # chin
        face = scale(face, 1 - 0.18 * (blob(-15, 30, 3, 9) + blob(15, 30, 3, 9)))           # smile folds
        # lips
        if abs(fx) < 17:
            lip = abs(fy - 37) / (5.0 - abs(fx) / 4.2)
            if lip < 1:
                tint = (168, 80, 80) if fy < 37 else (190, 100, 96)
                lips = mix(face, scale(tint, 0.85 + 0.3 * (1 - ax / 17)), 0.7)
                if fy > 37:
                    lips = tuple(v + 30 * blob(-3, 39.5, 5, 1.3) for v in lips)
                face = mix(face, lips, 1 - step(0.65, 1.0, lip))
            face = scale(face, 1 - 0.55 * math.exp(-((fy - 37) / 0.9) ** 2) * (1 - step(12, 17, ax)))
        for ex in (-17, 17):
            face = eye(face, fx - ex, fy + 2, ex)
        colour = mix(colour, face, 1 - step(0.985, 1.03, hd))

    # hair: short and side-swept, a cap over the crown that frames the face
    hx, hy = (x - cx - 1) / 54.0, (y - cy + 10) / 63.0
    outer = math.hypot(hx, hy)
    wave = 2.5 * math.sin((x - cx) / 7.0) + 3 * noise(x / 9.0, 0.5, 33)
    wx, wy = (x - cx + 6) / 42.0, (y - cy - 22 - wave) / 64.0
    window = math.hypot(wx, wy)
    cover = (1 - step(0.95, 1.0, outer)) * step(0.97, 1.02, window) * (1 - step(96, 110, y))
    if cover > 0:
        part = cx - 20
        flow = y - 0.014 * (x - part) ** 2
        phase = 5 * noise(x / 7.0, y / 7.0, 31)
        strands = 0.8 + 0.1 * math.sin(flow * 2.9 + phase) + 0.1 * math.sin(flow * 1.3 + 2 * phase + 1)
        clump = 0.8 + 0.35 * noise((x - part) / 6.0, flow / 3.0, 32)
        nx, ny, nz = sphere_normal(hx, hy)
        d = max(0.0, lambert(nx, ny, nz))
        hair = scale((62, 42, 28), strands * clump * (0.3 + 0.8 * d))
        sheen = math.exp(-((d - 0.72) / 0.14) ** 2) * strands * clump
        hair = tuple(v + 48 * sheen for v in hair)
        hair = scale(hair, 1 - 0.45 * math.exp(-(abs(x - part) / 1.8) ** 2) * step(cy - 75, cy - 45, y))
        hair = scale(hair, 0.65 + 0.35 * step(0.97, 1.1, window))    # shadowed where it meets the skin
        colour = mix(colour, hair, cover)
    return rgb(colour)


def eye(face, ex, ey, side):
    """An almond eye at (0, 0) in ex, ey: white, iris, pupil, a catch light, lid line and brow above."""
    half = 9.0
    if abs(ex) < half:
        lid = 3.9 * (1 - (ex / half) ** 2)
        if abs(ey) < lid:
            white = scale((236, 230, 224), 0.7 + 0.26 * (1 - abs(ex) / half))
            ir = math.hypot(ex - 0.5, ey + 0.2)
            e = white
            if ir < 3.9:
                e = mix(mix((100, 124, 78), (48, 60, 40), ir / 3.9), white, step(3.3, 3.9, ir))
                e = mix((12, 10, 10), e, step(1.3, 1.9, ir))
            e = scale(e, 0.72 + 0.28 * step(-lid, -lid + 2.6, ey))                     # the lid's shadow
            e = mix((255, 255, 255), e, step(0.4, 1.0, math.hypot(ex + 1.3, ey + 1.3)))
            face = mix(face, e, 1 - step(lid - 0.8, lid, abs(ey)))
    if abs(ex) < half + 1.5:
        line = -3.9 * (1 - min(1.0, (ex / (half + 1.5)) ** 2)) - 0.3
        face = scale(face, 1 - 0.75 * math.exp(-((ey - line) / 0.9) ** 2))
        face = scale(face, 1 - 0.16 * math.exp(-((ey - line + 3.6) / 1.3) ** 2))       # crease
        low = 3.9 * (1 - min(1.0, (ex / half) ** 2)) + 0.6
        face = scale(face, 1 - 0.2 * math.exp(-((ey - low) / 0.8) ** 2))
    bx = ex - side * 0.05
    if abs(bx) < 12.5:
        inward = (bx * (1 if side > 0 else -1) + 12.5) / 25.0             # 0 at the nose end
        arch = ey + 12.5 + 2.4 * (1 - (bx / 12.0) ** 2)
        thick = 2.6 - 1.3 * inward
        face = mix(face, (58, 40, 28), 0.85 * math.exp(-(arch / thick) ** 4) * (1 - step(10, 12.5, abs(bx))))
    return face


def credit():
    c = Canvas(273, 302)
    photo_h = 236
    for y in range(photo_h):
        fade = step(photo_h, photo_h - 14, y)        # the picture melts into the black text band
        for x in range(c.w):
            c.put(x, y, rgb(scale(portrait_pixel(x, y), fade)))
    style = dict(sx=2, sy=2, spacing=2)
    for n, line in enumerate(('Design: the kestal team', 'contact@kestal.example')):
        w = text_mask(line, **style)[0]
        draw_text(c, (c.w - 4 - w) // 2, 246 + n * 26, line, (0, 230, 0), **style)
    return c


# ---------------------------------------------------------------- the icon

def icon():
    c = Canvas(33, 32)
    cx, cy = 16.0, 15.5
    for y in range(32):
        for x in range(33):
            d = math.hypot(x - cx, y - cy)
            colour = mix((14, 30, 18), (4, 8, 6), min(1.0, d / 22))
            ring = 1 - step(2.0, 3.0, abs(d - 11.5))
            lit = 0.65 + 0.35 * (-(x - cx) - (y - cy)) / max(d, 1) if d > 0 else 1
            colour = mix(colour, scale((40, 255, 60), lit), ring)
            gem = 1 - step(3.5, 4.5, abs(x - cx) + abs(y - cy))
            colour = mix(colour, (150, 255, 150) if x + y < cx + cy else (0, 170, 30), gem)
            c.put(x, y, rgb(colour))
    return c


# ---------------------------------------------------------------- all of it

def main():
    # Another folder is for comparing a fresh drawing with the committed one.
    folder = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ART
    art = {
        'fblend_on.bmp': lambda: bmp8(button(149, [('FBLEND', GREEN), ('ON', GREEN)])),
        'fblend_off.bmp': lambda: bmp8(button(149, [('FBLEND', GREEN), ('OFF', RED)])),
        'play.bmp': lambda: bmp8(button(124, [('PLAY', GREEN)])),
        'about.bmp': lambda: bmp8(button(124, [('ABOUT', CYAN)])),
        'exit.bmp': lambda: bmp8(button(124, [('EXIT', RED)])),
        'close.bmp': lambda: bmp8(button(149, [('CLOSE', RED)], underline=True)),
        'title.bmp': lambda: bmp24(title()),
        'subtitle.bmp': lambda: bmp24(subtitle()),
        'screenshot.bmp': lambda: bmp24(screenshot()),
        'credit.jpg': lambda: jpeg(credit()),
        'kestal.ico': lambda: ico(icon()),
    }
    os.makedirs(folder, exist_ok=True)
    for name, draw in art.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(draw())


if __name__ == '__main__':
    main()
