#!/usr/bin/env python3
"""Reads what bench.sh measured and prints it against the targets, as one table.

    bench/report.py FOLDER                      the whole report (bench.sh saves it as table.md)
    bench/report.py --docs FOLDER               only the block docs/performance.md shows
    bench/report.py --write-docs FILE FOLDER    that block put between FILE's two markers

FOLDER is bench.sh's output folder (build/bench). Its results/ holds one file per figure and
variant, named <variant>.[<tag>.]<key> after the key=value lines bench/probe.c prints, with one
line per run; results/run.txt says how the run was made (key=value); renderer.txt is what the SDL
renderer variant said it renders with. Each row of ROWS below is one line of the table.
"""
import argparse
import re
import sys
from collections import namedtuple
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

BEGIN = '<!-- bench/report.py --write-docs: from here -->'
END = '<!-- bench/report.py --write-docs: to here -->'
MISSING = 'missing'

# How a file's numbers are shown: the unit's name, the factor from what the file holds, decimals.
Unit = namedtuple('Unit', 'name factor decimals')
NS_AS_MS = Unit('ms', 1e-6, 1)
NS_AS_MS2 = Unit('ms', 1e-6, 2)
KIB_AS_MIB = Unit('MiB', 1 / 1024, 1)
KIB = Unit('KiB', 1, 0)
MS2 = Unit('ms', 1, 2)
MS0 = Unit('ms', 1, 0)
BYTES_AS_MIB = Unit('MiB', 1 / 1048576, 2)
BYTES = Unit('B', 1, 0)
BYTES_AS_KB = Unit('KB', 1e-3, 1)
COUNT = Unit('', 1, 0)
MILLIONS = Unit('M', 1e-6, 3)
NAMES = None  # the file's lines, joined by spaces


# ---------------------------------------------------------------- the results

def sig6(x):
    """x to six significant digits, the precision every figure is computed with."""
    return float('%.6g' % x)


def quantile(ordered, p):
    """The p quantile of sorted numbers, interpolated linearly between the two nearest."""
    i = (len(ordered) - 1) * p
    low = int(i)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (i - low)


class Results:
    """The files of one bench.sh output folder."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.run = dict(line.split('=', 1) for line in self.lines('run.txt') if '=' in line)

    def lines(self, name):
        """The file's non-empty lines, [] if there is no such file."""
        path = self.folder / 'results' / name
        return [line for line in path.read_text().splitlines() if line.strip()] if path.is_file() else []

    def stats(self, name, unit):
        """(median, p25, p75, runs) of the file's numbers in the unit; None if it has none."""
        values = sorted(float(v) * unit.factor for v in self.lines(name))
        if not values:
            return None
        return (sig6(quantile(values, 0.5)), sig6(quantile(values, 0.25)), sig6(quantile(values, 0.75)),
                len(values))

    def median(self, name, unit):
        """The median of the file's numbers in the unit, or None."""
        figures = self.stats(name, unit)
        return figures[0] if figures else None

    def once(self, name, unit):
        """The file's one number in the unit, or None."""
        values = self.lines(name)
        return float(values[0]) * unit.factor if values else None

    def renderer(self):
        """What the SDL renderer variant said it draws with."""
        path = self.folder / 'renderer.txt'
        text = path.read_text() if path.is_file() else ''
        return ' '.join(line[len('renderer='):] for line in text.splitlines() if line.startswith('renderer='))


def fixed(value, decimals):
    """The number with that many decimals, a last 5 rounded up: 0.735 is 0.74."""
    return str(Decimal(repr(value)).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP))


def shown(value, unit):
    """A number in its unit as the table shows it: "12.4 MiB", or "missing"."""
    return MISSING if value is None else ('%s %s' % (fixed(value, unit.decimals), unit.name)).rstrip()


def sibling(name, key):
    """The file of another figure from the same runs: launcher.trips.trips_hwm_kib, trips_growth_kib."""
    return name.rsplit('.', 1)[0] + '.' + key


def met(ok):
    """The verdict on a figure that was there."""
    return 'met' if ok else 'MISSED'


# ---------------------------------------------------------------- targets
# Each target has a text for the target column and judges a row's value: (verdict, note), either
# None; a row's verdict column is its verdicts, then its notes in brackets.

class Limit:
    """At most (or below) a fixed amount, of the row's own figure or, `of`, of another figure from
    the same runs (in `unit`)."""
    op = None

    def __init__(self, limit, unit=None, of=None, name=None):
        self.limit, self.unit, self.of, self.name = limit, unit, of, name

    def text(self, row, results):
        unit = self.unit or row.unit
        return ('%s%s %g %s' % (self.name + ' ' if self.name else '', self.op, self.limit, unit.name)).rstrip()

    def judge(self, row, results, value):
        if self.of:
            value = results.median(sibling(row.file, self.of), self.unit)
        if value is None:
            return MISSING, None
        return met(value <= self.limit if self.op == '≤' else value < self.limit), None


class AtMost(Limit):
    """≤ the limit: "≤ 16 MiB"."""
    op = '≤'


class Below(Limit):
    """< the limit: "growth < 512 KiB"."""
    op = '<'


class AtMostSum:
    """At most the sum of other figures (each the median of its file): "≤ XCB floor + libxcb-cursor's = 13"."""

    def __init__(self, files, name):
        self.files, self.name = files, name

    def bound(self, results):
        values = [results.median(f, COUNT) for f in self.files]
        return None if None in values else sum(values)

    def text(self, row, results):
        return '≤ %s = %s' % (self.name, shown(self.bound(results), row.unit))

    def judge(self, row, results, value):
        bound = self.bound(results)
        if value is None or bound is None:
            return MISSING, None
        return met(value <= bound), None


class Times:
    """At most `factor` times another variant's median: "≤ 2.0× floor = 22.9 ms"."""

    def __init__(self, factor, file, name):
        self.factor, self.file, self.name = factor, file, name

    def bound(self, row, results):
        base = results.median(self.file, row.unit)
        return None if base is None else sig6(base * self.factor)

    def text(self, row, results):
        return '≤ %s× %s = %s' % (self.factor, self.name, shown(self.bound(row, results), row.unit))

    def judge(self, row, results, value):
        bound, base = self.bound(row, results), results.median(self.file, row.unit)
        if value is None or bound is None or base == 0:
            return MISSING, None
        return met(value <= bound), '%.2f× %s' % (value / base, self.name)


class Against:
    """No target, only the ratio to another variant: "0.87× Win32 floor"."""

    def __init__(self, file, name):
        self.file, self.name = file, name

    def text(self, row, results):
        return '(against the %s)' % self.name

    def judge(self, row, results, value):
        base = results.median(self.file, row.unit)
        if value is None or base is None or base == 0:
            return MISSING, None
        return None, '%.2f× %s' % (value / base, self.name)


class Plus:
    """At most `margin` more than another figure: "≤ direct + 5 ms", noted as "+0.66 ms"."""

    def __init__(self, margin, file, name):
        self.margin, self.file, self.name = margin, file, name

    def text(self, row, results):
        return '≤ %s + %g %s' % (self.name, self.margin, row.unit.name)

    def judge(self, row, results, value):
        base = results.median(self.file, row.unit)
        if value is None or base is None:
            return MISSING, None
        over = sig6(value - base)
        return met(over <= self.margin), '+' + shown(over, row.unit)


class Only:
    """Every name in the row's file matches a pattern (case-insensitively)."""

    def __init__(self, pattern, text):
        self.pattern, self.what = re.compile(pattern, re.IGNORECASE), text

    def text(self, row, results):
        return self.what

    def judge(self, row, results, value):
        names = results.lines(row.file)
        if not names:
            return MISSING, None
        others = [n.lower() for n in names if not self.pattern.fullmatch(n)]
        return ('MISSED: ' + ' '.join(others) if others else 'met'), None


# The DLLs every Windows has; anything else would have to ship beside the exe.
SYSTEM_DLLS = (r'(kernel32|user32|gdi32|imm32|advapi32|shell32|shcore|ole32|oleaut32|comctl32|comdlg32|msvcrt|'
               r'ucrtbase|ntdll|version|uxtheme|dwmapi|winmm|shlwapi|api-ms-win-.*)\.dll')


# ---------------------------------------------------------------- rows

class Figure:
    """What a row measures: the label ({name} is run.txt's or a results file's value), whether
    it is one figure per run (a median and its spread) or one for the build, and a function that
    adds what else the runs recorded to the (value, verdict) cells."""

    def __init__(self, label, once=False, notes=None):
        self.label, self.once, self.notes = label, once, notes

    def text(self, results):
        def value(match):
            key = match.group(1)
            return results.run.get(key) or next(iter(results.lines(key)), MISSING)
        return re.sub(r'\{([^}]+)\}', value, self.label)


class Also:
    """Another figure of the same runs, shown in brackets after the row's: "(+88 KiB)"."""

    def __init__(self, key, unit, form='{}'):
        self.key, self.unit, self.form = key, unit, form

    def inner(self, row, results):
        name = sibling(row.file, self.key)
        value = results.once(name, self.unit) if row.figure.once else results.median(name, self.unit)
        return self.form.format(shown(value, self.unit))

    def text(self, row, results):
        return ' (%s)' % self.inner(row, results)


class AlsoFile(Also):
    """The median of a figure of other runs, in brackets: "(at 10 ms: 7)"."""

    def __init__(self, file, unit, form):
        super().__init__(None, unit, form)
        self.file = file

    def inner(self, row, results):
        file = self.file.format(variant=row.file.split('.')[0])
        return self.form.format(shown(results.median(file, self.unit), self.unit))


class Shares(Also):
    """The big parts of a count, each as a share of it, from the same run: "(composing 48.9 %, ...)"; a part
    that is not there (none of it ran) is left out."""

    def __init__(self, parts):
        super().__init__(None, COUNT)
        self.parts = parts  # (key, name)

    def inner(self, row, results):
        whole = results.median(row.file, COUNT)
        shares = []
        for key, name in self.parts:
            part = results.median(sibling(row.file, key), COUNT)
            if part and whole:
                shares.append('%s %s %%' % (name, fixed(100.0 * part / whole, 1)))
        return ', '.join(shares) or MISSING


class Several(Also):
    """Several figures in one pair of brackets: "(594.9 KB up; 10.6 KB down)"."""

    def __init__(self, *alsos):
        super().__init__(None, COUNT)
        self.alsos = alsos

    def inner(self, row, results):
        return '; '.join(a.inner(row, results) for a in self.alsos)


class Row:
    """One line of the table: figure, results file, unit, targets; the variant column is the
    file's variant (its name in VARIANTS, if it has one) unless given."""

    def __init__(self, figure, file, unit, targets=(), variant=None, also=None):
        self.figure, self.file, self.unit, self.targets = figure, file, unit, list(targets)
        self.variant = variant or VARIANTS.get(file.split('.')[0], file.split('.')[0])
        self.also = also

    def cells(self, results):
        """figure, variant, median, spread, target, verdict."""
        if self.unit is NAMES:
            value, spread = None, ''
            text = ' '.join(results.lines(self.file)) or MISSING
        elif self.figure.once:
            value, spread = results.once(self.file, self.unit), ''
            text = shown(value, self.unit)
        else:
            figures = results.stats(self.file, self.unit)
            value = figures[0] if figures else None
            spread = ('%s–%s, n=%d' % (fixed(figures[1], self.unit.decimals), fixed(figures[2], self.unit.decimals),
                                       figures[3]) if figures else 'no runs')
            text = shown(value, self.unit)
        present = text != MISSING
        if self.also and present:
            text += self.also.text(self, results)
        judged = [t.judge(self, results, value) for t in self.targets]
        verdicts = [v for v, _ in judged if v]
        notes = [n for _, n in judged if n]
        verdict = ', '.join(verdicts)
        if notes:
            verdict = '%s (%s)' % (verdict, ', '.join(notes)) if verdict else ', '.join(notes)
        if not present and self.targets:  # whatever else the targets look at
            verdict = MISSING
        if self.figure.notes:
            text, verdict = self.figure.notes(self, results, text, verdict)
        target = '; '.join(t.text(self, results) for t in self.targets)
        return self.figure.text(results), self.variant, text, spread, target, verdict


def trip_notes(row, results, text, verdict):
    """Round trips cut short (a window that never came) and clicks that had to be made again."""
    done = results.lines(sibling(row.file, 'trips_done'))
    if not results.lines(row.file):
        text = 'no run completed'
    if done:
        how = '/'.join(sorted(set(results.lines(sibling(row.file, 'trips_failed_how')))))
        grown = ','.join(results.lines(sibling(row.file, 'trips_failed_growth_kib')))
        text += '; %d cut short after %s trips (%s; VmHWM had grown %s KiB)' % (len(done), ','.join(done), how, grown)
        if row.targets:
            verdict = 'MISSED: ended early'
    retried = int(sum(float(v) for v in results.lines(sibling(row.file, 'trip_retries'))))
    if retried:
        text += '; %d clicks made again' % retried
    return text, verdict


VARIANTS = {
    'launcher': 'the launcher (X11)',
    'launcher-sdl': 'the launcher on SDL2 (window surface)',
    'floor-xlib': 'bare Xlib window, the same frame',
    'floor-xcb': 'bare XCB window, the same frame',
    'launcher-alone': 'the launcher (X11), beside no game',
    'xcb-cursor': 'libxcb-cursor.so.0',
    'sdl-renderer': 'launcher windows via SDL default renderer',
    'wine-launcher': 'kestal-launcher.exe under Wine',
    'wine-floor': 'bare Win32 window under Wine, one picture',
    'windows-exe': 'kestal-launcher.exe',
    'linux-exe': 'kestal-launcher (Linux)',
}

FIRST_FRAME = Figure('first frame: exec → complete frame on screen')
FIRST_FRAME_144 = Figure('first frame at Xft.dpi 144 (scale 1.5, 455x729): exec → complete frame on screen')
FIRST_FRAME_192 = Figure('first frame at Xft.dpi 192 (scale 2, 606x972): exec → complete frame on screen')
FRAME_CPU = Figure('CPU to the first frame (on-CPU time of its threads)')
TOGGLE = Figure('toggle: XTEST click on FBLEND → the whole toggled frame on screen')
CLICK = Figure("click to game: XTEST click on PLAY → stand-in's start_ns")
GAME_START = Figure('game start, for comparison: posix_spawn → start_ns')
PEAK = Figure('peak resident (VmHWM) after the first frame')
TRIPS = Figure('peak resident after {trips} ABOUT/CLOSE round trips (growth after the first)', notes=trip_notes)
LONG_TRIPS = Figure('peak resident after {long_trips} ABOUT/CLOSE round trips (growth after the first)',
                    notes=trip_notes)
FIRST_TRIP = Figure('peak resident added by the first ABOUT/CLOSE round trip (each window shown once)')
TRIP_CPU = Figure('CPU per ABOUT/CLOSE round trip (on-CPU time of its threads, every trip of those runs)')
IDLE = Figure('idle CPU over {idle_seconds} s, no input (on-CPU time; utime+stime in ticks)')
GAME_IDLE = Figure('idle CPU over {idle_seconds} s while a game it started runs (on-CPU time; ticks)')
EXE_SIZE = Figure('size, stripped, all art inside', once=True)
DLLS = Figure('DLLs it imports (objdump -p)', once=True)
MAPPED = Figure('shared objects mapped after the first frame')
SIZE = Figure('size, installed (cmake --install strips it)', once=True)
BUILT_SIZE = Figure('size as built, with its symbol table', once=True)
NEEDED = Figure('libraries it needs (readelf NEEDED; ldd resolves {linux-exe.ldd_resolved} in all)', once=True)

LINK_DELAYS = (0, 10, 25)  # ms each way, as bench.sh's BENCH_LINK_DELAYS has them by default


def link_frame(delay):
    """The first frame's figure through a link of that delay."""
    return Figure('first frame through a link of %d ms each way (slowlink): exec → complete frame on screen' % delay)


def link_trip(delay):
    """The ABOUT/CLOSE figure through a link of that delay."""
    return Figure('ABOUT click → whole About window through a link of %d ms each way (CLOSE → main window)' % delay)


FRAME_WAITS = Figure('round trips waited for before the first frame (slowlink, 25 ms each way)')
ABOUT_WAITS = Figure('round trips waited for from an ABOUT click to the whole About window (25 ms each way)')
CLOSE_WAITS = Figure('round trips waited for from a CLOSE click to the whole main window (25 ms each way)')
BOX_WAITS = Figure('round trips waited for from a PLAY click to the message box, up and settled (25 ms each way)')
PLAY_WAITS = Figure('round trips waited for from a PLAY click to the started game, settled (25 ms each way)')
FRAME_BYTES = Figure("bytes of the main window's first frame: its PutImage requests (all up; all down)")
ABOUT_BYTES = Figure("bytes of the About window's first frame: its PutImage requests (all up; all down)")
LOCAL_TRIP = Figure('ABOUT click → whole About window, on the display itself (CLOSE → main window)')
MAPPED_AFTER = Figure('shared objects mapped after the ABOUT/CLOSE round trips (its cursors made)')
FLOOR_OBJECTS = Figure("the XCB floor's shared objects", once=True)
CURSOR_OBJECTS = Figure('what libxcb-cursor adds to them: itself and what it needs', once=True)
INSTRUCTIONS = Figure('instructions to the first frame (callgrind; stopped where it blocks after the frame)', once=True)

GROWTH = Also('trips_growth_kib', KIB, '+{}')
AT_10 = AlsoFile('{variant}.link10.frame_waits', COUNT, 'at 10 ms: {}')
LINK_BYTES = {part: Several(Also(part + '_up_bytes', BYTES_AS_KB), Also(part + '_down_bytes', BYTES_AS_KB))
              for part in ('frame', 'about')}
PARTS = Shares([('compose', 'composing'), ('loader', 'dynamic loader'), ('binding', 'of that lazy binding'),
                ('connection', 'connection'), ('memset', 'memset')])
CURSOR_TARGET = AtMostSum(['floor-xcb.mapped_so', 'xcb-cursor.added_count'], "XCB floor + libxcb-cursor's")
TICKS = Also('idle_tick_ms', MS0)
GAME_TICKS = Also('game_idle_tick_ms', MS0)
IN_BYTES = Also('size_bytes', BYTES)

ROWS = [
    Row(FIRST_FRAME, 'launcher.frame_ns', NS_AS_MS, [Times(1.15, 'floor-xlib.frame_ns', 'floor')]),
    Row(FIRST_FRAME, 'launcher-sdl.frame_ns', NS_AS_MS, [Against('floor-xlib.frame_ns', 'floor')]),
    Row(FIRST_FRAME, 'floor-xlib.frame_ns', NS_AS_MS),
    Row(FIRST_FRAME, 'floor-xcb.frame_ns', NS_AS_MS),
    Row(FIRST_FRAME, 'sdl-renderer.frame_ns', NS_AS_MS),
    Row(FIRST_FRAME, 'wine-launcher.frame_ns', NS_AS_MS, [Times(1.0, 'wine-floor.frame_ns', 'Win32 floor')]),
    Row(FIRST_FRAME, 'wine-floor.frame_ns', NS_AS_MS),
    Row(FIRST_FRAME_144, 'launcher.dpi144.frame_ns', NS_AS_MS, [Times(1.15, 'floor-xlib.dpi144.frame_ns', 'floor')]),
    Row(FIRST_FRAME_144, 'floor-xlib.dpi144.frame_ns', NS_AS_MS),
    Row(FIRST_FRAME_192, 'launcher.dpi192.frame_ns', NS_AS_MS, [Times(1.15, 'floor-xlib.dpi192.frame_ns', 'floor')]),
    Row(FIRST_FRAME_192, 'floor-xlib.dpi192.frame_ns', NS_AS_MS),
    Row(FRAME_CPU, 'launcher.frame_cpu_ms', MS2, [Against('floor-xlib.frame_cpu_ms', 'floor')]),
    Row(FRAME_CPU, 'floor-xlib.frame_cpu_ms', MS2),
    Row(INSTRUCTIONS, 'launcher.callgrind.instructions', MILLIONS, [Below(2.29)], also=PARTS),
    Row(INSTRUCTIONS, 'floor-xcb.callgrind.instructions', MILLIONS, also=PARTS),
    Row(INSTRUCTIONS, 'floor-xlib.callgrind.instructions', MILLIONS, also=PARTS),
    Row(TOGGLE, 'launcher.toggle.toggle_ns', NS_AS_MS2, [Times(1.3, 'floor-xlib.toggle.toggle_ns', 'floor')]),
    Row(TOGGLE, 'floor-xlib.toggle.toggle_ns', NS_AS_MS2, variant='bare Xlib window, repaints its whole frame on a click'),
    Row(CLICK, 'launcher.click.click_ns', NS_AS_MS2, [Plus(1, 'launcher.click.direct_ns', 'direct')],
        variant='launcher'),
    Row(GAME_START, 'launcher.click.direct_ns', NS_AS_MS2, variant='probe starts the stand-in itself'),
    Row(PEAK, 'launcher.hwm_kib', KIB_AS_MIB, [Times(1.3, 'floor-xlib.hwm_kib', 'floor')]),
    Row(PEAK, 'launcher-sdl.hwm_kib', KIB_AS_MIB, [Against('floor-xlib.hwm_kib', 'floor')]),
    Row(PEAK, 'floor-xlib.hwm_kib', KIB_AS_MIB),
    Row(PEAK, 'floor-xcb.hwm_kib', KIB_AS_MIB),
    Row(PEAK, 'sdl-renderer.hwm_kib', KIB_AS_MIB),
    Row(PEAK, 'wine-launcher.hwm_kib', KIB_AS_MIB),
    Row(PEAK, 'wine-floor.hwm_kib', KIB_AS_MIB),
    Row(MAPPED, 'launcher.mapped_so', COUNT, [AtMost(14)]),
    Row(MAPPED, 'launcher-sdl.mapped_so', COUNT),
    Row(MAPPED, 'floor-xlib.mapped_so', COUNT),
    Row(MAPPED, 'floor-xcb.mapped_so', COUNT),
    Row(MAPPED, 'sdl-renderer.mapped_so', COUNT),
    Row(LONG_TRIPS, 'launcher.trips.trips_hwm_kib', KIB_AS_MIB, [Below(256, KIB, 'trips_growth_kib', 'growth')],
        also=GROWTH),
    Row(FIRST_TRIP, 'launcher.trips.trips_first_kib', KIB),
    Row(TRIPS, 'launcher-sdl.trips.trips_hwm_kib', KIB_AS_MIB, also=GROWTH),
    Row(TRIPS, 'sdl-renderer.trips.trips_hwm_kib', KIB_AS_MIB, also=GROWTH),
    Row(TRIPS, 'wine-launcher.trips.trips_hwm_kib', KIB_AS_MIB, also=GROWTH),
    Row(MAPPED_AFTER, 'launcher.trips.trips_mapped_so', COUNT, [CURSOR_TARGET]),
    Row(FLOOR_OBJECTS, 'floor-xcb.objects', NAMES),
    Row(CURSOR_OBJECTS, 'xcb-cursor.added', NAMES),
    Row(TRIP_CPU, 'launcher.trips.trip_cpu_ms', MS2, [AtMost(3)]),
    Row(LOCAL_TRIP, 'launcher.trips.about_ns', NS_AS_MS2, also=Also('close_ns', NS_AS_MS2)),
    Row(TRIP_CPU, 'launcher-sdl.trips.trip_cpu_ms', MS2),
    Row(TRIP_CPU, 'wine-launcher.trips.trip_cpu_ms', MS2, variant='kestal-launcher.exe under Wine (its own process)'),
    Row(IDLE, 'launcher.idle.idle_run_ms', MS2, [Below(10)], also=TICKS),
    Row(IDLE, 'launcher-sdl.idle.idle_run_ms', MS2, also=TICKS),
    Row(IDLE, 'sdl-renderer.idle.idle_run_ms', MS2, also=TICKS),
    Row(IDLE, 'wine-launcher.idle.idle_run_ms', MS2, also=TICKS),
    Row(GAME_IDLE, 'launcher.gameidle.game_idle_run_ms', MS2, [Below(10)], also=GAME_TICKS),
] + [
    row for delay in LINK_DELAYS for row in (
        Row(link_frame(delay), 'launcher.link%d.frame_ns' % delay, NS_AS_MS,
            ([Times(1.1, 'floor-xcb.link25.frame_ns', 'XCB floor')] if delay == 25 else
             [Against('floor-xcb.link%d.frame_ns' % delay, 'XCB floor')]) +
            [Against('floor-xlib.link%d.frame_ns' % delay, 'Xlib floor')]),
        Row(link_frame(delay), 'floor-xcb.link%d.frame_ns' % delay, NS_AS_MS),
        Row(link_frame(delay), 'floor-xlib.link%d.frame_ns' % delay, NS_AS_MS,
            [Against('floor-xcb.link%d.frame_ns' % delay, 'XCB floor')]),
    )
] + [
    Row(FRAME_WAITS, 'launcher.link25.frame_waits', COUNT, [AtMost(3)], also=AT_10),
    Row(FRAME_WAITS, 'floor-xcb.link25.frame_waits', COUNT, also=AT_10),
    Row(FRAME_WAITS, 'floor-xlib.link25.frame_waits', COUNT, also=AT_10),
    Row(ABOUT_WAITS, 'launcher.link25.trips.about_waits', COUNT, [AtMost(2)],
        also=AlsoFile('launcher.link10.trips.about_waits', COUNT, 'at 10 ms: {}')),
    Row(CLOSE_WAITS, 'launcher.link25.trips.close_waits', COUNT, [AtMost(2)],
        also=AlsoFile('launcher.link10.trips.close_waits', COUNT, 'at 10 ms: {}')),
    Row(BOX_WAITS, 'launcher-alone.link25.box_waits', COUNT, [AtMost(3)],
        also=AlsoFile('launcher-alone.link10.box_waits', COUNT, 'at 10 ms: {}')),
    Row(PLAY_WAITS, 'launcher.link25.trips.play_waits', COUNT, [AtMost(0)],
        also=AlsoFile('launcher.link10.trips.play_waits', COUNT, 'at 10 ms: {}')),
] + [
    Row(link_trip(delay), 'launcher.link%d.trips.about_ns' % delay, NS_AS_MS, also=Also('close_ns', NS_AS_MS))
    for delay in LINK_DELAYS
] + [
    Row(FRAME_BYTES, 'launcher.link25.frame_image_bytes', BYTES_AS_KB, [AtMost(460)], also=LINK_BYTES['frame']),
    Row(FRAME_BYTES, 'floor-xcb.link25.frame_image_bytes', BYTES_AS_KB, also=LINK_BYTES['frame']),
    # NOTE: no target: the About window in proportion to the main one (391 x 460 / 589 = 305 KB) is
    # below the 310 KB of its pixels that differ from its background at all (its credit picture is
    # a JPEG, whose dark pixels are near black, not black).
    Row(ABOUT_BYTES, 'launcher.link25.trips.about_image_bytes', BYTES_AS_KB, also=LINK_BYTES['about']),
    Row(EXE_SIZE, 'windows-exe.size_bytes', BYTES_AS_MIB, [AtMost(1)], also=IN_BYTES),
    Row(DLLS, 'windows-exe.dlls', NAMES, [Only(SYSTEM_DLLS, 'system DLLs only')]),
    Row(SIZE, 'linux-exe.size_bytes', BYTES_AS_MIB, [AtMost(1.5)], also=IN_BYTES),
    Row(BUILT_SIZE, 'linux-exe.built_bytes', BYTES_AS_MIB),
    Row(NEEDED, 'linux-exe.needed', NAMES),
]


# ---------------------------------------------------------------- the report

def table(results, rows=ROWS):
    """The Markdown table, one line per row."""
    lines = ['| figure | variant | median | spread (p25–p75, runs) | target | verdict |',
             '| --- | --- | ---: | --- | --- | --- |']
    lines += ['| %s |' % ' | '.join(row.cells(results)) for row in rows]
    return lines


def setting(results):
    """The lines that say what the figures were measured on, as docs/performance.md shows them."""
    run = results.run
    return ['Xvfb 1024x768x24 (no GPU; the scaled first frames on a second one, 1920x1200x24); SDL renderer: '
            + results.renderer(),
            'Wine %s; its server (wineserver -p) and desktop process started before timing; '
            'managed mode off (no window manager)' % run.get('wine', MISSING)]


def report(results):
    """The whole report: when and where, the table, the failed runs, how the run was made."""
    run = results.run
    lines = ['kestal launcher benchmarks, %s, %s cores, %s' % (run.get('date', MISSING), run.get('cores', MISSING),
                                                                run.get('kernel', MISSING))]
    lines += setting(results) + [''] + table(results)
    for variant in VARIANTS:
        failed = len(results.lines(variant + '.failed_runs'))
        if failed:
            lines += ['', '%s: %d failed runs (see %s)' % (variant, failed, results.folder / 'bench.log')]
    def setting_of(key):
        value = run.get(key, MISSING)
        return 'BENCH_%s=%s' % (key.upper(), '"%s"' % value if ' ' in value else value)
    settings = ' '.join(setting_of(key) for key in ('runs', 'toggles', 'trip_runs', 'long_trips', 'trips', 'idle_runs',
                                                    'idle_seconds', 'link_delays', 'link_runs', 'link_trips',
                                                    'callgrind_delay', 'parts'))
    lines += ['', 'bench.sh took %s s; %s' % (run.get('seconds', MISSING), settings)]
    return lines


def docs_block(results):
    """What docs/performance.md shows of a run: the setting in a code block, then the table."""
    return ['```'] + setting(results) + ['```', ''] + table(results)


def write_docs(path, block):
    """Puts the block between the markers of the file, in place of what was there."""
    text = Path(path).read_text()
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        sys.exit('report.py: %s has no %s ... %s' % (path, BEGIN, END))
    start += len(BEGIN)
    Path(path).write_text(text[:start] + '\n' + '\n'.join(block) + '\n' + text[end:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('folder', help="bench.sh's output folder (build/bench)")
    parser.add_argument('--docs', action='store_true', help="print only docs/performance.md's block")
    parser.add_argument('--write-docs', metavar='FILE', help="put docs/performance.md's block into FILE")
    args = parser.parse_args()
    results = Results(args.folder)
    if args.write_docs:
        write_docs(args.write_docs, docs_block(results))
    else:
        print('\n'.join(docs_block(results) if args.docs else report(results)))


if __name__ == '__main__':
    main()
