#!/usr/bin/env python3
"""Tests of bench/report.py on results folders written here."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import report  # noqa: E402


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        (Path(self.folder.name) / 'results').mkdir()

    def tearDown(self):
        self.folder.cleanup()

    def results(self, files):
        """A results folder holding only the files given as {name: [lines]}."""
        folder = Path(self.folder.name) / 'results'
        for old in folder.iterdir():
            old.unlink()
        for name, lines in files.items():
            (folder / name).write_text(''.join('%s\n' % v for v in lines))
        return report.Results(self.folder.name)

    def test_median_and_spread_of_unsorted_runs(self):
        results = self.results({'launcher.frame_ns': [3e6, 4e6, 2e6, 2.6e6]})
        row = report.Row(report.FIRST_FRAME, 'launcher.frame_ns', report.NS_AS_MS)
        # 2, 2.6, 3, 4 ms: the median and both quartiles (2.45, 3.25) fall between two runs; a last 5 rounds up.
        self.assertEqual(row.cells(results)[2:4], ('2.8 ms', '2.5–3.3, n=4'))

    def test_verdicts_against_targets(self):
        floor = 'floor-xlib.frame_ns'
        cases = [  # launcher's runs (ns), floor's runs (ns), targets, verdict
            ([16e6], [], [report.AtMost(16)], 'met'),
            ([16.1e6], [], [report.AtMost(16)], 'MISSED'),
            ([10e6], [], [report.Below(10)], 'MISSED'),
            ([9.9e6], [], [report.Below(10)], 'met'),
            ([20e6], [10e6], [report.Times(2.0, floor, 'floor')], 'met (2.00× floor)'),
            ([30e6], [10e6], [report.Times(2.0, floor, 'floor'), report.AtMost(50)], 'MISSED, met (3.00× floor)'),
            ([30e6], [20e6], [report.Plus(5, floor, 'direct')], 'MISSED (+10.0 ms)'),
            ([24e6], [20e6], [report.Plus(5, floor, 'direct')], 'met (+4.0 ms)'),
            ([30e6], [20e6], [report.Against(floor, 'floor')], '1.50× floor'),
        ]
        for launcher, base, targets, verdict in cases:
            with self.subTest(launcher=launcher, base=base, verdict=verdict):
                results = self.results({'launcher.frame_ns': launcher, floor: base})
                row = report.Row(report.FIRST_FRAME, 'launcher.frame_ns', report.NS_AS_MS, targets)
                self.assertEqual(row.cells(results)[5], verdict)

    def test_growth_is_judged_after_the_first_round_trip_and_the_first_shown_apart(self):
        long_trips = next(r for r in report.ROWS if r.figure is report.LONG_TRIPS)
        first = next(r for r in report.ROWS if r.figure is report.FIRST_TRIP)
        for first_kib, growth_kib, verdict in [(368, 0, 'met'), (0, 300, 'MISSED')]:
            with self.subTest(first=first_kib, growth=growth_kib):
                results = self.results({'launcher.trips.trips_hwm_kib': [5000],
                                        'launcher.trips.trips_first_kib': [first_kib],
                                        'launcher.trips.trips_growth_kib': [growth_kib]})
                self.assertEqual(long_trips.cells(results)[5], verdict)
                self.assertIn('+%d KiB' % growth_kib, long_trips.cells(results)[2])
                self.assertEqual(first.cells(results)[2], '%d KiB' % first_kib)
                self.assertEqual(first.cells(results)[4:], ('', ''))

    def test_imports_outside_the_system_dlls_are_named(self):
        row = next(r for r in report.ROWS if r.figure is report.DLLS)
        self.assertEqual(row.cells(self.results({'windows-exe.dlls': ['KERNEL32.dll', 'msvcrt.dll']}))[5], 'met')
        self.assertEqual(row.cells(self.results({'windows-exe.dlls': ['USER32.dll', 'SDL2.dll']}))[5],
                         'MISSED: sdl2.dll')

    def test_a_missing_figure_is_shown_missing_never_met(self):
        # Only the floors ran: every row with a target lacks its own figure.
        results = self.results({'floor-xlib.frame_ns': [4e6], 'sdl-renderer.frame_ns': [120e6],
                                'sdl-renderer.hwm_kib': [100000], 'launcher.click.direct_ns': [2e6],
                                'launcher.trips.trips_growth_kib': [48]})
        for row in report.ROWS:
            cells = row.cells(results)
            with self.subTest(row=cells[:2]):
                if row.targets:
                    self.assertTrue(cells[5].startswith(report.MISSING), cells[5])
                self.assertNotIn('met', cells[5])
        launcher = report.ROWS[0].cells(results)
        self.assertEqual(launcher[2:4], ('missing', 'no runs'))
        self.assertEqual(launcher[4], '≤ 1.15× floor = 4.6 ms')

    def test_link_counts_are_judged_at_25_ms_and_shown_beside_10(self):
        row = next(r for r in report.ROWS if r.file == 'launcher.link25.frame_waits')
        for at_25, at_10, text, verdict in [([3, 3], [3], '3 (at 10 ms: 3)', 'met'),
                                            ([4, 4], [3], '4 (at 10 ms: 3)', 'MISSED'),
                                            ([2], [], '2 (at 10 ms: missing)', 'met')]:
            with self.subTest(at_25=at_25, at_10=at_10):
                results = self.results({'launcher.link25.frame_waits': at_25, 'launcher.link10.frame_waits': at_10})
                self.assertEqual((row.cells(results)[2], row.cells(results)[5]), (text, verdict))

    def test_shared_objects_after_the_trips_against_the_floor_and_what_libxcb_cursor_adds(self):
        row = next(r for r in report.ROWS if r.figure is report.MAPPED_AFTER)
        for mapped, added, target, verdict in [([13], [6], "≤ XCB floor + libxcb-cursor's = 13", 'met'),
                                               ([14], [6], "≤ XCB floor + libxcb-cursor's = 13", 'MISSED'),
                                               ([9], [], "≤ XCB floor + libxcb-cursor's = missing", 'missing')]:
            with self.subTest(mapped=mapped, added=added):
                results = self.results({'launcher.trips.trips_mapped_so': mapped, 'floor-xcb.mapped_so': [7, 7],
                                        'xcb-cursor.added_count': added})
                self.assertEqual(row.cells(results)[4:], (target, verdict))

    def test_instructions_show_the_parts_that_ran_as_shares(self):
        row = next(r for r in report.ROWS if r.file == 'launcher.callgrind.instructions')
        results = self.results({'launcher.callgrind.instructions': [2000000], 'launcher.callgrind.compose': [1000000],
                                'launcher.callgrind.loader': [500000], 'launcher.callgrind.binding': [0]})
        self.assertEqual(row.cells(results)[2:],
                         ('2.000 M (composing 50.0 %, dynamic loader 25.0 %)', '', '< 2.29 M', 'met'))

    def test_docs_block_replaces_only_what_is_between_the_markers(self):
        results = self.results({'launcher.mapped_so': [52, 53, 52]})
        docs = Path(self.folder.name) / 'performance.md'
        docs.write_text('before\n%s\nold table\n%s\nafter\n' % (report.BEGIN, report.END))
        report.write_docs(docs, report.docs_block(results))
        text = docs.read_text()
        self.assertTrue(text.startswith('before\n%s\n```\n' % report.BEGIN), text)
        self.assertTrue(text.endswith('|\n%s\nafter\n' % report.END), text)
        self.assertNotIn('old table', text)
        self.assertIn('| shared objects mapped after the first frame | the launcher (X11) | 52 | 52–53, n=3 | ≤ 14 | MISSED |',
                      text)


if __name__ == '__main__':
    unittest.main()
