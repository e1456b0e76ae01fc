"""A private X server and what the harness reads from it and sends to it: windows, pixels,
cursors, icons, properties, pointer events, and the order in which windows are mapped."""

import array
import collections
import os
import re
import subprocess
import sys
import threading

from harness import ROOT, Fail, check, wait_until

TESTENV = os.path.join(ROOT, "tools", "testenv.sh")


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
        self.width, self.height, self.helper, self.log = width, height, helper, log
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

    def start_window_manager(self):
        """Starts a window manager (openbox) on a display that had none, as a desktop whose window
        manager starts late or is restarted; waits until it has taken the screen."""
        if self.wm_state.poll() is None:
            self.wm_state.terminate()
            self.wm_state.wait()
        self.late_wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        self.window_manager = True
        wait_until("openbox on the display", lambda: self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                              check_status=False), lambda said: "window id" in said)

    def stop(self):
        if getattr(self, "late_wm", None) and self.late_wm.poll() is None:
            self.late_wm.terminate()
            self.late_wm.wait()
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

    def named(self, name):
        """The mapped windows of that name anywhere in the tree, with their places on the screen.

        NOTE: xwininfo's tree has SDL's message box, which xdotool search misses."""
        tree = self.run("xwininfo", "-root", "-tree")
        ids = [int(wid, 16) for wid, found in re.findall(r'^\s*(0x[0-9a-f]+) "(.*)":', tree, re.M) if found == name]
        return [w for w in map(self.client, ids) if w is not None and w.state == 2]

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

    def press(self, win, key):
        """Gives the window the focus and presses the key (xdotool's name for it) there."""
        self.focus(win)
        self.run("xdotool", "key", key)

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
