"""One launcher started from its installed folder, and the games it starts; the context one
build's scenarios share (its displays, folders and started launchers)."""

import os
import signal
import subprocess
import tempfile
import time

from builds import read_record
from harness import Fail, check, wait_until
from pictures import MAIN, toggle_state

# How the launcher begins each line on stderr, and the text of a failed start, before its reason.
STDERR_PREFIX = "kestal-launcher: "
FAILED_START = "The game could not be started: "
BOX_TITLE = "kestal launcher"  # its message box's


def program_name(record):
    """The file name of the program a game's record says was started."""
    return record["program"][0].replace("\\", "/").rsplit("/", 1)[-1]


class Launcher:
    def __init__(self, ctx, x, folder, stay, records, closed=(), env=None):
        self.ctx, self.x, self.folder, self.records_dir = ctx, x, folder, records
        ctx.count += 1
        self.stdout = os.path.join(ctx.logs, f"launcher-{ctx.count}.out")
        self.stderr = os.path.join(ctx.logs, f"launcher-{ctx.count}.err")
        env = dict(x.env, **ctx.build.environment(records), **(env or {}))
        if stay:
            env["KESTAL_STANDIN_STAY"] = "1"
        command = ctx.build.command(folder)
        if closed:  # started with those descriptors closed, as some desktops start programs
            # NOTE: by its full path: the launcher's PATH may hold nothing (SdlBuild.environment).
            command = ["/bin/sh", "-c", 'exec "$@" ' + " ".join(f"{fd}>&-" for fd in closed), "sh"] + command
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
            self.check_alive(f"the {layout.title} window")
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

    def check_alive(self, expected=None):
        """Fails once the launcher has ended, saying what was `expected` instead."""
        if not self.alive():
            ended = f"expected {expected}, saw the launcher end" if expected else "the launcher ended"
            raise Fail(f"{ended} with status {self.proc.returncode}{self.stderr_tail()}")

    def wait_toggle(self, win, state, layout=None):
        def read():
            self.check_alive()
            return toggle_state(self.x, win, layout or MAIN)
        wait_until(state, read, lambda seen: seen == state)

    def toggle_to(self, win, state, layout=None):
        """Clicks the toggle and waits for it to show `state`."""
        self.click(win, layout or MAIN, "fblend_on")
        self.wait_toggle(win, state, layout)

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

    def wait_exit(self, status=0, timeout=15):
        """Waits for the launcher to end with that exit status."""
        try:
            seen = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Fail(f"expected the launcher to end, saw it still running after {timeout} s")
        check(seen == status, f"expected exit status {status}, saw {seen}{self.stderr_tail()}")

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
            os.makedirs(folder, exist_ok=True)
            self.build.install(folder)
            self.build.put_games(folder, games)
            self.folders[games] = folder
        return self.folders[games]

    def start(self, x, games="standin", stay=True, closed=(), env=None):
        """A launcher started on `x` from the folder with those games, with `env` added to its
        environment."""
        records = tempfile.mkdtemp(prefix="records.", dir=self.records_root)
        self.record_dirs.append(records)
        return Launcher(self, x, self.folder(games), stay, records, closed, env)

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
