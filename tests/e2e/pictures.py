"""The launcher's two windows as the user sees them: their layouts, the art they show, and the
comparison of a window on the screen with what it must show."""

import collections
import os
import re
import struct
import subprocess
import zlib

from harness import ROOT, check

ART = os.path.join(ROOT, "art")


# --- the windows as the user sees them ---------------------------------------------------------
# Pixel rectangles of each picture (15 twips = 1 pixel), bottom to top: where two overlap by a
# row, the later one is on top. `stretched` pictures fill their rectangle; the others are drawn
# at their own size from its top-left corner, cut at the window's edge.

Element = collections.namedtuple("Element", "name art x y w h button stretched")


class Layout:
    def __init__(self, title, width, height, elements, scale=1):
        self.title, self.width, self.height, self.elements = title, width, height, elements
        self.scale = scale
        self.by_name = {e.name: e for e in elements}

    def centre(self, name):
        e = self.by_name[name]
        return e.x + e.w // 2, e.y + e.h // 2

    def scaled(self, percent):
        """The layout at another DPI scale: every size and place times percent/100, halves rounded
        up; every picture scaled by nearest neighbour to its scaled size."""
        def s(v):
            return (v * percent * 2 + 100) // 200

        elements = []
        for e in self.elements:
            w, h = (e.w, e.h) if e.stretched else (art(e.art).width, art(e.art).height)
            elements.append(e._replace(x=s(e.x), y=s(e.y), w=s(w), h=s(h),
                                       stretched=True))
        return Layout(self.title, s(self.width), s(self.height), elements, percent)


MAIN = Layout("Form1", 303, 486, [
    Element("fblend_off", "fblend_off.bmp", 8, 392, 149, 37, True, False),
    Element("fblend_on", "fblend_on.bmp", 8, 392, 149, 37, True, False),
    Element("exit", "exit.bmp", 168, 440, 124, 37, True, False),
    Element("about", "about.bmp", 8, 440, 124, 37, True, False),
    Element("play", "play.bmp", 168, 392, 124, 37, True, False),
    Element("title", "title.bmp", 8, 0, 289, 65, False, True),
    Element("subtitle", "subtitle.bmp", 8, 64, 289, 129, False, True),
    Element("screenshot", "screenshot.bmp", 8, 192, 287, 191, False, False),
])
ABOUT = Layout("About", 272, 359, [
    Element("close", "close.bmp", 56, 312, 149, 37, True, False),
    Element("credit", "credit.jpg", 0, 0, 273, 302, False, False),
])
TOGGLE = {"FBLEND ON": "fblend_on", "FBLEND OFF": "fblend_off"}
# Two JPEG decoders differ by a few levels here and there (stb and ImageMagick's by 3 at most).
JPEG_TOLERANCE = 12



def first_shown(layout):
    """The pictures a window shows as it appears: all of them but FBLEND OFF."""
    return [e.name for e in layout.elements if e.name != "fblend_off"]


# Points of the main and About windows over no picture at all.
MAIN_BACKGROUND = [(300, 100), (2, 2), (3, 300), (162, 410), (150, 387), (150, 482), (299, 420)]
ABOUT_BACKGROUND = [(136, 306), (20, 330), (240, 350)]


# --- pictures ---------------------------------------------------------------------------------

class Picture:
    """Pixels as 0xRRGGBB, rows top to bottom."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, x, y):
        return self.pixels[y * self.width + x]


def read_bmp(path):
    """An uncompressed 8-bit (palette) or 24-bit BMP."""
    data = open(path, "rb").read()
    check(data[:2] == b"BM", f"{path}: not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    header = struct.unpack_from("<I", data, 14)[0]
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    used = struct.unpack_from("<I", data, 46)[0]
    check(compression == 0 and bits in (8, 24), f"{path}: {bits}-bit, compression {compression}")
    palette = []
    if bits == 8:
        at = 14 + header
        for i in range(used or 256):
            b, g, r = data[at + 4 * i: at + 4 * i + 3]
            palette.append((r << 16) | (g << 8) | b)
    stride = (width * bits + 31) // 32 * 4
    rows = abs(height)
    pixels = [0] * (width * rows)
    for y in range(rows):
        row = offset + stride * (rows - 1 - y if height > 0 else y)
        for x in range(width):
            if bits == 8:
                pixels[y * width + x] = palette[data[row + x]]
            else:
                b, g, r = data[row + 3 * x: row + 3 * x + 3]
                pixels[y * width + x] = (r << 16) | (g << 8) | b
    return Picture(width, rows, pixels)


def read_jpeg(path):
    """Decoded by ImageMagick: another decoder than the launcher's, so compared loosely."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    width, height = int(match[1]), int(match[2])
    body = data[match.end():]
    pixels = [(body[i] << 16) | (body[i + 1] << 8) | body[i + 2] for i in range(0, 3 * width * height, 3)]
    return Picture(width, height, pixels)


def ico_argb(path):
    """The first image of an icon file as a _NET_WM_ICON image: (width, height, [ARGB...]), the
    AND mask's pixels transparent. Only uncompressed 24- and 32-bit images."""
    data = open(path, "rb").read()
    width, height = data[6] or 256, data[7] or 256
    offset = struct.unpack_from("<I", data, 18)[0]
    header, _, _, _, bits, compression = struct.unpack_from("<IiiHHI", data, offset)
    check(compression == 0 and bits in (24, 32), f"{path}: {bits}-bit, compression {compression}")
    stride = (width * bits + 31) // 32 * 4
    mask_stride = (width + 31) // 32 * 4
    pixels_at = offset + header
    mask_at = pixels_at + stride * height
    argb = []
    for y in range(height):
        row = pixels_at + stride * (height - 1 - y)
        mask = mask_at + mask_stride * (height - 1 - y)
        for x in range(width):
            b, g, r = data[row + x * bits // 8: row + x * bits // 8 + 3]
            alpha = data[row + x * 4 + 3] if bits == 32 else 255
            if data[mask + x // 8] & (0x80 >> (x % 8)):
                alpha = 0
            argb.append((alpha << 24) | (r << 16) | (g << 8) | b)
    return width, height, argb


ART_CACHE = {}


def art(name):
    if name not in ART_CACHE:
        path = os.path.join(ART, name)
        ART_CACHE[name] = read_jpeg(path) if name.endswith(".jpg") else read_bmp(path)
    return ART_CACHE[name]


EXPECTED_CACHE = {}


def expected_frame(layout, shown):
    """What each pixel of the window may be: (kind, value) per pixel, rows top to bottom.

    kind 0: exactly `value`; kind 1: one of the set `value` (a stretched picture: any source pixel
    next to the one nearest neighbour scaling picks, whatever its rounding); kind 2: `value` within
    JPEG_TOLERANCE on each channel. Also the element each pixel belongs to (None: the background)."""
    key = (layout.title, layout.scale, tuple(shown))
    if key in EXPECTED_CACHE:
        return EXPECTED_CACHE[key]
    pixels = [(0, 0x000000)] * (layout.width * layout.height)
    owner = [None] * (layout.width * layout.height)
    for e in layout.elements:
        if e.name not in shown:
            continue
        picture = art(e.art)
        width, height = (e.w, e.h) if e.stretched else (picture.width, picture.height)
        loose = e.art.endswith(".jpg")

        def sources(d, dsize, ssize):
            if dsize % ssize == 0:  # a whole multiple leaves the scaler no rounding to choose
                return [d * ssize // dsize]
            low = d * ssize // dsize - 1
            high = ((2 * d + 1) * ssize) // (2 * dsize) + 1
            return [s for s in range(low, high + 1) if 0 <= s < ssize]

        for y in range(max(0, e.y), min(layout.height, e.y + height)):
            ys = sources(y - e.y, height, picture.height) if e.stretched else None
            for x in range(max(0, e.x), min(layout.width, e.x + width)):
                i = y * layout.width + x
                owner[i] = e.name
                if e.stretched:
                    xs = sources(x - e.x, width, picture.width)
                    pixels[i] = (1, frozenset(picture.at(sx, sy) for sy in ys for sx in xs))
                else:
                    pixels[i] = (2 if loose else 0, picture.at(x - e.x, y - e.y))
    EXPECTED_CACHE[key] = (pixels, owner)
    return pixels, owner


def stacking(layout, shown):
    """For each two shown pictures that overlap (the later one on top): (lower, upper, the rows they
    share, how many of their shared pixels tell the two apart). Where none does, the screen cannot
    show which one is on top."""
    found = []
    names = [e.name for e in layout.elements if e.name in shown]
    for i, lower in enumerate(names):
        for upper in names[i + 1:]:
            (a, a_owner), (b, b_owner) = expected_frame(layout, [lower]), expected_frame(layout, [upper])
            x0, y0, w, h = bounds(layout, [upper])
            rows, telling = set(), 0
            for y in range(y0, y0 + h):
                for x in range(x0, x0 + w):
                    at = y * layout.width + x
                    if a_owner[at] is None or b_owner[at] is None:
                        continue
                    rows.add(y)
                    va = a[at][1] if a[at][0] == 1 else {a[at][1]}
                    vb = b[at][1] if b[at][0] == 1 else {b[at][1]}
                    telling += not (set(va) & set(vb))
            if rows:
                found.append((lower, upper, sorted(rows), telling))
    return found


def colour(value):
    return f"#{value:06x}"


def bounds(layout, names):
    """The smallest rectangle (x, y, w, h) holding the named elements, or the whole window."""
    if names is None:
        return 0, 0, layout.width, layout.height
    boxes = [layout.by_name[n] for n in names]
    x0, y0 = min(e.x for e in boxes), min(e.y for e in boxes)
    x1 = min(layout.width, max(e.x + e.w for e in boxes))
    y1 = min(layout.height, max(e.y + e.h for e in boxes))
    return x0, y0, x1 - x0, y1 - y0


def compare(x, win, layout, shown, only=None):
    """Compares the window on the screen with the layout showing the elements in `shown`, all of
    it or only the elements in `only`; returns None, or what differs."""
    expected, owner = expected_frame(layout, shown)
    bx, by, bw, bh = bounds(layout, only)
    shot = x.shot(win.x + bx, win.y + by, bw, bh)
    bad, first = 0, None
    for wy in range(by, by + bh):
        sy = win.y + wy - shot.y
        if not 0 <= sy < shot.height:
            continue
        for wx in range(bx, bx + bw):
            sx = win.x + wx - shot.x
            if not 0 <= sx < shot.width:
                continue
            i = wy * layout.width + wx
            if only is not None and owner[i] not in only:
                continue
            kind, value = expected[i]
            seen = shot.pixels[sy * shot.width + sx]
            if kind == 0:
                ok = seen == value
            elif kind == 1:
                ok = seen in value
            else:
                ok = max(abs(((seen >> s) & 255) - ((value >> s) & 255)) for s in (0, 8, 16)) <= JPEG_TOLERANCE
            if not ok:
                bad += 1
                if first is None:
                    want = colour(value) if kind != 1 else "one of " + "/".join(colour(v) for v in sorted(value))
                    first = f"at ({wx},{wy}) in {owner[i] or 'the background'}: expected {want}, saw {colour(seen)}"
    if bad:
        return f"{bad} pixels differ, first {first}"
    return None


def toggle_state(x, win, layout=None):
    """"FBLEND ON", "FBLEND OFF" or what the toggle's rectangle shows instead."""
    layout = layout or MAIN
    for state, name in TOGGLE.items():
        if compare(x, win, layout, [name], only=[name]) is None:
            return state
    differs = compare(x, win, layout, ["fblend_on"], only=["fblend_on"])
    return f"neither FBLEND ON nor OFF ({differs} from FBLEND ON)"


def write_png(path, rows, width, height):
    """A PNG with nothing in it but the pixels, so the same picture gives the same bytes."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows), 9)) + chunk(b"IEND", b""))
    if not os.path.exists(path) or open(path, "rb").read() != png:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(png)
