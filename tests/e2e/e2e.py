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

This file runs the builds' scenarios; the rest lives beside it, each module using only those below
it: scenarios.py (the scenarios and their table), steps.py (what they are made of), launcher.py
(one launcher and its games), builds.py (what differs between the builds), xserver.py (a private
X server), pictures.py (the windows' layouts and pictures), harness.py (checks and waits).

    e2e.py --linux BUILD --windows BUILD [--sdl BUILD] [--archive TAR.GZ --root DIR] --helper XHELPER
           [--build linux|sdl|wine|archive] [--scenario NAME]...
    e2e.py --list
"""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
import traceback

# Run from the source tree, the harness's modules are not compiled into it.
sys.dont_write_bytecode = True

from builds import ArchiveBuild, LinuxBuild, SdlBuild, WineBuild
from harness import STOP, BuildBroken, Fail, say
from launcher import Context
from scenarios import SCENARIOS, SCREENS, WITH_SDL
from xserver import Screen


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
            except BuildBroken as broken:
                record(False, f"FAIL {build.name} build: {broken}; its scenarios are not run")
                break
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
    parser.add_argument("--archive", help="the Linux release archive, to run in the Debian root --root, beside "
                                          "the stand-in of the --linux build")
    parser.add_argument("--root", help="a Debian root with a desktop's run-time libraries, for --archive")
    parser.add_argument("--helper", help="the built xhelper")
    parser.add_argument("--build", action="append", choices=WITH_SDL + ("archive",), help="only this build")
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
    if bool(args.archive) != bool(args.root):
        parser.error("--archive and --root go together")
    every = [LinuxBuild(args.linux, args.windows), WineBuild(args.windows)] + ([SdlBuild(args.sdl)] if args.sdl else [])
    every += [ArchiveBuild(args.linux, args.archive, args.root)] if args.archive else []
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
