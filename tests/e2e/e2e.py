#!/usr/bin/env python3
"""End-to-end tests of the installed launcher: the Linux build and the Windows build under Wine.

Each build runs on private X servers (Xvfb) and is driven with real pointer events through XTEST
(xdotool, and the small C helper xhelper.c beside this file). Results are read back from the screen
(pixels compared with the art in art/), from the X server (windows, properties, cursors) and from
the stand-in games, which record how they were started.

The scenarios are the named rows of one table (SCENARIOS); what differs between the builds is said
by the build objects (LinuxBuild, WineBuild). Prints one line per scenario and build
(PASS/FAIL <build> <name>[: why]) and a closing "N passed, N failed"; the exit status is 1 if
anything failed. Nothing is written into the source tree unless --write-docs is given.

    e2e.py --linux BUILD --windows BUILD [--sdl BUILD] --helper XHELPER [--build linux|sdl|wine] [--scenario NAME]...
    e2e.py --list
"""

import argparse
import array
import collections
import contextlib
import errno
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ART = os.path.join(ROOT, "art")
DOCS = os.path.join(ROOT, "docs")
TESTENV = os.path.join(ROOT, "tools", "testenv.sh")

GAME = "kestal.exe"
GAME_NON_FBLEND = "kestal_non_fblend.exe"
GAME_ARGS = ["-base", "brenik"]
STDERR_PREFIX = "kestal-launcher: "
FAILED_START = "The game could not be started: "


class Fail(Exception):
    """A check that did not hold: what was expected and what was seen."""


def check(condition, message):
    if not condition:
        raise Fail(message)


STOP = threading.Event()  # set when the harness is told to end
OUTPUT = threading.Lock()


def say(line, to=sys.stdout):
    with OUTPUT:
        print(line, file=to, flush=True)


def wait_until(what, read, ok=bool, timeout=10.0, interval=0.02):
    """Calls read() until ok(value) holds and returns that value; after `timeout` seconds fails,
    saying what was expected and the last value read."""
    deadline = time.monotonic() + timeout
    while True:
        if STOP.is_set():
            raise Fail("the harness was told to end")
        value = read()
        if ok(value):
            return value
        if time.monotonic() > deadline:
            seen = "none" if value is None or value == [] or value == "" else value
            raise Fail(f"expected {what}, saw {seen} (waited {timeout:g} s)")
        time.sleep(interval)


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


# --- the X server -----------------------------------------------------------------------------

class Shot:
    """Pixels of a rectangle of the screen (0xRRGGBB, rows top to bottom), and where it is."""

    def __init__(self, x, y, width, height, pixels):
        self.x, self.y, self.width, self.height, self.pixels = x, y, width, height, pixels

    def rgb_rows(self):
        rows = []
        for row in range(self.height):
            line = bytearray()
            for p in self.pixels[row * self.width:(row + 1) * self.width]:
                line += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255))
            rows.append(bytes(line))
        return rows


Win = collections.namedtuple("Win", "id state override x y w h border pid name")


class Screen:
    """A private X server of tools/testenv.sh (and the Wine settings, given a prefix), with the
    helper and the X tools bound to it."""

    def __init__(self, width, height, helper, log, wine_prefix=None, window_manager=False, depth=24,
                 builtin_fonts=False):
        self.width, self.height, self.helper = width, height, helper
        self.window_manager = window_manager
        command = [TESTENV, "--screen", f"{width}x{height}x{depth}", "--log", log.name]
        if builtin_fonts:
            command += ["--builtin-fonts"]
        if wine_prefix:
            command += ["--wine", wine_prefix]
        if window_manager:
            command += ["--wm"]
        # It lives until its stdin closes, and then stops what it started.
        self.proc = subprocess.Popen(command + ["--hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=log, text=True)
        self.env = dict(os.environ)
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if line == "ready":
                break
            name, is_set, value = line.partition("=")
            if is_set:
                self.env[name] = value
            else:
                self.env.pop(name, None)
        else:
            self.stop()
            raise Fail(f"tools/testenv.sh did not start a {width}x{height} display (see {log.name})")
        self.display = self.env["DISPLAY"]
        if window_manager:
            return
        # Without a window manager, this stands in for the little of one the launchers need.
        self.wm_state = subprocess.Popen([helper, "wmstate"], env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=log)
        check(self.wm_state.stdout.readline().strip() == b"ready", "xhelper wmstate did not start")

    def stop(self):
        if getattr(self, "wm_state", None) and self.wm_state.poll() is None:
            self.wm_state.terminate()
            self.wm_state.wait()
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.terminate()
                self.proc.wait()

    def run(self, *command, check_status=True):
        done = subprocess.run(command, env=self.env, capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if check_status and done.returncode != 0:
            raise Fail(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip() or done.stdout.strip()}")
        return done.stdout

    def tops(self):
        """Every child of the root, bottom to top."""
        wins = []
        for line in self.run(self.helper, "tops").splitlines():
            f = line.split("\t")
            wins.append(Win(int(f[0], 16), int(f[1]), f[2] == "1", int(f[3]), int(f[4]), int(f[5]), int(f[6]),
                            int(f[7]), int(f[8]), f[9] if len(f) > 9 else ""))
        return wins

    def viewable(self):
        """The mapped top-level windows; under a window manager, the programs' windows inside its
        frames, with their places on the screen."""
        if not self.window_manager:
            return [w for w in self.tops() if w.state == 2]
        ids = self.run("xdotool", "search", "--onlyvisible", "--name", ".", check_status=False).split()
        found = [self.client(int(i)) for i in ids]
        return [w for w in found if w is not None and w.state == 2]

    def client(self, wid):
        """A window anywhere in the tree, its place on the screen (xwininfo), or None."""
        info = self.run("xwininfo", "-id", str(wid), check_status=False)
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s*(.*)$", info, re.M))
        if "Width" not in fields:
            return None
        name = self.run("xdotool", "getwindowname", str(wid), check_status=False).rstrip("\n")
        return Win(wid, 2 if fields.get("Map State") == "IsViewable" else 0,
                   fields.get("Override Redirect State") == "yes", int(fields["Absolute upper-left X"]),
                   int(fields["Absolute upper-left Y"]), int(fields["Width"]), int(fields["Height"]),
                   int(fields["Border width"]), 0, name)

    def by_id(self, wid):
        """The top-level window of that id as it is now, or None once it is gone."""
        if self.window_manager:
            return self.client(wid)
        return next((w for w in self.tops() if w.id == wid), None)

    def activate(self, win):
        """Asks the window manager to bring the window to the front, as a taskbar or Alt+Tab does."""
        self.run("xdotool", "windowactivate", "--sync", str(win.id))
        wait_until(f"{win.name} the active window", self.active, lambda a: a == win.id)

    def active(self):
        """The window manager's _NET_ACTIVE_WINDOW."""
        found = re.search(r"0x[0-9a-f]+", self.run("xprop", "-root", "_NET_ACTIVE_WINDOW", check_status=False))
        return int(found[0], 16) if found else None

    def shot(self, x=0, y=0, width=None, height=None):
        """The screen's pixels in that rectangle, cut to the screen."""
        width = self.width - x if width is None else width
        height = self.height - y if height is None else height
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        if x1 <= x0 or y1 <= y0:
            return Shot(x0, y0, 0, 0, array.array("I"))
        data = subprocess.run([self.helper, "grab", str(x0), str(y0), str(x1 - x0), str(y1 - y0)], env=self.env,
                              check=True, capture_output=True).stdout
        header, _, body = data.partition(b"\n")
        w, h = map(int, header.split())
        pixels = array.array("I")
        pixels.frombytes(body)
        if sys.byteorder == "big":
            pixels.byteswap()
        check(len(pixels) == w * h, "xhelper grab: short read")
        return Shot(x0, y0, w, h, pixels)

    # NOTE: pointer events go through XTEST, as xdotool's do without --window; the helper
    # does it without xdotool's pause between press and release.
    def move(self, x, y):
        self.run(self.helper, "move", str(x), str(y))

    def click(self, x, y):
        self.run(self.helper, "click", str(x), str(y))

    def drag(self, x1, y1, x2, y2):
        """A press at one point and its release at another."""
        self.run(self.helper, "drag", str(x1), str(y1), str(x2), str(y2))

    def focus(self, win):
        """Gives the window the focus as a window manager would (there is none here)."""
        self.run(self.helper, "focus", str(win.id))
        wait_until(f"the focus on {win.name or hex(win.id)}", self.focused, lambda f: f == str(win.id))

    def focused(self):
        """The X id of the window with the input focus, in decimal."""
        return self.run("xdotool", "getwindowfocus", check_status=False).strip()

    def icons(self, win):
        """The window's _NET_WM_ICON images: [(width, height, [ARGB...])]."""
        images = []
        for line in self.run(self.helper, "icon", str(win.id)).splitlines():
            f = line.split()
            images.append((int(f[0]), int(f[1]), [int(v, 16) for v in f[2:]]))
        return images

    def cursor(self):
        name, digest, _, _ = self.run(self.helper, "cursor").rstrip("\n").split("\t")
        return name, digest

    def prop(self, win, name):
        return self.run("xprop", "-id", hex(win.id), name, check_status=False).strip()


class Watcher:
    """Every map, unmap, move and destruction of a top-level window, in the server's order."""

    def __init__(self, x):
        self.proc = subprocess.Popen([x.helper, "watch"], env=x.env, stdout=subprocess.PIPE, text=True,
                                     stdin=subprocess.DEVNULL)
        check(self.proc.stdout.readline().strip() == "ready", "the X event watcher did not start")
        self.lines = []
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait()
        self.thread.join(5)

    def maps(self):
        """Each map: (window id, name, geometry then, names of the other windows mapped then)."""
        geometry, mapped, names, result = {}, set(), {}, []
        for line in list(self.lines):
            f = line.split(" ", 2)
            kind, wid = f[0], int(f[1], 16)
            if kind in ("create", "configure"):
                geometry[wid] = tuple(int(v) for v in f[2].split()[:4])
            elif kind == "map":
                names[wid] = f[2] if len(f) > 2 else ""
                others = sorted(names.get(o, hex(o)) for o in mapped if o != wid)
                result.append((wid, names[wid], geometry.get(wid), others))
                mapped.add(wid)
            elif kind in ("unmap", "destroy"):
                mapped.discard(wid)
        return result


# --- the two builds ---------------------------------------------------------------------------

def read_record(path):
    record = collections.defaultdict(list)
    with open(path, encoding="utf-8", errors="replace") as file:
        for line in file:
            key, _, value = line.rstrip("\n").partition("=")
            record[key].append(value)
    return record


def proc_stat(pid):
    """(state, ppid) of a process, or None when there is none."""
    try:
        text = open(f"/proc/{pid}/stat").read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return fields[0], int(fields[1])


def children(pid):
    """(pid, state) of every child of the process."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            s = proc_stat(int(entry))
            if s and s[1] == pid:
                found.append((int(entry), s[0]))
    return found


def put_games(folder, standin, kind):
    """Both games beside the launcher: the stand-in, or a fault: "missing", "not executable",
    "not a program"."""
    for exe in (GAME, GAME_NON_FBLEND):
        path = os.path.join(folder, exe)
        if kind == "missing":
            continue
        if kind == "not a program":
            with open(path, "w") as file:
                file.write("this is a text, not a program\n")
        else:
            shutil.copyfile(standin, path)
        os.chmod(path, 0o644 if kind == "not executable" else 0o755)


class LinuxBuild:
    """A Linux build: the launcher a native program, its games its own child processes. What a
    backend adds to it (its toolkit's quirks) goes into a subclass."""
    name = "linux"
    start_timeout = 10  # from start to the window shown
    game_timeout = 10  # from PLAY to the game's record
    settle = 0.4  # the longest a game started by mistake takes to write its record
    hand_pause = 0  # how long after a window appears it is first clicked
    games_are_children = True  # a game started shows as a child process of the launcher
    docs_pictures = True  # its windows are the README's pictures (--write-docs)
    # The X cursor names of the launcher's two cursors.
    cursor_names = {"cross": {"tcross", "crosshair", "cross"}, "arrow": {"left_ptr", "default", "arrow"}}
    fault_codes = {"missing": errno.ENOENT, "not executable": errno.EACCES, "not a program": errno.ENOEXEC}
    repaints_under_box = True  # its windows are painted again while its message box is up
    box_needs_core_fonts = False  # its message box can't be shown on a server with built-in fonts only

    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.standin = os.path.join(self.build_dir, "tests", "standin", "standin")

    def missing(self):
        for path in (os.path.join(self.build_dir, "cmake_install.cmake"), self.standin):
            if not os.path.exists(path):
                return path
        return None

    def wine_prefix(self):
        return None

    def prepare_screen(self, x):
        """Sets up what the launcher needs from a display before it is started there."""

    def restart(self, x):
        """Called before scenarios on another display than the last."""

    def centres(self, screen, size):
        """Every position that centres `size` on `screen`: exact, or either side of a half pixel."""
        twice = screen - size
        return {twice // 2, -(-twice // 2)}

    def install(self, folder):
        subprocess.run(["cmake", "--install", self.build_dir, "--prefix", folder], check=True, capture_output=True)
        check(os.access(os.path.join(folder, "kestal-launcher"), os.X_OK), f"no kestal-launcher in {folder}")

    def put_games(self, folder, kind):
        put_games(folder, self.standin, kind)

    def fault_reason(self, code, reason):
        # NOTE: for a refused start the launcher says what it found instead of the system's text.
        want = "it is not executable (no execute permission for this user)" if code == errno.EACCES else os.strerror(code)
        return reason == want, want

    def command(self, folder):
        return [os.path.join(folder, "kestal-launcher")]

    def environment(self, records):
        return {"KESTAL_STANDIN_DIR": records}

    def game_path(self, folder, exe):
        return os.path.join(folder, exe)

    def foreground(self, x):
        """The title of the window the system has in front, taking the keys: the X focus here."""
        focused = x.focused()
        win = x.by_id(int(focused)) if focused.isdigit() else None
        return win.name if win else f"no top-level window (focus {focused or 'none'})"

    def come_back(self, x, win, other):
        """The user goes to the other program's window and comes back to `win`, as a window
        manager hands the focus over."""
        for target in (other, win):
            x.focus(target)
        return "X focus there and back"

    def check_icon(self, x, win):
        """The window's icon is the one in art/kestal.ico, pixel for pixel."""
        want = ico_argb(os.path.join(ART, "kestal.ico"))
        seen = x.icons(win)
        check(seen, f"expected _NET_WM_ICON on the {win.name} window, saw none")
        check(want in seen, f"expected the {want[0]}x{want[1]} icon of art/kestal.ico, saw "
                            f"{', '.join(f'{w}x{h}' for w, h, _ in seen)} differing from it")

    def record_problems(self, record, folder, exe):
        """What is wrong with how the game was started."""
        problems = []
        if record["program"] != [self.game_path(folder, exe)]:
            problems.append(f"program {record['program']}, expected {self.game_path(folder, exe)}")
        if record["arg"] != GAME_ARGS:
            problems.append(f"arguments {record['arg']}, expected {GAME_ARGS}")
        if record["cwd"] != [folder]:
            problems.append(f"working directory {record['cwd']}, expected {folder}")
        if record["sid"] != record["pid"]:
            problems.append(f"session {record['sid']}, expected its own ({record['pid']})")
        if not set(record["fd"]) <= {"0", "1", "2"}:
            problems.append(f"inherited descriptors {record['fd']}, expected only 0, 1, 2")
        if any(int(v, 16) for v in record["sigblk"] + record["sigign"]):
            problems.append(f"signals blocked {record['sigblk']}, ignored {record['sigign']}, expected none")
        return problems

    def games_running(self, folder, records):
        """How many of the recorded games still run."""
        running = 0
        for record in records.values():
            s = proc_stat(int(record["pid"][0]))
            running += s is not None and s[0] != "Z"
        return running


class SdlBuild(LinuxBuild):
    """The Linux build on SDL, the option for systems without X11."""
    name = "sdl"
    docs_pictures = False
    # NOTE: SDL drops a click that comes within 10 ms of a window taking the focus
    # (SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH); no hand clicks a window that soon after it appears, nor
    # does the harness.
    hand_pause = 0.025
    # NOTE: SDL's message box blocks its event loop in a helper process, and needs the server's
    # core fonts.
    repaints_under_box = False
    box_needs_core_fonts = True

    def prepare_screen(self, x):
        # NOTE: a window manager makes this atom; SDL asks for no decorations only when it exists.
        x.run(x.helper, "intern", "_MOTIF_WM_HINTS")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class WineBuild:
    """The Windows build under Wine: a Win32 program, its games Wine's processes."""
    name = "wine"
    start_timeout = 30
    game_timeout = 20
    settle = 1.5
    hand_pause = 0
    games_are_children = False  # Wine starts them through its own server
    docs_pictures = False
    # Wine's X cursors for IDC_CROSS and IDC_ARROW.
    cursor_names = {"cross": {"cross"}, "arrow": {"left_ptr"}}
    # NOTE: running as root, no file can be made access-refused under Wine.
    fault_codes = {"missing": 2, "not a program": 193}
    repaints_under_box = True  # MessageBoxW's own loop paints its owner
    box_needs_core_fonts = False  # Wine draws with its own fonts

    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.exe = os.path.join(self.build_dir, "platform", "win32", "kestal-launcher.exe")
        self.standin = os.path.join(self.build_dir, "tests", "standin", "standin.exe")
        self.probe = os.path.join(self.build_dir, "tests", "win32", "window_probe.exe")

    def missing(self):
        for path in (self.exe, self.standin, self.probe):
            if not os.path.exists(path):
                return path
        return None

    def wine_prefix(self):
        """A prefix of the harness's own: its scenarios change the display's DPI in it."""
        return os.path.join(self.build_dir, "wineprefix-e2e")

    def prepare_screen(self, x):
        pass

    def restart(self, x):
        """A fresh Wine session: its desktop takes the size of the display, its DPI the registry's."""
        log = open(os.path.join(self.build_dir, "wineprefix-e2e.log"), "ab")
        with log:
            subprocess.run(["wineserver", "-k"], env=x.env, stdout=log, stderr=log)
            subprocess.run(["wineserver", "-w"], env=x.env, stdout=log, stderr=log, timeout=60)
            subprocess.run(["wineserver", "-p"], env=x.env, stdout=log, stderr=log, check=True)

    def set_dpi(self, x, dpi):
        """The display's DPI for the next Wine session (96 is 100 %)."""
        # NOTE: into a file, not a pipe: the Wine services this may start inherit its descriptors
        # and live on, so a pipe would never end.
        with open(os.path.join(self.build_dir, "wineprefix-e2e.log"), "ab") as log:
            subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                            "REG_DWORD", "/d", str(dpi), "/f"], env=x.env, stdin=subprocess.DEVNULL, stdout=log,
                           stderr=log, check=True, timeout=60)
        self.restart(x)

    def centres(self, screen, size):
        """Windows centres on the nearest pixel, halves to the right and down."""
        return {-(-(screen - size) // 2)}

    def probe_says(self, x, *args):
        """What window_probe writes: {key: [values]}."""
        with tempfile.TemporaryDirectory(prefix="probe.") as folder:
            out = os.path.join(folder, "probe.txt")
            subprocess.run(["wine", self.probe, *args, windows_path(out)], env=x.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            return read_record(out) if os.path.exists(out) else {}

    def foreground(self, x):
        """The title of the window Windows has in the foreground."""
        return (self.probe_says(x).get("foreground") or ["no answer from window_probe"])[0]

    def come_back(self, x, win, other):
        """As a window manager hands the focus over, then as Windows brings a program back to the
        front: the deactivation and reactivation messages a real return brings."""
        for target in (other, win):
            x.focus(target)
        said = self.probe_says(x, "return", win.name)
        away, back = said.get("away", ["?"])[0], said.get("back", ["?"])[0]
        check(away != win.name and back == win.name,
              f"expected another program in front and then {win.name} back, saw {away!r} then {back!r}"
              f"{' (' + said['error'][0] + ')' if 'error' in said else ''}")
        return f"X focus there and back, then Windows' activation: {away!r} in front, then {back!r}"

    def check_icon(self, x, win):
        """The window has an icon in the sizes Windows makes of art/kestal.ico's 33x32 image (the
        big and the small icon), which leaves the pixels to Windows' scaling."""
        sizes = [(w, h) for w, h, _ in x.icons(win)]
        check((32, 32) in sizes and (16, 16) in sizes,
              f"expected a 32x32 and a 16x16 _NET_WM_ICON on the {win.name} window, saw {sizes or 'none'}")

    def install(self, folder):
        if os.path.exists(os.path.join(self.build_dir, "cmake_install.cmake")):
            subprocess.run(["cmake", "--install", self.build_dir, "--prefix", folder], check=True, capture_output=True)
        else:
            os.makedirs(folder, exist_ok=True)
            shutil.copy(self.exe, folder)
        check(os.path.exists(os.path.join(folder, "kestal-launcher.exe")), f"no kestal-launcher.exe in {folder}")

    def put_games(self, folder, kind):
        put_games(folder, self.standin, kind)

    def fault_reason(self, code, reason):
        return bool(reason.strip()), f"the system's text for error {code}"

    def command(self, folder):
        return ["wine", os.path.join(folder, "kestal-launcher.exe")]

    def environment(self, records):
        return {"KESTAL_STANDIN_DIR": windows_path(records)}

    def game_path(self, folder, exe):
        return windows_path(folder) + "\\" + exe

    def record_problems(self, record, folder, exe):
        problems = []
        path = self.game_path(folder, exe)
        if record["cmdline"] != [f'"{path}" -base brenik']:
            problems.append(f"command line {record['cmdline']}, expected {chr(34) + path + chr(34)} -base brenik")
        if [p.lower() for p in record["program"]] != [path.lower()]:
            problems.append(f"program {record['program']}, expected {path}")
        if record["arg"] != GAME_ARGS:
            problems.append(f"arguments {record['arg']}, expected {GAME_ARGS}")
        if [c.rstrip("\\").lower() for c in record["cwd"]] != [windows_path(folder).lower()]:
            problems.append(f"working directory {record['cwd']}, expected {windows_path(folder)}")
        return problems

    def games_running(self, folder, records):
        """Wine's processes of the games in `folder` (their Windows ids aren't Unix ones)."""
        wanted = {(folder + "/" + exe).lower() for exe in (GAME, GAME_NON_FBLEND)}
        wanted |= {self.game_path(folder, exe).lower() for exe in (GAME, GAME_NON_FBLEND)}
        running = 0
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                argv0 = open(f"/proc/{entry}/cmdline", "rb").read().split(b"\0")[0].decode("utf-8", "replace")
            except OSError:
                continue
            s = proc_stat(int(entry))
            running += argv0.lower() in wanted and s is not None and s[0] != "Z"
        return running


# --- one launcher and its games ---------------------------------------------------------------

class Launcher:
    def __init__(self, ctx, x, folder, stay, records, closed=()):
        self.ctx, self.x, self.folder, self.records_dir = ctx, x, folder, records
        ctx.count += 1
        self.stdout = os.path.join(ctx.logs, f"launcher-{ctx.count}.out")
        self.stderr = os.path.join(ctx.logs, f"launcher-{ctx.count}.err")
        env = dict(x.env, **ctx.build.environment(records))
        if stay:
            env["KESTAL_STANDIN_STAY"] = "1"
        command = ctx.build.command(folder)
        if closed:  # started with those descriptors closed, as some desktops start programs
            command = ["sh", "-c", 'exec "$@" ' + " ".join(f"{fd}>&-" for fd in closed), "sh"] + command
        with open(self.stdout, "wb") as out, open(self.stderr, "wb") as err:
            # Started from elsewhere than its folder, so the games' working directory tells.
            self.proc = subprocess.Popen(command, env=env, cwd=ctx.work, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, start_new_session=True)
        self.pid = self.proc.pid  # Wine runs the program in the process it was started as
        ctx.launchers.append(self)

    def alive(self):
        return self.proc.poll() is None

    def window(self, layout, timeout=None):
        """Waits for the launcher's window of `layout`, mapped; returns it."""
        def read():
            if not self.alive():
                raise Fail(f"expected the {layout.title} window, saw the launcher end with status "
                           f"{self.proc.returncode}{self.stderr_tail()}")
            return [w for w in self.x.viewable() if w.name == layout.title]
        wins = wait_until(f"one mapped window titled {layout.title!r}", read, lambda wins: len(wins) == 1,
                          timeout or self.ctx.build.start_timeout)
        time.sleep(self.ctx.build.hand_pause)
        return wins[0]

    def main(self, state="FBLEND ON"):
        """Waits for the main window, drawn and showing `state`."""
        win = self.window(MAIN)
        self.wait_toggle(win, state)
        return self.x_refresh(win)

    def x_refresh(self, win):
        now = self.x.by_id(win.id)
        check(now is not None, f"the window {win.name} {hex(win.id)} is gone")
        return now

    def check_alive(self):
        check(self.alive(), f"the launcher ended with status {self.proc.returncode}{self.stderr_tail()}")

    def wait_toggle(self, win, state, layout=None):
        def read():
            self.check_alive()
            return toggle_state(self.x, win, layout or MAIN)
        wait_until(state, read, lambda seen: seen == state)

    def click(self, win, layout, name):
        cx, cy = layout.centre(name)
        self.x.click(win.x + cx, win.y + cy)

    def records(self):
        """The games' records, each once it is whole.

        NOTE: under Wine a record can be seen, and read empty, a moment after the stand-in renamed
        it into place; it counts once it names its program."""
        found = {}
        for entry in os.listdir(self.records_dir):
            if entry.endswith(".txt"):
                record = read_record(os.path.join(self.records_dir, entry))
                if record.get("program"):
                    found[entry] = record
        return found

    def wait_records(self, count, timeout=None):
        wait_until(f"{count} games started", lambda: len(self.records()), lambda n: n >= count,
                   timeout or self.ctx.build.game_timeout)
        found = self.records()
        check(len(found) == count, f"expected {count} games started, saw {len(found)}")
        return found

    def wait_exit(self, timeout=15):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Fail(f"expected the launcher to end, saw it still running after {timeout} s")

    def stderr_text(self):
        return open(self.stderr, encoding="utf-8", errors="replace").read()

    def stderr_tail(self):
        text = self.stderr_text().strip()
        return f"; its stderr: {text[-400:]}" if text else ""

    def rss_kib(self):
        for line in open(f"/proc/{self.pid}/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
        raise Fail("no VmRSS")

    def fd_count(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def stop(self):
        if self.alive():
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


class Context:
    """What one build's scenarios share: the build, its displays, its folders."""

    def __init__(self, build, work, logs, screens):
        self.build, self.work, self.logs, self.screens = build, work, logs, screens
        self.count = 0
        self.launchers, self.record_dirs = [], []
        self.x = None  # the display of the scenario running
        self.write_docs = False  # --write-docs: the README's pictures are written
        self.folders = {}

    def folder(self, games="standin"):
        """An installed launcher with the games of that kind beside it, in a folder whose name has
        blanks, an ampersand and letters beyond ASCII."""
        if games not in self.folders:
            folder = os.path.join(self.work, f"kestal {games} ü & 日本")
            os.makedirs(folder)
            self.build.install(folder)
            self.build.put_games(folder, games)
            self.folders[games] = folder
        return self.folders[games]

    def start(self, x, games="standin", stay=True, closed=()):
        records = tempfile.mkdtemp(prefix="records.", dir=self.records_root)
        self.record_dirs.append(records)
        return Launcher(self, x, self.folder(games), stay, records, closed)

    def cleanup(self):
        """Ends what a scenario left running: its launchers, then its games."""
        for launcher in self.launchers:
            launcher.stop()
        for records in self.record_dirs:
            open(os.path.join(records, "stop"), "w").close()
        for launcher in self.launchers:
            try:
                wait_until("no game running", lambda: self.build.games_running(launcher.folder, launcher.records()),
                           lambda n: n == 0)
            except Fail:
                pass
        self.launchers, self.record_dirs = [], []


# --- the scenarios ----------------------------------------------------------------------------

def check_centred(ctx, x, win, layout):
    """The window is centred on the screen, as the build rounds a half pixel."""
    lefts, tops = ctx.build.centres(x.width, layout.width), ctx.build.centres(x.height, layout.height)
    check(win.x in lefts and win.y in tops,
          f"expected the {layout.title} window at left {'/'.join(map(str, sorted(lefts)))}, top "
          f"{'/'.join(map(str, sorted(tops)))}, saw ({win.x},{win.y})")


def check_window(ctx, x, win, layout):
    """Size, border, position, frame, taskbar, icon of a launcher window and that it is in front;
    returns notes for the report."""
    check((win.w, win.h, win.border) == (layout.width, layout.height, 0),
          f"expected the {layout.title} window {layout.width}x{layout.height} without border, saw "
          f"{win.w}x{win.h} border {win.border}")
    check_centred(ctx, x, win, layout)
    motif = x.prop(win, "_MOTIF_WM_HINTS")
    numbers = [int(v, 0) for v in re.findall(r"0x[0-9a-f]+|\d+", motif.split("=", 1)[1])] if "=" in motif else []
    check(len(numbers) >= 3 and numbers[0] & 2 and numbers[2] == 0,
          f"expected a window without frame (_MOTIF_WM_HINTS decorations 0), saw {motif or 'no hints'}")
    state = x.prop(win, "_NET_WM_STATE")
    check("_NET_WM_STATE_SKIP_TASKBAR" in state,
          f"expected _NET_WM_STATE_SKIP_TASKBAR, saw {state or 'no _NET_WM_STATE'}")
    ctx.build.check_icon(x, win)
    wait_until(f"the {layout.title} window in front", lambda: ctx.build.foreground(x), lambda t: t == layout.title)
    return ["skip-taskbar set"] + (["override-redirect"] if win.override else [])


def check_single_map(watcher, layout, win):
    """The window was mapped once, already in its place, with nothing else on screen."""
    maps = [m for m in watcher.maps()]
    check(len(maps) == 1, f"expected one window mapped once, saw the maps {[(m[1], m[2]) for m in maps]}")
    wid, name, geometry, others = maps[0]
    check(wid == win.id and geometry == (win.x, win.y, win.w, win.h),
          f"expected {layout.title} first shown at {(win.x, win.y, win.w, win.h)}, saw {name} at {geometry}")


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


def save_docs_picture(ctx, x, win, layout, name):
    """With --write-docs, the README's picture of the window, from the build that makes them."""
    if ctx.write_docs and ctx.build.docs_pictures and (x.width, x.height) == (1024, 768):
        write_png(os.path.join(DOCS, name), x.shot(win.x, win.y, win.w, win.h).rgb_rows(), win.w, win.h)


def wait_picture(x, win, layout, shown):
    """Waits until the window shows exactly its pictures."""
    wait_until(f"the {layout.title} window showing {', '.join(shown)} as in art/",
               lambda: compare(x, win, layout, shown), lambda differs: differs is None, 10, 0.1)


def s_start(ctx):
    """The main window appears once, centred, framed by nothing, in no taskbar, with its icon, in
    front, showing exactly its pictures; no game starts."""
    x = ctx.x
    watcher = Watcher(x)
    try:
        launcher = ctx.start(x)
        win = launcher.main()
        views = x.viewable()
        check(len(views) == 1, f"expected exactly one top-level window, saw {[(w.name, hex(w.id)) for w in views]}")
        notes = check_window(ctx, x, win, MAIN)
        check_single_map(watcher, MAIN, win)
        shown = [e.name for e in MAIN.elements if e.name != "fblend_off"]
        wait_picture(x, win, MAIN, shown)
        save_docs_picture(ctx, x, win, MAIN, "main-window.png")
        # The picture compared above has the later of two overlapping pictures on top; where the
        # two look alike, that says nothing, and the note says so.
        for lower, upper, rows, telling in stacking(MAIN, shown):
            if not telling:
                where = f"row {rows[0]}" if len(rows) == 1 else f"rows {rows[0]}..{rows[-1]}"
                notes.append(f"{upper} over {lower} not seen: alike in {where}")
        check(launcher.records() == {}, "expected no game started, saw one")
        return f"at ({win.x},{win.y}), " + ", ".join(notes)
    finally:
        watcher.stop()


def play_and_check(ctx, launcher, win, exe, count):
    """PLAY starts one more game, `exe`, as it should be started; the window stays."""
    launcher.click(win, MAIN, "play")
    found = launcher.wait_records(count)
    newest = max(found.values(), key=lambda r: int(r["start_ns"][0]))
    started = newest["program"][0].replace("\\", "/").rsplit("/", 1)[-1]
    check(started.lower() == exe.lower(), f"expected PLAY to start {exe}, saw {started}")
    problems = ctx.build.record_problems(newest, launcher.folder, exe)
    check(not problems, f"{exe} started wrongly: {'; '.join(problems)}")
    now = launcher.x_refresh(win)
    check((now.x, now.y, now.w, now.h) == (win.x, win.y, win.w, win.h),
          f"expected the window to stay at {(win.x, win.y, win.w, win.h)}, saw {(now.x, now.y, now.w, now.h)}")


def s_toggle_and_play(ctx):
    """The toggle flips with each click and PLAY starts the game it shows, with the right command
    line, folder and process state; every game started keeps running."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    # (clicks on the toggle before PLAY, what it shows then, the game PLAY starts)
    steps = [(0, "FBLEND ON", GAME), (1, "FBLEND OFF", GAME_NON_FBLEND), (1, "FBLEND ON", GAME),
             (0, "FBLEND ON", GAME), (1, "FBLEND OFF", GAME_NON_FBLEND), (0, "FBLEND OFF", GAME_NON_FBLEND)]
    for count, (toggles, state, exe) in enumerate(steps, 1):
        for _ in range(toggles):
            launcher.click(win, MAIN, TOGGLE[toggle_state(x, win)])
        launcher.wait_toggle(win, state)
        play_and_check(ctx, launcher, win, exe, count)
    time.sleep(ctx.build.settle)
    found = launcher.wait_records(len(steps))
    running = ctx.build.games_running(launcher.folder, found)
    check(running == len(steps), f"expected all {len(steps)} games still running, saw {running}")
    check(len(x.viewable()) == 1, f"expected one window, saw {[w.name for w in x.viewable()]}")


def s_dead_clicks(ctx):
    """Clicks on the background and the pictures, and presses released elsewhere, do nothing, in
    either window."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    c = MAIN.centre
    cases = [(f"background at {p}", p, p) for p in MAIN_BACKGROUND]
    cases += [(f"the {name} picture", c(name), c(name)) for name in ("title", "subtitle", "screenshot")]
    cases += [("press on PLAY, release on EXIT", c("play"), c("exit")),
              ("press on EXIT, release on PLAY", c("exit"), c("play")),
              ("press on FBLEND, release on ABOUT", c("fblend_on"), c("about")),
              ("press on ABOUT, release on FBLEND", c("about"), c("fblend_on")),
              ("press on PLAY, release on the background", c("play"), MAIN_BACKGROUND[0]),
              ("press on the background, release on PLAY", MAIN_BACKGROUND[2], c("play")),
              ("press on EXIT, release on the screenshot", c("exit"), c("screenshot")),
              ("press on FBLEND, release outside the window", c("fblend_on"), (-30, 20))]
    state = "FBLEND ON"
    for what, (x1, y1), (x2, y2) in cases:
        x.drag(win.x + x1, win.y + y1, win.x + x2, win.y + y2)
        # The toggle, clicked after, shows when the launcher has handled the case.
        launcher.click(win, MAIN, TOGGLE[state])
        state = "FBLEND OFF" if state == "FBLEND ON" else "FBLEND ON"
        try:
            launcher.wait_toggle(win, state)
        except Fail as fail:
            raise Fail(f"{what}: {fail}")
        views = x.viewable()
        check([w.id for w in views] == [win.id], f"{what}: expected only the main window, saw {[w.name for w in views]}")
        now = launcher.x_refresh(win)
        check((now.x, now.y) == (win.x, win.y), f"{what}: the window moved to ({now.x},{now.y})")
        if ctx.build.games_are_children:
            check(children(launcher.pid) == [], f"{what}: expected no game, saw {children(launcher.pid)}")
    launcher.click(win, MAIN, "about")
    about = launcher.window(ABOUT)
    wait_picture(x, about, ABOUT, ["close", "credit"])
    close, credit = ABOUT.centre("close"), ABOUT.centre("credit")
    places = {"cross": close, "arrow": credit}
    known = learn_cursors(ctx, x, about, places)
    cases = [("the credit picture", credit, credit)] + [(f"the About background at {p}", p, p) for p in ABOUT_BACKGROUND]
    cases += [("press on CLOSE, release on the credit picture", close, credit),
              ("press on the credit picture, release on CLOSE", credit, close)]
    for what, (x1, y1), (x2, y2) in cases:
        x.drag(about.x + x1, about.y + y1, about.x + x2, about.y + y2)
        # The cursor, once it has changed with the pointer moved on, shows that the launcher has
        # handled the case.
        other = "arrow" if (x2, y2) == close else "cross"
        x.move(about.x + places[other][0], about.y + places[other][1])
        wait_until(f"{what}: the {other} cursor after", x.cursor, lambda cur: cur == known[other])
        views = x.viewable()
        check([w.id for w in views] == [about.id], f"{what}: expected only the About window, saw {[w.name for w in views]}")
    x.click(about.x + close[0], about.y + close[1])
    win = launcher.main()
    time.sleep(ctx.build.settle)
    check(launcher.records() == {}, f"expected no game started, saw {len(launcher.records())}")
    launcher.check_alive()


def cursor_points(layout, background, edges):
    """(what, point, "cross" or "arrow") over every element and the background, alternating."""
    buttons = [(e.name, layout.centre(e.name)) for e in layout.elements if e.button and e.name != "fblend_off"]
    buttons += edges
    others = [(e.name, layout.centre(e.name)) for e in layout.elements if not e.button]
    others += [(f"the background at {p}", p) for p in background]
    points = []
    for i in range(max(len(buttons), len(others))):
        points.append((*buttons[i % len(buttons)], "cross"))
        points.append((*others[i % len(others)], "arrow"))
    return points


def wait_cursor(ctx, x, what, kind):
    """Waits for the cursor of that kind, by its X name; returns (name, image hash)."""
    names = ctx.build.cursor_names[kind]
    return wait_until(f"the {kind} cursor ({'/'.join(sorted(names))}) over {what}", x.cursor,
                      lambda cur: cur[0] in names)


def learn_cursors(ctx, x, win, places):
    """The cursor over each of `places` ({"cross": point, "arrow": point}), each waited for."""
    x.move(1, 1)
    known = {}
    for kind, (px, py) in places.items():
        x.move(win.x + px, win.y + py)
        known[kind] = wait_cursor(ctx, x, f"({px},{py})", kind)
    return known


def s_cursor(ctx):
    """The cross over every button (to its edge pixels), the arrow everywhere else, in both windows."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    seen = collections.defaultdict(set)
    tables = [(MAIN, cursor_points(MAIN, MAIN_BACKGROUND, [("PLAY's top-left pixel", (168, 392)),
                                                            ("EXIT's bottom-right pixel", (291, 476))])),
              (ABOUT, cursor_points(ABOUT, ABOUT_BACKGROUND, [("CLOSE's left column", (56, 340))]))]
    for layout, points in tables:
        if layout is ABOUT:
            launcher.click(win, MAIN, "about")
            win = launcher.window(ABOUT)
            wait_picture(x, win, ABOUT, ["close", "credit"])
        x.move(1, 1)
        for what, (px, py), kind in points:
            x.move(win.x + px, win.y + py)
            launcher.check_alive()
            seen[kind].add(wait_cursor(ctx, x, f"{what} at ({px},{py})", kind)[1])
    check(len(seen["cross"]) == 1 and len(seen["arrow"]) == 1 and seen["cross"] != seen["arrow"],
          f"expected one cursor image over every button and another over the rest, saw {len(seen['cross'])} "
          f"over buttons and {len(seen['arrow'])} elsewhere")


def s_about_and_close(ctx):
    """ABOUT swaps the main window for the About window and CLOSE swaps it back, never both shown,
    each shown in its place; the toggle is back at FBLEND ON and PLAY still works."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    launcher.click(win, MAIN, "fblend_on")
    launcher.wait_toggle(win, "FBLEND OFF")
    watcher = Watcher(x)
    try:
        launcher.click(win, MAIN, "about")
        about = launcher.window(ABOUT)
        views = x.viewable()
        check([w.id for w in views] == [about.id], f"expected only the About window, saw {[w.name for w in views]}")
        notes = check_window(ctx, x, about, ABOUT)
        wait_picture(x, about, ABOUT, ["close", "credit"])
        save_docs_picture(ctx, x, about, ABOUT, "about-window.png")
        launcher.click(about, ABOUT, "close")
        back = launcher.main("FBLEND ON")
        check_window(ctx, x, back, MAIN)
        views = x.viewable()
        check([w.id for w in views] == [back.id], f"expected only the main window, saw {[w.name for w in views]}")
    finally:
        watcher.stop()
    maps = watcher.maps()
    check([m[1] for m in maps] == ["About", "Form1"], f"expected About, then Form1 shown, saw {[m[1] for m in maps]}")
    for wid, name, geometry, others in maps:
        check(not others, f"expected {name} to appear after the other window had gone, saw it with {others} shown")
    check(maps[0][2] == (about.x, about.y, about.w, about.h),
          f"expected About first shown at {(about.x, about.y)}, saw {maps[0][2]}")
    check(maps[1][2] == (back.x, back.y, back.w, back.h),
          f"expected Form1 first shown at {(back.x, back.y)}, saw {maps[1][2]}")
    shown = [e.name for e in MAIN.elements if e.name != "fblend_off"]
    wait_picture(x, back, MAIN, shown)
    play_and_check(ctx, launcher, back, GAME, 1)
    return ", ".join(notes)


@contextlib.contextmanager
def other_program(x):
    """Another program's window on the display (xmessage, top-left) while the block runs."""
    other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "-title", "e2e other window", "another program"],
                             env=x.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield wait_until("the other program's window",
                         lambda: [w for w in x.viewable() if w.name == "e2e other window"])[0]
    finally:
        other.terminate()
        other.wait()


def check_came_back(ctx, launcher, win):
    """Back from another program, the launcher has not moved and its toggle stands at FBLEND OFF,
    as the user left it."""
    x = ctx.x
    # The cursor over a button, once set, shows the launcher has handled the focus change.
    x.move(1, 1)
    x.move(win.x + MAIN.centre("play")[0], win.y + MAIN.centre("play")[1])
    wait_cursor(ctx, x, "PLAY", "cross")
    now = launcher.x_refresh(win)
    check((now.x, now.y) == (win.x, win.y), f"expected the launcher at ({win.x},{win.y}), saw ({now.x},{now.y})")
    state = toggle_state(x, win)
    check(state == "FBLEND OFF", f"expected FBLEND OFF after coming back, saw {state}")


def s_focus(ctx):
    """The user goes to another program and comes back: the window stays, its toggle too."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    launcher.click(win, MAIN, "fblend_on")
    launcher.wait_toggle(win, "FBLEND OFF")
    with other_program(x) as other:
        note = ctx.build.come_back(x, win, other)
        check_came_back(ctx, launcher, win)
        play_and_check(ctx, launcher, win, GAME_NON_FBLEND, 1)
    return note


def s_end(ctx, how, where):
    """The launcher ends with status 0 and leaves its games running."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    play_and_check(ctx, launcher, win, GAME, 1)
    launcher.click(win, MAIN, "fblend_on")
    launcher.wait_toggle(win, "FBLEND OFF")
    play_and_check(ctx, launcher, win, GAME_NON_FBLEND, 2)
    note = ""
    if where == "About":
        launcher.click(win, MAIN, "about")
        win = launcher.window(ABOUT)
    if how == "EXIT":
        launcher.click(win, MAIN, "exit")
    elif how == "close command":
        note = x.run(x.helper, "delete", str(win.id)).strip()
    elif how == "Alt+F4":
        x.focus(win)
        x.run("xdotool", "key", "alt+F4")
    status = launcher.wait_exit()
    check(status == 0, f"expected exit status 0, saw {status}{launcher.stderr_tail()}")
    views = x.viewable()
    check(views == [], f"expected no window left, saw {[w.name for w in views]}")
    found = launcher.records()
    running = ctx.build.games_running(launcher.folder, found)
    check(running == 2, f"expected both games still running, saw {running} of {len(found)}")
    return note


def dismiss_box(x, box):
    x.focus(box)
    x.run("xdotool", "key", "Return")
    wait_until("the message box gone after Return", lambda: [w.name for w in x.viewable() if w.id == box.id],
               lambda left: not left)


def fault_box(ctx, launcher, win, exe, code, number):
    """PLAY fails: a message box, and the same line on stderr naming the game's path."""
    x = ctx.x
    launcher.click(win, MAIN, "play")
    box = wait_until("a message box", lambda: [w for w in x.viewable() if w.id != win.id],
                     timeout=ctx.build.start_timeout)[0]
    path = ctx.build.game_path(launcher.folder, exe)
    pattern = re.compile("^" + re.escape(STDERR_PREFIX + FAILED_START) + "(.*): ([^:]*)$")

    def lines():
        """The lines of stderr that say so, as text."""
        return [line for line in launcher.stderr_text().splitlines() if pattern.match(line)]
    found = wait_until(f"{number} lines 'kestal-launcher: {FAILED_START}...' on stderr", lines,
                       lambda found: len(found) >= number)
    check(len(found) == number, f"expected {number} lines on stderr, saw {found}")
    named, reason = pattern.match(found[-1]).groups()
    check(named == path, f"expected the message to name {path}, saw {named}")
    ok, want = ctx.build.fault_reason(code, reason)
    check(ok, f"expected the reason {want!r}, saw {reason!r}")
    dismiss_box(x, box)
    return box.name, reason


def s_fault(ctx, kind):
    """A game that can't start: a message box and a line on stderr naming its path and the reason;
    the launcher stays usable, its toggle as it was."""
    code = ctx.build.fault_codes[kind]
    x = ctx.x
    launcher = ctx.start(x, games=kind)
    win = launcher.main()
    title, reason = fault_box(ctx, launcher, win, GAME, code, 1)
    # Still usable, its state unchanged by the failure.
    launcher.wait_toggle(win, "FBLEND ON")
    launcher.click(win, MAIN, "fblend_on")
    launcher.wait_toggle(win, "FBLEND OFF")
    fault_box(ctx, launcher, win, GAME_NON_FBLEND, code, 2)
    launcher.wait_toggle(win, "FBLEND OFF")
    launcher.click(win, MAIN, "about")
    about = launcher.window(ABOUT)
    launcher.click(about, ABOUT, "close")
    win = launcher.main("FBLEND ON")
    launcher.click(win, MAIN, "exit")
    status = launcher.wait_exit()
    check(status == 0, f"expected exit status 0, saw {status}{launcher.stderr_tail()}")
    return f"message box {title!r}, reason {reason!r}"


def s_soak_windows(ctx):
    """200 ABOUT/CLOSE round trips and 1000 toggles, every one seen on the screen, leave the memory
    as it was."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    notes = []

    def click_and_wait(layout, point, title):
        out = x.run(x.helper, "clickwait", str(point[0]), str(point[1]), title, check_status=False).split()
        if len(out) != 5 or not out[0].startswith("0x"):
            check(launcher.alive(), f"expected the {title} window, saw the launcher end with status "
                                    f"{launcher.proc.returncode}{launcher.stderr_tail()}")
            raise Fail(f"expected the {title} window after a click, saw {' '.join(out)}")
        time.sleep(ctx.build.hand_pause)
        return [int(v, 0) for v in out[1:3]]

    def round_trips(count):
        for _ in range(count):
            cx, cy = MAIN.centre("about")
            ax, ay = click_and_wait(MAIN, (win.x + cx, win.y + cy), ABOUT.title)
            cx, cy = ABOUT.centre("close")
            mx, my = click_and_wait(ABOUT, (ax + cx, ay + cy), MAIN.title)
            check((mx, my) == (win.x, win.y), f"expected the main window back at ({win.x},{win.y}), saw ({mx},{my})")

    round_trips(10)
    before = launcher.rss_kib()
    round_trips(190)
    after = launcher.rss_kib()
    notes.append(f"200 round trips: {before} -> {after} KiB")
    check(abs(after - before) <= 1024, f"expected VmRSS within 1 MiB of {before} KiB after 200 ABOUT/CLOSE, saw {after} KiB")
    win = launcher.main()
    cx, cy = MAIN.centre("fblend_on")
    # The toggle's pixel that differs between ON and OFF shows when each click is handled.
    on, off, toggle = art("fblend_on.bmp"), art("fblend_off.bmp"), MAIN.by_name["fblend_on"]
    probe = next((px, py) for py in range(toggle.h) for px in range(toggle.w) if on.at(px, py) != off.at(px, py))

    def toggles(count):
        out = x.run(x.helper, "clicks", str(count), str(win.x + cx), str(win.y + cy), str(win.x + toggle.x + probe[0]),
                    str(win.y + toggle.y + probe[1]), check_status=False).strip()
        check(out == "ok", f"expected every toggle click to show, saw {out}")

    toggles(10)
    before = launcher.rss_kib()
    toggles(990)
    after = launcher.rss_kib()
    notes.append(f"1000 toggles: {before} -> {after} KiB")
    check(abs(after - before) <= 1024, f"expected VmRSS within 1 MiB of {before} KiB after 1000 toggles, saw {after} KiB")
    launcher.wait_toggle(win, "FBLEND ON")
    return "; ".join(notes)


def s_soak_plays(ctx):
    """50 rapid PLAY clicks start 50 games; no zombie and no descriptor is left behind."""
    x = ctx.x
    launcher = ctx.start(x, stay=False)
    win = launcher.main()

    def zombies():
        """The launcher's children that ended and were not waited for."""
        return [pid for pid, state in children(launcher.pid) if state == "Z"]

    play_and_check(ctx, launcher, win, GAME, 1)
    wait_until("no zombie child of the launcher", zombies, lambda z: not z)
    fds = launcher.fd_count()
    px, py = MAIN.centre("play")
    x.run("xdotool", "mousemove", str(win.x + px), str(win.y + py), "click", "--repeat", "50", "--delay", "20", "1")
    launcher.wait_records(51, 60)
    time.sleep(ctx.build.settle)
    launcher.wait_records(51)
    wait_until("no zombie child of the launcher once the games have ended", zombies, lambda z: not z)
    wait_until(f"{fds} open descriptors in the launcher", launcher.fd_count, lambda n: n == fds)
    launcher.check_alive()
    return f"{fds} descriptors"


def s_dpi(ctx, percent, drawn):
    """At another DPI scale the whole window scales, pictures by nearest neighbour, and clicks
    follow: the toggle, then PLAY starting the game it picked; Alt+F4 ends it. A window that would
    not fit the screen at the desktop's scale is drawn at the largest step below it that fits."""
    x, build = ctx.x, ctx.build
    build.set_dpi(x, 96 * percent // 100)
    try:
        layout = MAIN.scaled(drawn)
        launcher = ctx.start(x)
        win = launcher.window(layout)
        size, place = (win.w, win.h), (win.x, win.y)
        lefts, tops = build.centres(x.width, layout.width), build.centres(x.height, layout.height)
        check(size == (layout.width, layout.height) and win.x in lefts and win.y in tops,
              f"expected the window {layout.width}x{layout.height} at ({'/'.join(map(str, sorted(lefts)))},"
              f"{'/'.join(map(str, sorted(tops)))}) at {percent} %, saw {size[0]}x{size[1]} at {place}")
        launcher.wait_toggle(win, "FBLEND ON", layout)
        wait_picture(x, win, layout, [e.name for e in layout.elements if e.name != "fblend_off"])
        launcher.click(win, layout, "fblend_on")
        launcher.wait_toggle(win, "FBLEND OFF", layout)
        launcher.click(win, layout, "play")
        found = launcher.wait_records(1)
        started = next(iter(found.values()))["program"][0].replace("\\", "/").rsplit("/", 1)[-1]
        check(started.lower() == GAME_NON_FBLEND, f"expected PLAY at {percent} % to start {GAME_NON_FBLEND}, saw {started}")
        x.focus(win)
        x.run("xdotool", "key", "alt+F4")
        status = launcher.wait_exit()
        check(status == 0, f"expected exit status 0, saw {status}{launcher.stderr_tail()}")
        return f"{layout.width}x{layout.height} at {place}, drawn at {drawn} %"
    finally:
        ctx.cleanup()
        build.set_dpi(x, 96)


def check_managed(ctx, x, win, layout):
    """Under a window manager: the window's size, its place, no frame drawn round it, and it is the
    active window, for the manager and for the system."""
    check((win.w, win.h) == (layout.width, layout.height),
          f"expected the {layout.title} window {layout.width}x{layout.height}, saw {win.w}x{win.h}")
    check_centred(ctx, x, win, layout)
    extents = x.prop(win, "_NET_FRAME_EXTENTS")
    check(extents.endswith("= 0, 0, 0, 0"), f"expected no frame round {layout.title}, saw {extents}")
    wait_until(f"{layout.title} the active window", x.active, lambda a: a == win.id)
    wait_until(f"the {layout.title} window in front", lambda: ctx.build.foreground(x), lambda t: t == layout.title)


def s_window_manager(ctx):
    """Under a window manager (openbox): no frame, centred, in front; the user goes to another
    program and back through it, and the window stays, its toggle too; ABOUT/CLOSE, PLAY and EXIT
    as without one."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    check_managed(ctx, x, win, MAIN)
    launcher.click(win, MAIN, "fblend_on")
    launcher.wait_toggle(win, "FBLEND OFF")
    with other_program(x) as other:
        for target in (other, win):
            x.activate(target)
        check_came_back(ctx, launcher, win)
    launcher.click(win, MAIN, "about")
    about = launcher.window(ABOUT)
    check_managed(ctx, x, about, ABOUT)
    wait_picture(x, about, ABOUT, ["close", "credit"])
    launcher.click(about, ABOUT, "close")
    back = launcher.main("FBLEND ON")
    check_managed(ctx, x, back, MAIN)
    play_and_check(ctx, launcher, back, GAME, 1)
    launcher.click(back, MAIN, "exit")
    status = launcher.wait_exit()
    check(status == 0, f"expected exit status 0, saw {status}{launcher.stderr_tail()}")


def open_box(ctx, launcher, win):
    """PLAY with no game beside the launcher: waits for the message box and returns it."""
    x = ctx.x
    launcher.click(win, MAIN, "play")
    return wait_until("a message box", lambda: [w for w in x.viewable() if w.id != win.id and w.name != MAIN.title],
                      timeout=ctx.build.start_timeout)[0]


def failure_lines(launcher):
    return [line for line in launcher.stderr_text().splitlines() if line.startswith(STDERR_PREFIX + FAILED_START)]


def s_box_is_modal(ctx):
    """While the failure box is up the launcher's window takes no clicks, and none is delivered
    after it closes; the window is still painted where the box uncovers it."""
    x = ctx.x
    launcher = ctx.start(x, games="missing")
    win = launcher.main()
    box = open_box(ctx, launcher, win)
    for name in ("play", "play", "play", "fblend_on", "about"):
        launcher.click(win, MAIN, name)
    note = "repainting not checked: " + type(ctx.build).__name__
    if ctx.build.repaints_under_box:
        # The box moved off the launcher, as a user drags it away: what it covered is drawn again.
        x.run("xdotool", "windowmove", str(box.id), "0", str(x.height - box.h))
        wait_until("the box moved to the bottom-left corner", lambda: x.by_id(box.id),
                   lambda now: now is not None and (now.x, now.y) == (0, x.height - box.h))
        wait_picture(x, win, MAIN, [e.name for e in MAIN.elements if e.name != "fblend_off"])
        note = "painted again under the box"
    dismiss_box(x, box)
    time.sleep(ctx.build.settle)
    others = [w.name for w in x.viewable() if w.id != win.id]
    check(others == [], f"expected no window but the main one after the box, saw {others}")
    state = toggle_state(x, win)
    check(state == "FBLEND ON", f"expected FBLEND ON: the toggle clicked under the box, saw {state}")
    found = failure_lines(launcher)
    check(len(found) == 1, f"expected one failed start, the clicks under the box dropped, saw {found}")
    launcher.click(win, MAIN, "exit")
    status = launcher.wait_exit()
    check(status == 0, f"expected exit status 0, saw {status}{launcher.stderr_tail()}")
    return note


def s_box_placement(ctx):
    """The failure box lies wholly on the screen, over the launcher's window."""
    x = ctx.x
    launcher = ctx.start(x, games="missing")
    win = launcher.main()
    box = open_box(ctx, launcher, win)
    inside = box.x >= 0 and box.y >= 0 and box.x + box.w <= x.width and box.y + box.h <= x.height
    check(inside, f"expected the box within the {x.width}x{x.height} screen, saw {box.w}x{box.h} at ({box.x},{box.y})")
    over = box.x < win.x + win.w and win.x < box.x + box.w and box.y < win.y + win.h and win.y < box.y + box.h
    check(over, f"expected the box over the launcher at ({win.x},{win.y}) {win.w}x{win.h}, saw it at ({box.x},{box.y})")
    dismiss_box(x, box)
    return f"{box.w}x{box.h} at ({box.x},{box.y})"


def s_box_without_core_fonts(ctx):
    """On a server with only its built-in fonts, the failure is still shown in a box, or where
    the build's box needs core fonts, stderr says that no box could be shown; the launcher goes on."""
    x = ctx.x
    launcher = ctx.start(x, games="missing")
    win = launcher.main()
    if ctx.build.box_needs_core_fonts:
        launcher.click(win, MAIN, "play")
        said = wait_until("stderr saying no box could be shown",
                          lambda: [line for line in launcher.stderr_text().splitlines() if "cannot show a message box" in line])
        note = said[0]
    else:
        box = open_box(ctx, launcher, win)
        dismiss_box(x, box)
        note = f"a box {box.w}x{box.h}"
    launcher.check_alive()
    launcher.click(win, MAIN, "fblend_on")
    launcher.wait_toggle(win, "FBLEND OFF")
    return note


def s_refused_display(ctx):
    """A display the launcher can't draw on (8 bits per pixel) is refused once, at start: one line
    on stderr, exit status 1, no window and no box."""
    x = ctx.x
    launcher = ctx.start(x)
    status = launcher.wait_exit()
    check(status == 1, f"expected exit status 1, saw {status}{launcher.stderr_tail()}")
    lines = launcher.stderr_text().splitlines()
    check(len(lines) == 1 and lines[0].startswith(STDERR_PREFIX + "cannot open a window: "),
          f"expected one line 'kestal-launcher: cannot open a window: ...', saw {lines}")
    views = [w.name for w in x.viewable()]
    check(views == [], f"expected no window, saw {views}")
    return lines[0][len(STDERR_PREFIX):]


def s_click_that_comes_back(ctx):
    """Under a window manager, with another program in front: one click on the toggle brings the
    launcher to the front and switches the toggle, as on Windows."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    with other_program(x) as other:
        x.activate(other)
        launcher.click(win, MAIN, "fblend_on")
        launcher.wait_toggle(win, "FBLEND OFF")
        wait_until("the launcher the active window", x.active, lambda a: a is not None and a != other.id)
    launcher.click(win, MAIN, "exit")
    status = launcher.wait_exit()
    check(status == 0, f"expected exit status 0, saw {status}{launcher.stderr_tail()}")


def s_stdio_closed(ctx, closed):
    """Started with standard descriptors closed: a failed PLAY still shows its box, and the
    launcher still ends on EXIT."""
    x = ctx.x
    launcher = ctx.start(x, games="missing", closed=closed)
    win = launcher.main()
    box = open_box(ctx, launcher, win)
    dismiss_box(x, box)
    launcher.click(win, MAIN, "fblend_on")
    launcher.wait_toggle(win, "FBLEND OFF")
    launcher.click(win, MAIN, "exit")
    status = launcher.wait_exit()
    check(status == 0, f"expected exit status 0, saw {status}")


Scenario = collections.namedtuple("Scenario", "name builds run params")

# The displays the scenarios run on, by name: size and what else sets them apart.
SCREENS = [
    ("small", (640, 400), {}),
    ("big", (1024, 768), {}),
    ("managed", (1024, 768), {"window_manager": True}),
    ("builtin fonts", (1024, 768), {"builtin_fonts": True}),
    ("8 bits", (1024, 768), {"depth": 8}),
]
EVERY = ("linux", "wine")
# The SDL build, the option for systems without X11, gets a short pass: start, toggle, PLAY,
# ABOUT/CLOSE, EXIT, and what was mended in its message box, display and focus handling.
WITH_SDL = ("linux", "sdl", "wine")
LINUX = ("linux", "sdl")

# Each scenario once for each build it names; `params` go to `run`, and `screen` picks the display
# (the 1024x768 one unless said).
SCENARIOS = [
    Scenario("start_640x400", EVERY, s_start, {"screen": "small"}),
    Scenario("start_1024x768", WITH_SDL, s_start, {}),
    Scenario("toggle_and_play", WITH_SDL, s_toggle_and_play, {}),
    Scenario("clicks_that_do_nothing", EVERY, s_dead_clicks, {}),
    Scenario("cursor", EVERY, s_cursor, {}),
    Scenario("about_and_close", WITH_SDL, s_about_and_close, {}),
    Scenario("back_from_another_program", EVERY, s_focus, {}),
    Scenario("exit", WITH_SDL, s_end, {"how": "EXIT", "where": "Form1"}),
    Scenario("close_command_main", EVERY, s_end, {"how": "close command", "where": "Form1"}),
    Scenario("close_command_about", EVERY, s_end, {"how": "close command", "where": "About"}),
    Scenario("alt_f4", EVERY, s_end, {"how": "Alt+F4", "where": "Form1"}),
    Scenario("fault_no_game_files", WITH_SDL, s_fault, {"kind": "missing"}),
    Scenario("fault_game_not_executable", ("linux",), s_fault, {"kind": "not executable"}),
    Scenario("fault_game_not_a_program", EVERY, s_fault, {"kind": "not a program"}),
    # 606 x 972 at 200 % is higher than the 768 screen: drawn at 150 %, which fits.
    Scenario("dpi_200", ("wine",), s_dpi, {"percent": 200, "drawn": 150}),
    Scenario("dpi_150", ("wine",), s_dpi, {"percent": 150, "drawn": 150}),
    Scenario("window_manager", EVERY, s_window_manager, {"screen": "managed"}),
    Scenario("box_is_modal", WITH_SDL, s_box_is_modal, {}),
    Scenario("box_placement_640x400", WITH_SDL, s_box_placement, {"screen": "small"}),
    Scenario("box_placement_1024x768", WITH_SDL, s_box_placement, {}),
    Scenario("box_without_core_fonts", WITH_SDL, s_box_without_core_fonts, {"screen": "builtin fonts"}),
    Scenario("refused_display_8_bits", LINUX, s_refused_display, {"screen": "8 bits"}),
    Scenario("click_that_comes_back", WITH_SDL, s_click_that_comes_back, {"screen": "managed"}),
    Scenario("stderr_closed", LINUX, s_stdio_closed, {"closed": (2,)}),
    Scenario("stdout_and_stderr_closed", LINUX, s_stdio_closed, {"closed": (1, 2)}),
    Scenario("soak_windows", EVERY, s_soak_windows, {}),
    Scenario("soak_plays", EVERY, s_soak_plays, {}),
]


def run_build(build, helper, wanted, options, results):
    """Runs the build's scenarios on its own X servers; appends (passed, line) to `results`."""
    def record(ok, line):
        results.append((ok, line))
        say(line)

    missing = build.missing()
    if missing:
        record(False, f"FAIL {build.name} build: {missing} is not there")
        return
    work = tempfile.mkdtemp(prefix=f"kestal e2e ü 日本.{build.name}.")
    logs = os.path.join(work, "logs")
    os.makedirs(logs)
    log = open(os.path.join(logs, "servers.log"), "ab")
    screens = {}
    rows = [row for row in SCENARIOS if build.name in row.builds and (not wanted or row.name in wanted)]
    ctx = Context(build, work, logs, screens)
    ctx.write_docs = options.write_docs
    ctx.records_root = tempfile.mkdtemp(prefix=f"kestal-e2e-records.{build.name}.")
    try:
        for screen, (width, height), extra in SCREENS:
            if not any(row.params.get("screen", "big") == screen for row in rows):
                continue
            screens[screen] = Screen(width, height, helper, log, build.wine_prefix(), **extra)
            build.prepare_screen(screens[screen])
        current = None
        # The scenarios of one display together: a Wine session takes its display's size.
        order = [name for name, _, _ in SCREENS]
        rows.sort(key=lambda row: order.index(row.params.get("screen", "big")))
        for row in rows:
            if STOP.is_set():
                break
            params = dict(row.params)
            screen = params.pop("screen", "big")
            ctx.x = screens[screen]
            if screen != current:
                build.restart(ctx.x)
            current = screen
            began = time.monotonic()
            try:
                note = row.run(ctx, **params)
                record(True, f"PASS {build.name} {row.name}" + (f" ({note})" if note else ""))
            except Fail as fail:
                record(False, f"FAIL {build.name} {row.name}: {fail}")
            except Exception:
                say(traceback.format_exc(), sys.stderr)
                record(False, f"FAIL {build.name} {row.name}: harness error: "
                              f"{traceback.format_exc().strip().splitlines()[-1]}")
            finally:
                ctx.cleanup()
            if options.verbose:
                say(f"  {build.name} {row.name}: {time.monotonic() - began:.1f} s", sys.stderr)
    except Fail as fail:
        record(False, f"FAIL {build.name} setup: {fail}")
    finally:
        ctx.cleanup()
        for x in screens.values():
            x.stop()
        log.close()
        if options.keep:
            say(f"kept: {work} and {ctx.records_root}", sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
            shutil.rmtree(ctx.records_root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", help="the Linux build folder")
    parser.add_argument("--windows", help="the Windows build folder")
    parser.add_argument("--sdl", help="the Linux build folder of the SDL2 option (its short pass)")
    parser.add_argument("--helper", help="the built xhelper")
    parser.add_argument("--build", action="append", choices=WITH_SDL, help="only this build")
    parser.add_argument("--scenario", action="append", metavar="NAME", help="only this scenario (see --list)")
    parser.add_argument("--list", action="store_true", help="print the scenarios and the builds they run on")
    parser.add_argument("--write-docs", action="store_true",
                        help="write the README's pictures of the two windows into docs/")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folders and logs")
    parser.add_argument("--verbose", action="store_true", help="say on stderr how long each scenario took")
    args = parser.parse_args()
    if args.list:
        for row in SCENARIOS:
            what = row.run.__doc__.split("\n\n")[0].replace("\n   ", "").replace("  ", " ").strip()
            params = ", ".join(f"{k}={v}" for k, v in row.params.items())
            print(f"{row.name}\t{' '.join(row.builds)}\t{what}" + (f" ({params})" if params else ""))
        return 0
    unknown = sorted(set(args.scenario or []) - {row.name for row in SCENARIOS})
    if unknown:
        parser.error(f"no scenario named {', '.join(unknown)} (see --list)")
    if not (args.linux and args.windows and args.helper):
        parser.error("--linux, --windows and --helper are needed")
    # Ended from outside, the servers and the games are still stopped on the way out.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda signum, frame: sys.exit(128 + signum))
    every = [LinuxBuild(args.linux), WineBuild(args.windows)] + ([SdlBuild(args.sdl)] if args.sdl else [])
    builds = [b for b in every if not args.build or b.name in args.build]
    results = {b.name: [] for b in builds}
    # The builds share nothing (displays, folders, Wine's server), so they run side by side.
    threads = [threading.Thread(target=run_build, args=(b, os.path.abspath(args.helper), args.scenario, args,
                                                        results[b.name])) for b in builds]
    for thread in threads:
        thread.start()
    try:
        for thread in threads:
            while thread.is_alive():
                thread.join(0.5)
    finally:
        STOP.set()
        for thread in threads:
            thread.join()
    every = [r for b in builds for r in results[b.name]]
    passed = sum(1 for ok, _ in every if ok)
    print(f"{passed} passed, {len(every) - passed} failed")
    return 0 if every and passed == len(every) else 1


if __name__ == "__main__":
    sys.exit(main())
