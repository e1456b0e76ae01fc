"""The scenarios, each a function of one build's context, and SCENARIOS, the one table of them:
name, the builds it runs on, its function and parameters; SCREENS, the displays they run on."""

import collections
import os
import signal
import subprocess
import time

from builds import GAME, GAME_NON_FBLEND, children, runs, wineserver
from harness import Fail, check, wait_until
from launcher import FAILED_START, STDERR_PREFIX, program_name
from pictures import ABOUT, ABOUT_BACKGROUND, MAIN, MAIN_BACKGROUND, TOGGLE, art, first_shown, stacking, toggle_state
from steps import (check_alone, check_came_back, check_managed, check_single_map, check_window, cursor_points,
                   dismiss_box, failure_lines, fault_box, learn_cursors, message_boxes, open_box, other_program,
                   play_and_check, save_docs_picture, wait_box_gone, wait_cursor, wait_picture)
from xserver import Watcher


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
        shown = first_shown(MAIN)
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
        check_alone(x, win, "main", what)
        now = launcher.x_refresh(win)
        check((now.x, now.y) == (win.x, win.y), f"{what}: the window moved to ({now.x},{now.y})")
        if ctx.build.games_are_children:
            check(children(launcher.pid) == [], f"{what}: expected no game, saw {children(launcher.pid)}")
    launcher.click(win, MAIN, "about")
    about = launcher.window(ABOUT)
    wait_picture(x, about, ABOUT)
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
        check_alone(x, about, "About", what)
    x.click(about.x + close[0], about.y + close[1])
    win = launcher.main()
    time.sleep(ctx.build.settle)
    check(launcher.records() == {}, f"expected no game started, saw {len(launcher.records())}")
    launcher.check_alive()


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
            wait_picture(x, win, ABOUT)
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
    launcher.toggle_to(win, "FBLEND OFF")
    watcher = Watcher(x)
    try:
        launcher.click(win, MAIN, "about")
        about = launcher.window(ABOUT)
        check_alone(x, about, "About")
        notes = check_window(ctx, x, about, ABOUT)
        wait_picture(x, about, ABOUT)
        save_docs_picture(ctx, x, about, ABOUT, "about-window.png")
        launcher.click(about, ABOUT, "close")
        back = launcher.main("FBLEND ON")
        check_window(ctx, x, back, MAIN)
        check_alone(x, back, "main")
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
    wait_picture(x, back, MAIN)
    play_and_check(ctx, launcher, back, GAME, 1)
    return ", ".join(notes)


def s_focus(ctx):
    """The user goes to another program and comes back: the window stays, its toggle too."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    launcher.toggle_to(win, "FBLEND OFF")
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
    launcher.toggle_to(win, "FBLEND OFF")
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
        x.press(win, "alt+F4")
    launcher.wait_exit()
    views = x.viewable()
    check(views == [], f"expected no window left, saw {[w.name for w in views]}")
    found = launcher.records()
    running = ctx.build.games_running(launcher.folder, found)
    check(running == 2, f"expected both games still running, saw {running} of {len(found)}")
    return note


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
    launcher.toggle_to(win, "FBLEND OFF")
    fault_box(ctx, launcher, win, GAME_NON_FBLEND, code, 2)
    launcher.wait_toggle(win, "FBLEND OFF")
    launcher.click(win, MAIN, "about")
    about = launcher.window(ABOUT)
    launcher.click(about, ABOUT, "close")
    win = launcher.main("FBLEND ON")
    launcher.click(win, MAIN, "exit")
    launcher.wait_exit()
    return f"message box {title!r}, reason {reason!r}"


def s_windows_game(ctx):
    """Beside a Windows build of the game, PLAY starts it through Wine, either build, in its folder
    with -base brenik; the launcher stays, and EXIT leaves the games running. Without Wine on
    PATH the box says what to install."""
    x = ctx.x
    env = ctx.build.wine_environment(x)
    try:
        launcher = ctx.start(x, games="windows", env=env)
        win = launcher.main()
        play_and_check(ctx, launcher, win, GAME, 1)
        launcher.toggle_to(win, "FBLEND OFF")
        play_and_check(ctx, launcher, win, GAME_NON_FBLEND, 2)
        check(launcher.alive() and len(x.viewable()) == 1, "expected the launcher to stay, alone on the screen")
        launcher.click(win, MAIN, "exit")
        launcher.wait_exit()
        found = launcher.wait_records(2)
        running = ctx.build.games_running(launcher.folder, found)
        check(running == 2, f"expected both games still running under Wine, saw {running}")

        launcher = ctx.start(x, games="windows", env=dict(env, PATH="/nonexistent"))
        win = launcher.main()
        box = open_box(ctx, launcher, win)
        want = (STDERR_PREFIX + FAILED_START + ctx.build.game_path(launcher.folder, GAME) +
                ": it is a Windows program, and Wine, which runs Windows programs on Linux, is not installed "
                "(Debian: apt install wine)")
        wait_until("the line on stderr that Wine is missing", lambda: failure_lines(launcher),
                   lambda lines: lines == [want])
        dismiss_box(x, box)
        launcher.click(win, MAIN, "exit")
        launcher.wait_exit()
        return f"box {box.name!r}"
    finally:
        ctx.cleanup()
        subprocess.run([wineserver(x.env), "-k"], env=dict(x.env, **env), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def s_soak_windows(ctx):
    """200 ABOUT/CLOSE round trips and 1000 toggles, every one seen on the screen, leave the memory
    as it was."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    notes = []

    def keeps_memory(what, run, warm_up, total):
        """After `warm_up` runs, VmRSS stays within 1 MiB up to `total`; the note says the figures."""
        run(warm_up)
        before = launcher.rss_kib()
        run(total - warm_up)
        after = launcher.rss_kib()
        notes.append(f"{total} {what}: {before} -> {after} KiB")
        check(abs(after - before) <= 1024,
              f"expected VmRSS within 1 MiB of {before} KiB after {total} {what}, saw {after} KiB")

    def click_and_wait(layout, point, title):
        out = x.run(x.helper, "clickwait", str(point[0]), str(point[1]), title, check_status=False).split()
        if len(out) != 5 or not out[0].startswith("0x"):
            launcher.check_alive(f"the {title} window")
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

    keeps_memory("round trips", round_trips, 10, 200)
    win = launcher.main()
    cx, cy = MAIN.centre("fblend_on")
    # The toggle's pixel that differs between ON and OFF shows when each click is handled.
    on, off, toggle = art("fblend_on.bmp"), art("fblend_off.bmp"), MAIN.by_name["fblend_on"]
    probe = next((px, py) for py in range(toggle.h) for px in range(toggle.w) if on.at(px, py) != off.at(px, py))

    def toggles(count):
        out = x.run(x.helper, "clicks", str(count), str(win.x + cx), str(win.y + cy), str(win.x + toggle.x + probe[0]),
                    str(win.y + toggle.y + probe[1]), check_status=False).strip()
        check(out == "ok", f"expected every toggle click to show, saw {out}")

    keeps_memory("toggles", toggles, 10, 1000)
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
        wait_picture(x, win, layout)
        launcher.toggle_to(win, "FBLEND OFF", layout)
        launcher.click(win, layout, "play")
        found = launcher.wait_records(1)
        started = program_name(next(iter(found.values())))
        check(started.lower() == GAME_NON_FBLEND, f"expected PLAY at {percent} % to start {GAME_NON_FBLEND}, saw {started}")
        x.press(win, "alt+F4")
        launcher.wait_exit()
        return f"{layout.width}x{layout.height} at {place}, drawn at {drawn} %"
    finally:
        ctx.cleanup()
        build.set_dpi(x, 96)


def s_window_manager(ctx):
    """Under a window manager (openbox): no frame, centred, in front; the user goes to another
    program and back through it, and the window stays, its toggle too; ABOUT/CLOSE, PLAY and EXIT
    as without one."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    check_managed(ctx, x, win, MAIN)
    launcher.toggle_to(win, "FBLEND OFF")
    with other_program(x) as other:
        for target in (other, win):
            x.activate(target)
        check_came_back(ctx, launcher, win)
    launcher.click(win, MAIN, "about")
    about = launcher.window(ABOUT)
    check_managed(ctx, x, about, ABOUT)
    wait_picture(x, about, ABOUT)
    launcher.click(about, ABOUT, "close")
    back = launcher.main("FBLEND ON")
    check_managed(ctx, x, back, MAIN)
    play_and_check(ctx, launcher, back, GAME, 1)
    launcher.click(back, MAIN, "exit")
    launcher.wait_exit()


def s_late_window_manager(ctx):
    """A window manager that starts after the launcher (started before it at login, or restarted)
    takes its window where it is, without a frame, out of the taskbar where the build can say so;
    ABOUT's and CLOSE's windows are then as under any window manager."""
    x = ctx.x
    launcher = ctx.start(x)
    win = launcher.main()
    x.start_window_manager()
    wait_until("openbox's _NET_FRAME_EXTENTS on the main window", lambda: x.prop(win, "_NET_FRAME_EXTENTS"),
               lambda extents: extents.endswith("= 0, 0, 0, 0"))
    state = x.prop(win, "_NET_WM_STATE")
    if ctx.build.late_manager_keeps_state():
        check("_NET_WM_STATE_SKIP_TASKBAR" in state, f"expected the main window out of the taskbar, saw {state}")
        note = "the first window kept skip-taskbar"
    else:
        note = "the first window not out of the taskbar: this Wine does not say its state again"
    launcher.toggle_to(win, "FBLEND OFF")
    launcher.click(win, MAIN, "about")
    about = launcher.window(ABOUT)
    check_managed(ctx, x, about, ABOUT)
    launcher.click(about, ABOUT, "close")
    back = launcher.main("FBLEND ON")
    check_managed(ctx, x, back, MAIN)
    launcher.click(back, MAIN, "exit")
    launcher.wait_exit()
    return note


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
        # The box moved off the launcher, as a user drags it away, to its right and past the
        # screen's edge if need be (a box of a few lines is wider than the room left of it and
        # taller than the room below): what it covered is drawn again.
        to = (win.x + win.w, box.y)
        x.run("xdotool", "windowmove", str(box.id), str(to[0]), str(to[1]))
        wait_until(f"the box moved to {to}, right of the launcher", lambda: x.by_id(box.id),
                   lambda now: now is not None and (now.x, now.y) == to)
        wait_picture(x, win, MAIN)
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
    launcher.wait_exit()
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
    the build's box needs core fonts (SDL 2's), stderr says that no box could be shown; the
    launcher goes on."""
    x = ctx.x
    launcher = ctx.start(x, games="missing")
    win = launcher.main()
    needs = ctx.build.box_needs_core_fonts
    launcher.click(win, MAIN, "play")

    def outcome():
        said = [line for line in launcher.stderr_text().splitlines() if "cannot show a message box" in line]
        boxes = message_boxes(x, win)
        return (said if needs is not False else []) + (boxes if needs is not True else [])
    expected = {True: "stderr saying no box could be shown", False: "a message box"}
    shown = wait_until(expected.get(needs, "a message box, or stderr saying none could be shown"), outcome,
                       timeout=ctx.build.start_timeout)[0]
    if isinstance(shown, str):
        note = shown
    else:
        dismiss_box(x, shown)
        note = f"a box {shown.w}x{shown.h}"
    launcher.check_alive()
    launcher.toggle_to(win, "FBLEND OFF")
    return note


def s_box_keys(ctx):
    """The failure box takes the keyboard focus by itself, with a window manager or without one,
    and closes on Return, Escape, Space and Alt+F4 and on the window's close command; the focus then
    goes back to the launcher's window, where Alt+F4 ends it."""
    x = ctx.x
    launcher = ctx.start(x, games="missing")
    win = launcher.main()
    ways = ("Return", "Escape", "space", "alt+F4", "close command")
    for way in ways:
        box = open_box(ctx, launcher, win)
        try:
            wait_until("the box focused", x.focused, lambda focus: focus == str(box.id))
            if way == "close command":
                x.run(x.helper, "delete", str(box.id))
            else:
                x.run("xdotool", "key", way)
            wait_box_gone(x, box, way)
            wait_until("the focus back on the launcher's window", x.focused, lambda focus: focus == str(win.id))
        except Fail as fail:
            raise Fail(f"{way}: {fail}")
        time.sleep(ctx.build.hand_pause)
    found = failure_lines(launcher)
    check(len(found) == len(ways), f"expected {len(ways)} failed starts, one for each box, saw {found}")
    x.run("xdotool", "key", "alt+F4")
    launcher.wait_exit()


def s_signal_under_box(ctx, name):
    """A signal to the launcher while its failure box is up: SIGTERM and SIGINT close the box and
    end the launcher at once with status 0, SIGKILL and SIGHUP end it as they do; either way
    neither the box nor the launcher's window stays on the screen, nor a process of the launcher's."""
    x = ctx.x
    number = getattr(signal, name)
    launcher = ctx.start(x, games="missing")
    win = launcher.main()
    open_box(ctx, launcher, win)
    helpers = [pid for pid, _ in children(launcher.pid)]  # SDL's box is drawn by a process of its own
    os.kill(launcher.pid, number)
    launcher.wait_exit(0 if number in (signal.SIGTERM, signal.SIGINT) else -number, timeout=3)
    wait_until("no window left on the screen", lambda: [w.name for w in x.viewable()], lambda left: not left)
    wait_until(f"the launcher's helper processes {helpers} ended", lambda: [pid for pid in helpers if runs(pid)],
               lambda left: not left)
    return f"{len(helpers)} helper process{'' if len(helpers) == 1 else 'es'} ended with it"


def s_refused_display(ctx):
    """A display the launcher can't draw on (8 bits per pixel) is refused once, at start: one line
    on stderr, exit status 1, no window and no box."""
    x = ctx.x
    launcher = ctx.start(x)
    launcher.wait_exit(1)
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
        launcher.toggle_to(win, "FBLEND OFF")
        wait_until("the launcher the active window", x.active, lambda a: a is not None and a != other.id)
    launcher.click(win, MAIN, "exit")
    launcher.wait_exit()


def s_stdio_closed(ctx, closed):
    """Started with standard descriptors closed: a failed PLAY still shows its box, and the
    launcher still ends on EXIT."""
    x = ctx.x
    launcher = ctx.start(x, games="missing", closed=closed)
    win = launcher.main()
    box = open_box(ctx, launcher, win)
    dismiss_box(x, box)
    launcher.toggle_to(win, "FBLEND OFF")
    launcher.click(win, MAIN, "exit")
    launcher.wait_exit()


Scenario = collections.namedtuple("Scenario", "name builds run params")


# The displays the scenarios run on, by name: size and what else sets them apart.
SCREENS = [
    ("small", (640, 400), {}),
    ("big", (1024, 768), {}),
    ("managed", (1024, 768), {"window_manager": True}),
    ("builtin fonts", (1024, 768), {"builtin_fonts": True}),
    ("8 bits", (1024, 768), {"depth": 8}),
    ("late window manager", (1024, 768), {}),
]


EVERY = ("linux", "wine")


# The SDL build, the option for systems without X11, gets a short pass: start, toggle, PLAY,
# ABOUT/CLOSE, EXIT, and what was mended in its message box, display and focus handling.
WITH_SDL = ("linux", "sdl", "wine")


LINUX = ("linux", "sdl")


# The release archive's launcher on another system (ArchiveBuild, tests/release/other-systems.sh):
# drawn as here, PLAY starting the game as it should be started, the box of a failed start.
ON_OTHER_SYSTEMS = ("archive",)


# Each scenario once for each build it names; `params` go to `run`, and `screen` picks the display
# (the 1024x768 one unless said).
SCENARIOS = [
    Scenario("start_640x400", EVERY, s_start, {"screen": "small"}),
    Scenario("start_1024x768", WITH_SDL + ON_OTHER_SYSTEMS, s_start, {}),
    Scenario("toggle_and_play", WITH_SDL + ON_OTHER_SYSTEMS, s_toggle_and_play, {}),
    Scenario("clicks_that_do_nothing", EVERY, s_dead_clicks, {}),
    Scenario("cursor", EVERY, s_cursor, {}),
    Scenario("about_and_close", WITH_SDL, s_about_and_close, {}),
    Scenario("back_from_another_program", EVERY, s_focus, {}),
    Scenario("exit", WITH_SDL, s_end, {"how": "EXIT", "where": "Form1"}),
    Scenario("close_command_main", EVERY, s_end, {"how": "close command", "where": "Form1"}),
    Scenario("close_command_about", EVERY, s_end, {"how": "close command", "where": "About"}),
    Scenario("alt_f4", EVERY, s_end, {"how": "Alt+F4", "where": "Form1"}),
    Scenario("fault_no_game_files", WITH_SDL + ON_OTHER_SYSTEMS, s_fault, {"kind": "missing"}),
    Scenario("fault_game_not_executable", ("linux",), s_fault, {"kind": "not executable"}),
    Scenario("fault_game_not_a_program", EVERY, s_fault, {"kind": "not a program"}),
    # 606 x 972 at 200 % is higher than the 768 screen: drawn at 150 %, which fits.
    Scenario("dpi_200", ("wine",), s_dpi, {"percent": 200, "drawn": 150}),
    Scenario("dpi_150", ("wine",), s_dpi, {"percent": 150, "drawn": 150}),
    Scenario("window_manager", EVERY, s_window_manager, {"screen": "managed"}),
    Scenario("late_window_manager", EVERY, s_late_window_manager, {"screen": "late window manager"}),
    Scenario("box_is_modal", WITH_SDL, s_box_is_modal, {}),
    Scenario("box_placement_640x400", WITH_SDL, s_box_placement, {"screen": "small"}),
    Scenario("box_placement_1024x768", WITH_SDL, s_box_placement, {}),
    Scenario("box_without_core_fonts", WITH_SDL, s_box_without_core_fonts, {"screen": "builtin fonts"}),
    Scenario("box_keys", LINUX, s_box_keys, {}),
    # NOTE: the SDL build alone: under openbox the X11 build's box leaves the focus with openbox's
    # own window once it closes, not with the launcher's.
    Scenario("box_keys_window_manager", ("sdl",), s_box_keys, {"screen": "managed"}),
    Scenario("box_then_sigterm", LINUX, s_signal_under_box, {"name": "SIGTERM"}),
    Scenario("box_then_sigint", LINUX, s_signal_under_box, {"name": "SIGINT"}),
    Scenario("box_then_sighup", LINUX, s_signal_under_box, {"name": "SIGHUP"}),
    Scenario("box_then_sigkill", LINUX, s_signal_under_box, {"name": "SIGKILL"}),
    Scenario("refused_display_8_bits", LINUX, s_refused_display, {"screen": "8 bits"}),
    Scenario("click_that_comes_back", WITH_SDL, s_click_that_comes_back, {"screen": "managed"}),
    Scenario("stderr_closed", LINUX, s_stdio_closed, {"closed": (2,)}),
    Scenario("stdout_and_stderr_closed", LINUX, s_stdio_closed, {"closed": (1, 2)}),
    Scenario("windows_game_through_wine", ("linux",), s_windows_game, {}),
    Scenario("soak_windows", EVERY, s_soak_windows, {}),
    Scenario("soak_plays", EVERY, s_soak_plays, {}),
]
