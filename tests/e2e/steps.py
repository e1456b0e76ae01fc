"""The steps the scenarios are made of: what the user does (PLAY, another program's window, the
message box) and what is checked after it (a window's place, frame, icon, pictures and cursor)."""

import contextlib
import os
import re
import subprocess

from harness import ROOT, check, wait_until
from launcher import BOX_TITLE, FAILED_START, STDERR_PREFIX, program_name
from pictures import MAIN, compare, first_shown, toggle_state, write_png

DOCS = os.path.join(ROOT, "docs")


def check_centred(ctx, x, win, layout):
    """The window is centred on the screen, as the build rounds a half pixel."""
    lefts, tops = ctx.build.centres(x.width, layout.width), ctx.build.centres(x.height, layout.height)
    check(win.x in lefts and win.y in tops,
          f"expected the {layout.title} window at left {'/'.join(map(str, sorted(lefts)))}, top "
          f"{'/'.join(map(str, sorted(tops)))}, saw ({win.x},{win.y})")


def check_alone(x, win, which, what=None):
    """`win` is the only window shown; `which` names it in the failure, after `what` if said."""
    views = x.viewable()
    check([w.id for w in views] == [win.id],
          f"{what + ': ' if what else ''}expected only the {which} window, saw {[w.name for w in views]}")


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
    taskbar = check_skip_taskbar(ctx, x, win, layout)
    ctx.build.check_icon(x, win)
    wait_until(f"the {layout.title} window in front", lambda: ctx.build.foreground(x), lambda t: t == layout.title)
    return [taskbar] + (["override-redirect"] if win.override else [])


def check_skip_taskbar(ctx, x, win, layout):
    """The window is out of the taskbar (_NET_WM_STATE_SKIP_TASKBAR) where the build must say so
    on this display; returns a note for the report."""
    state = x.prop(win, "_NET_WM_STATE")
    if not ctx.build.skips_taskbar(x):
        return "no _NET_WM_STATE without a window manager, as this Wine sets none" if "SKIP_TASKBAR" not in state \
            else "skip-taskbar set"
    check("_NET_WM_STATE_SKIP_TASKBAR" in state,
          f"expected _NET_WM_STATE_SKIP_TASKBAR on the {layout.title} window, saw {state or 'no _NET_WM_STATE'}")
    return "skip-taskbar set"


def check_single_map(watcher, layout, win):
    """The window was mapped once, already in its place, with nothing else on screen."""
    maps = [m for m in watcher.maps()]
    check(len(maps) == 1, f"expected one window mapped once, saw the maps {[(m[1], m[2]) for m in maps]}")
    wid, name, geometry, others = maps[0]
    check(wid == win.id and geometry == (win.x, win.y, win.w, win.h),
          f"expected {layout.title} first shown at {(win.x, win.y, win.w, win.h)}, saw {name} at {geometry}")


def save_docs_picture(ctx, x, win, layout, name):
    """With --write-docs, the README's picture of the window, from the build that makes them."""
    if ctx.write_docs and ctx.build.docs_pictures and (x.width, x.height) == (1024, 768):
        write_png(os.path.join(DOCS, name), x.shot(win.x, win.y, win.w, win.h).rgb_rows(), win.w, win.h)


def wait_picture(x, win, layout, shown=None):
    """Waits until the window shows exactly its pictures (those it appears with, unless said)."""
    shown = shown or first_shown(layout)
    wait_until(f"the {layout.title} window showing {', '.join(shown)} as in art/",
               lambda: compare(x, win, layout, shown), lambda differs: differs is None, 10, 0.1)


def play_and_check(ctx, launcher, win, exe, count):
    """PLAY starts one more game, `exe`, as it should be started; the window stays."""
    launcher.click(win, MAIN, "play")
    found = launcher.wait_records(count)
    newest = max(found.values(), key=lambda r: int(r["start_ns"][0]))
    started = program_name(newest)
    check(started.lower() == exe.lower(), f"expected PLAY to start {exe}, saw {started}")
    problems = ctx.build.record_problems(newest, launcher.folder, exe)
    check(not problems, f"{exe} started wrongly: {'; '.join(problems)}")
    now = launcher.x_refresh(win)
    check((now.x, now.y, now.w, now.h) == (win.x, win.y, win.w, win.h),
          f"expected the window to stay at {(win.x, win.y, win.w, win.h)}, saw {(now.x, now.y, now.w, now.h)}")


def cursor_points(layout, background, edges):
    """(what, point, "cross" or "arrow") over every element and the background, alternating."""
    shown = first_shown(layout)
    buttons = [(e.name, layout.centre(e.name)) for e in layout.elements if e.button and e.name in shown]
    buttons += edges
    others = [(e.name, layout.centre(e.name)) for e in layout.elements if not e.button]
    others += [(f"the background at {p}", p) for p in background]
    points = []
    for i in range(max(len(buttons), len(others))):
        points.append((*buttons[i % len(buttons)], "cross"))
        points.append((*others[i % len(others)], "arrow"))
    return points


def wait_cursor(ctx, x, what, kind):
    """Waits for the cursor of that kind (by its X name, or its image where the build names
    none); returns (name, image hash)."""
    return wait_until(f"the {kind} cursor ({ctx.build.cursor_label(kind)}) over {what}", x.cursor,
                      lambda cur: ctx.build.is_cursor(kind, cur))


def learn_cursors(ctx, x, win, places):
    """The cursor over each of `places` ({"cross": point, "arrow": point}), each waited for."""
    x.move(1, 1)
    known = {}
    for kind, (px, py) in places.items():
        x.move(win.x + px, win.y + py)
        known[kind] = wait_cursor(ctx, x, f"({px},{py})", kind)
    return known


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


def wait_box_gone(x, box, after):
    """Waits until the message box is no longer on the screen, `after` saying what closed it."""
    def shown():
        now = x.by_id(box.id)
        return now is not None and now.state == 2
    wait_until(f"the message box gone after {after}", shown, lambda left: not left)


def dismiss_box(x, box):
    x.press(box, "Return")
    wait_box_gone(x, box, "Return")


def fault_box(ctx, launcher, win, exe, code, number):
    """PLAY fails: a message box, and the same line on stderr naming the game's path."""
    x = ctx.x
    box = open_box(ctx, launcher, win)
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


def check_managed(ctx, x, win, layout):
    """Under a window manager: the window's size, its place, no frame drawn round it, no taskbar
    button, and it is the active window, for the manager and for the system."""
    check((win.w, win.h) == (layout.width, layout.height),
          f"expected the {layout.title} window {layout.width}x{layout.height}, saw {win.w}x{win.h}")
    check_centred(ctx, x, win, layout)
    extents = x.prop(win, "_NET_FRAME_EXTENTS")
    check(extents.endswith("= 0, 0, 0, 0"), f"expected no frame round {layout.title}, saw {extents}")
    check_skip_taskbar(ctx, x, win, layout)
    wait_until(f"{layout.title} the active window", x.active, lambda a: a == win.id)
    wait_until(f"the {layout.title} window in front", lambda: ctx.build.foreground(x), lambda t: t == layout.title)


def open_box(ctx, launcher, win):
    """PLAY with no game beside the launcher: waits for the message box and returns it."""
    launcher.click(win, MAIN, "play")
    return wait_until("a message box", lambda: message_boxes(ctx.x, win), timeout=ctx.build.start_timeout)[0]


def message_boxes(x, win):
    """The message boxes on screen beside the launcher's window `win`."""
    if x.window_manager:  # NOTE: its list of windows misses SDL's box (Screen.named)
        return x.named(BOX_TITLE)
    return [w for w in x.viewable() if w.id != win.id and w.name != MAIN.title]


def failure_lines(launcher):
    return [line for line in launcher.stderr_text().splitlines() if line.startswith(STDERR_PREFIX + FAILED_START)]
