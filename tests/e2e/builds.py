"""The builds under test and what differs between them: how each is installed, started and
timed, its cursors and icon, how a game's start is checked, how the user returns from another
program, how windows are centred."""

import collections
import errno
import os
import shutil
import struct
import subprocess
import tarfile
import tempfile

from harness import ROOT, BuildBroken, check
from pictures import ART, ico_argb

GAME = "kestal.exe"
GAME_NON_FBLEND = "kestal_non_fblend.exe"
GAME_ARGS = ["-base", "brenik"]


def missing_game_hint(launcher):
    """What the reason adds for a game that is not there: where the launcher looks, what to do."""
    return f"; the launcher looks for the game beside itself, so move {launcher} into the game's folder"


def theme_cursor(name):
    """The hash xhelper prints of a cursor of the tests' own theme (tests/cursors, one image of
    tools/testcursors.py), as the X server shows it."""
    with open(os.path.join(ROOT, "tests", "cursors", "kestal-test", "cursors", name), "rb") as file:
        data = file.read()
    chunk = struct.unpack_from("<I", data, 24)[0]  # the table of contents' one entry: its position
    width, height, xhot, yhot = struct.unpack_from("<4I", data, chunk + 16)
    words = [width, height, xhot, yhot] + list(struct.unpack_from(f"<{width * height}I", data, chunk + 36))
    digest = 1469598103934665603  # FNV-1a, as xhelper's
    for word in words:
        digest = ((digest ^ word) * 1099511628211) % (1 << 64)
    return f"{digest:016x}"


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


def pids():
    """Every process there is."""
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def runs(pid):
    """Whether the process is there and has not ended (a zombie has)."""
    s = proc_stat(pid)
    return s is not None and s[0] != "Z"


IN_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "in_root.sh")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def wine_games_running(folder):
    """Wine's processes of the games in `folder` (their Windows ids aren't Unix ones), by the
    program's Unix path or its Windows one."""
    wanted = {(folder + "/" + exe).lower() for exe in (GAME, GAME_NON_FBLEND)}
    wanted |= {(windows_path(folder) + "\\" + exe).lower() for exe in (GAME, GAME_NON_FBLEND)}
    running = 0
    for pid in pids():
        try:
            argv0 = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        running += argv0.lower() in wanted and runs(pid)
    return running


def windows_record_problems(record, folder, exe):
    """What is wrong with how a Windows game in `folder` was started, from its record."""
    problems = []
    path = windows_path(folder) + "\\" + exe
    if [p.lower() for p in record["program"]] != [path.lower()]:
        problems.append(f"program {record['program']}, expected {path}")
    if record["arg"] != GAME_ARGS:
        problems.append(f"arguments {record['arg']}, expected {GAME_ARGS}")
    if [c.rstrip("\\").lower() for c in record["cwd"]] != [windows_path(folder).lower()]:
        problems.append(f"working directory {record['cwd']}, expected {windows_path(folder)}")
    return problems


def wine_version():
    """Wine's version as numbers, (8, 0) for wine-8.0; () where there is no Wine."""
    try:
        said = subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ()
    numbers = said.strip().removeprefix("wine-").split(" ")[0].split(".")
    return tuple(int(n) for n in numbers if n.isdigit())


def wineserver(env):
    """Wine's server program: where tools/testenv.sh found it (WINESERVER), else as it looks for it
    (sid's wine puts none on PATH, only in the 32-bit loader's library folder)."""
    found = [env.get("WINESERVER"), shutil.which("wineserver"), shutil.which("wineserver-stable")]
    found += [f"/usr/lib/{folder}/wineserver" for folder in ("wine", "i386-linux-gnu/wine", "x86_64-linux-gnu/wine")]
    return next((path for path in found if path and os.access(path, os.X_OK)), "wineserver")


def wine_settings(prefix):
    """The project's Wine settings with that prefix, as tools/testenv.sh makes them."""
    # NOTE: an exe in a non-ASCII folder does not even start under Wine without a UTF-8 locale.
    return {"WINEPREFIX": prefix, "WINEARCH": "win32", "WINEDEBUG": "-all", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}


def children(pid):
    """(pid, state) of every child of the process."""
    found = []
    for child in pids():
        s = proc_stat(child)
        if s and s[1] == pid:
            found.append((child, s[0]))
    return found


class Build:
    """What the builds do alike: their files, the install, the games beside the launcher, the
    user's return from another program as a window manager hands the focus over."""

    def __init__(self, build_dir, standin):
        self.build_dir = os.path.abspath(build_dir)
        self.standin = os.path.join(self.build_dir, "tests", "standin", standin)
        self.needed = [self.standin]  # the files the harness takes from the build

    def missing(self):
        """The first file the harness needs from the build that is not there, or None."""
        return next((path for path in self.needed if not os.path.exists(path)), None)

    def wine_prefix(self):
        return None

    def prepare_screen(self, x):
        """Sets up what the launcher needs from a display before it is started there."""

    def is_cursor(self, kind, cursor):
        """Whether the cursor xhelper saw, (name, image hash), is the launcher's `kind` ("cross"
        or "arrow")."""
        return cursor[0] in self.cursor_names[kind]

    def cursor_label(self, kind):
        """The launcher's `kind` of cursor, as a failure names it."""
        return "/".join(sorted(self.cursor_names[kind]))

    def restart(self, x):
        """Called before scenarios on another display than the last."""

    def cmake_install(self, folder):
        done = subprocess.run(["cmake", "--install", self.build_dir, "--prefix", folder], capture_output=True,
                              text=True)
        if done.returncode != 0:
            said = (done.stderr.strip() or done.stdout.strip() or f"exit status {done.returncode}").splitlines()[-1]
            raise BuildBroken(f"cmake --install {self.build_dir} failed: {said}")

    def put_games(self, folder, kind):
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
                shutil.copyfile(self.standin, path)
            os.chmod(path, 0o644 if kind == "not executable" else 0o755)

    def skips_taskbar(self, x):
        """Whether the launcher's windows on `x` must say _NET_WM_STATE_SKIP_TASKBAR."""
        return True

    def late_manager_keeps_state(self):
        """Whether a window shown before a window manager started is out of the taskbar under it."""
        return True

    def come_back(self, x, win, other):
        """The user goes to the other program's window and comes back to `win`, as a window
        manager hands the focus over."""
        for target in (other, win):
            x.focus(target)
        return "X focus there and back"


class LinuxBuild(Build):
    """A Linux build: the launcher a native program, its games its own child processes. What a
    backend adds to it (its toolkit's quirks) goes into a subclass."""
    name = "linux"
    start_timeout = 10  # from start to the window shown
    game_timeout = 10  # from PLAY to the game's record
    settle = 0.4  # the longest a game started by mistake takes to write its record
    hand_pause = 0  # how long after a window appears it is first clicked
    games_are_children = True  # a game started shows as a child process of the launcher
    docs_pictures = True  # its windows are the README's pictures (--write-docs)
    # The X cursor names of the launcher's two cursors, where a toolkit names them (libXcursor).
    cursor_names = {"cross": {"tcross", "crosshair", "cross"}, "arrow": {"left_ptr", "default", "arrow"}}
    # The cursors of the tests' theme that the X11 launcher shows (through libxcb-cursor, which
    # names none).
    cursor_files = {"cross": "crosshair", "arrow": "left_ptr"}
    fault_codes = {"missing": errno.ENOENT, "not executable": errno.EACCES, "not a program": errno.ENOEXEC}
    repaints_under_box = True  # its windows are painted again while its message box is up
    # Whether its message box can't be shown on a server with built-in fonts only (None: it
    # depends on the library's version).
    box_needs_core_fonts = False

    backend = "x11"  # the folder of platform/ its launcher is built in

    def __init__(self, build_dir, windows_build=None):
        super().__init__(build_dir, "standin")
        self.needed += [os.path.join(self.build_dir, "platform", self.backend, "kestal-launcher"),
                        os.path.join(self.build_dir, "cmake_install.cmake")]
        # The Windows build's stand-in, a Windows program, for a game that runs through Wine.
        self.windows_build = os.path.abspath(windows_build) if windows_build else None
        self.windows_standin = os.path.join(self.windows_build, "tests", "standin", "standin.exe") \
            if windows_build else None

    def put_games(self, folder, kind):
        """As Build.put_games, and "windows": the games a Windows build, run through Wine."""
        if kind != "windows":
            return super().put_games(folder, kind)
        check(self.windows_standin and os.path.exists(self.windows_standin),
              f"no Windows stand-in game at {self.windows_standin}: the Windows build is needed")
        for exe in (GAME, GAME_NON_FBLEND):
            shutil.copyfile(self.windows_standin, os.path.join(folder, exe))
            os.chmod(os.path.join(folder, exe), 0o755)

    def wine_environment(self, x):
        """The Wine settings for a launcher whose games run through Wine, with a prefix of their
        own beside the Windows build's, made on the display of `x` if it isn't there."""
        env = wine_settings(os.path.join(self.windows_build, "wineprefix-e2e-linux"))
        if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
            with open(os.path.join(self.windows_build, "wineprefix-e2e-linux.log"), "ab") as log:
                subprocess.run(["wineboot", "-i"], env=dict(x.env, **env), stdin=subprocess.DEVNULL, stdout=log,
                               stderr=log, check=True, timeout=120)
                subprocess.run([wineserver(x.env), "-w"], env=dict(x.env, **env), stdout=log, stderr=log, timeout=60)
        return env

    def prepare_screen(self, x):
        # NOTE: libxcb-cursor takes the cursor theme from the resource database, as the desktops
        # set it there, not from $XCURSOR_THEME (tools/testenv.sh's) as libXcursor does.
        x.run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
              "Xcursor.theme:\tkestal-test\n")

    def is_cursor(self, kind, cursor):
        return cursor[1] == theme_cursor(self.cursor_files[kind])

    def cursor_label(self, kind):
        return f"the tests' theme's {self.cursor_files[kind]}"

    def centres(self, screen, size):
        """Every position that centres `size` on `screen`: exact, or either side of a half pixel."""
        twice = screen - size
        return {twice // 2, -(-twice // 2)}

    def install(self, folder):
        self.cmake_install(folder)
        check(os.access(os.path.join(folder, "kestal-launcher"), os.X_OK), f"no kestal-launcher in {folder}")

    def fault_reason(self, code, reason):
        # NOTE: for a refused start the launcher says what it found instead of the system's text.
        want = "it is not executable (no execute permission for this user)" if code == errno.EACCES else os.strerror(code)
        if code == errno.ENOENT:
            want += missing_game_hint("kestal-launcher")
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

    def check_icon(self, x, win):
        """The window's icon is the one in art/kestal.ico, pixel for pixel."""
        want = ico_argb(os.path.join(ART, "kestal.ico"))
        seen = x.icons(win)
        check(seen, f"expected _NET_WM_ICON on the {win.name} window, saw none")
        check(want in seen, f"expected the {want[0]}x{want[1]} icon of art/kestal.ico, saw "
                            f"{', '.join(f'{w}x{h}' for w, h, _ in seen)} differing from it")

    def record_problems(self, record, folder, exe):
        """What is wrong with how the game was started."""
        if "cmdline" in record:  # the record of a Windows game, which ran through Wine
            return windows_record_problems(record, folder, exe)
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
        if any("cmdline" in record for record in records.values()):
            return wine_games_running(folder)
        return sum(runs(int(record["pid"][0])) for record in records.values())


class SdlBuild(LinuxBuild):
    """The Linux build on SDL, the option for systems without X11."""
    name = "sdl"
    backend = "sdl"
    docs_pictures = False
    # NOTE: SDL drops a click that comes within 10 ms of a window taking the focus
    # (SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH); no hand clicks a window that soon after it appears, nor
    # does the harness.
    hand_pause = 0.025
    # NOTE: SDL's message box blocks its event loop in a helper process. SDL 2's needs the
    # server's core fonts; SDL 3's, behind sdl2-compat, draws with fonts of its own.
    repaints_under_box = False
    box_needs_core_fonts = None

    def environment(self, records):
        # NOTE: SDL 2.26 hands a box its X11 one can't show (no core fonts) to zenity where zenity
        # is on PATH, and takes zenity's failure to open the display for a box shown. The
        # launcher starts its games by full path and needs no PATH (zenity shares its folder
        # with sh and the rest): without one, its box is SDL's own on every machine.
        return dict(super().environment(records), PATH="/nonexistent")

    def prepare_screen(self, x):
        # NOTE: a window manager makes this atom; SDL asks for no decorations only when it exists.
        x.run(x.helper, "intern", "_MOTIF_WM_HINTS")

    # SDL's cursors come through libXcursor, named.
    is_cursor = Build.is_cursor
    cursor_label = Build.cursor_label


class ArchiveBuild(LinuxBuild):
    """The Linux release archive's launcher on another system: taken from the archive and run in a
    Debian root that has a desktop's run-time libraries alone (in_root.sh), beside the stand-in
    game built with it (build/package-linux, on Debian 11, so that it runs on every later one)."""
    name = "archive"

    def __init__(self, build_dir, archive, root):
        super().__init__(build_dir)
        self.archive, self.root = os.path.abspath(archive), os.path.abspath(root)
        self.needed = [self.standin, self.archive, os.path.join(self.root, "etc", "debian_version")]

    def install(self, folder):
        with tarfile.open(self.archive) as archive:
            member = next(m for m in archive.getmembers() if m.name.endswith("/kestal-launcher"))
            with archive.extractfile(member) as packed, open(os.path.join(folder, "kestal-launcher"), "wb") as out:
                shutil.copyfileobj(packed, out)
        os.chmod(os.path.join(folder, "kestal-launcher"), 0o755)

    def command(self, folder):
        return [IN_ROOT, self.root, os.path.join(folder, "kestal-launcher")]


class WineBuild(Build):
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
        super().__init__(build_dir, "standin.exe")
        self.exe = os.path.join(self.build_dir, "platform", "win32", "kestal-launcher.exe")
        self.probe = os.path.join(self.build_dir, "tests", "win32", "window_probe.exe")
        self.needed += [self.exe, self.probe]
        self.wine_version = wine_version()

    def skips_taskbar(self, x):
        # NOTE: Wine 10's X11 driver sends a window's _NET_WM_STATE only to a window manager whose
        # _NET_SUPPORTED names it; with none running it sets none at all, where Wine 8 set it.
        return x.window_manager or self.wine_version < (10,)

    def late_manager_keeps_state(self):
        # NOTE: Wine 10 does not send a window's states again once a window manager appears
        # (WINEDEBUG=+x11drv: "no-op _NET_WM_STATE"), and the program is told nothing of it: the
        # messages a window gets then are Wine's own and a WM_PAINT. Its next window has them.
        return self.wine_version < (10,)

    def wine_prefix(self):
        """A prefix of the harness's own: its scenarios change the display's DPI in it."""
        return os.path.join(self.build_dir, "wineprefix-e2e")

    def log(self):
        """The file Wine's own output goes to.

        NOTE: a file, not a pipe: the Wine services started may inherit its descriptors and live
        on, so a pipe would never end."""
        return open(os.path.join(self.build_dir, "wineprefix-e2e.log"), "ab")

    def restart(self, x):
        """A fresh Wine session: its desktop takes the size of the display, its DPI the registry's."""
        with self.log() as log:
            subprocess.run([wineserver(x.env), "-k"], env=x.env, stdout=log, stderr=log)
            subprocess.run([wineserver(x.env), "-w"], env=x.env, stdout=log, stderr=log, timeout=60)
            subprocess.run([wineserver(x.env), "-p"], env=x.env, stdout=log, stderr=log, check=True)

    def set_dpi(self, x, dpi):
        """The display's DPI for the next Wine session (96 is 100 %)."""
        with self.log() as log:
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
        note = super().come_back(x, win, other)
        said = self.probe_says(x, "return", win.name)
        away, back = said.get("away", ["?"])[0], said.get("back", ["?"])[0]
        check(away != win.name and back == win.name,
              f"expected another program in front and then {win.name} back, saw {away!r} then {back!r}"
              f"{' (' + said['error'][0] + ')' if 'error' in said else ''}")
        return f"{note}, then Windows' activation: {away!r} in front, then {back!r}"

    def check_icon(self, x, win):
        """The window has an icon in the sizes Windows makes of art/kestal.ico's 33x32 image (the
        big and the small icon), which leaves the pixels to Windows' scaling."""
        sizes = [(w, h) for w, h, _ in x.icons(win)]
        check((32, 32) in sizes and (16, 16) in sizes,
              f"expected a 32x32 and a 16x16 _NET_WM_ICON on the {win.name} window, saw {sizes or 'none'}")

    def install(self, folder):
        if os.path.exists(os.path.join(self.build_dir, "cmake_install.cmake")):
            self.cmake_install(folder)
        else:
            os.makedirs(folder, exist_ok=True)
            shutil.copy(self.exe, folder)
        check(os.path.exists(os.path.join(folder, "kestal-launcher.exe")), f"no kestal-launcher.exe in {folder}")

    def fault_reason(self, code, reason):
        if code == 2:
            want = f"the file does not exist (error 2){missing_game_hint('kestal-launcher.exe')}"
            return reason == want, want
        return bool(reason.strip()), f"the system's text for error {code}"

    def command(self, folder):
        return ["wine", os.path.join(folder, "kestal-launcher.exe")]

    def environment(self, records):
        return {"KESTAL_STANDIN_DIR": windows_path(records)}

    def game_path(self, folder, exe):
        return windows_path(folder) + "\\" + exe

    def record_problems(self, record, folder, exe):
        path = self.game_path(folder, exe)
        problems = windows_record_problems(record, folder, exe)
        if record["cmdline"] != [f'"{path}" -base brenik']:
            problems.insert(0, f"command line {record['cmdline']}, expected {chr(34) + path + chr(34)} -base brenik")
        return problems

    def games_running(self, folder, records):
        return wine_games_running(folder)
