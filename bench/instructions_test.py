#!/usr/bin/env python3
"""Tests of bench/instructions.py on a callgrind file written here."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import instructions  # noqa: E402

# A run in callgrind's format with its names compressed: main calls the loader's lazy binding,
# XOpenDisplay (which calls memset) and composeInto; the loader's start runs on its own.
PROFILE = """\
# callgrind format
version: 1
positions: line
events: Ir
summary: 860

ob=(1) /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
fl=(1) ???
fn=(1) _dl_start
0 300

fn=(2) _dl_runtime_resolve_xsavec
0 20
cfn=(3) _dl_fixup
calls=1 0
0 30

fn=(3)
0 30

ob=(2) /usr/lib/x86_64-linux-gnu/libc.so.6
fn=(4) __memset_avx2_unaligned_erms
0 90

ob=(3) /usr/lib/x86_64-linux-gnu/libX11.so.6.4.0
fn=(5) XOpenDisplay
0 60
cob=(2)
cfn=(4)
calls=1 0
0 40

ob=(4) /opt/kestal-launcher
fn=(6) main
0 10
cob=(1)
cfn=(2)
calls=1 0
0 50
cob=(3)
cfn=(5)
calls=1 0
0 100
cfn=(7) picture::composeInto(picture::Frame const&, picture::PixelRect const&, unsigned int*, long)
calls=2 0
0 400

fn=(7)
0 350
cob=(2)
cfn=(4)
calls=1 0
0 50
"""


class InstructionsTest(unittest.TestCase):
    def test_parts_follow_calls_through_compressed_names(self):
        profile = instructions.Profile(PROFILE.splitlines(True))
        self.assertEqual(instructions.parts(profile), {
            'instructions': 860,
            'compose': 400,              # its own 350 and the memset it called
            'loader': 300 + 20 + 30,     # the loader's own code, lazy binding included
            'binding': 50,
            'connection': 100,
            'memset': 90,                # memset's own code, from wherever it was called
        })

    def test_top_lists_own_code_first(self):
        profile = instructions.Profile(PROFILE.splitlines(True))
        self.assertEqual([fn for _, _, fn in instructions.top(profile, 2)],
                         ['picture::composeInto(picture::Frame const&, picture::PixelRect const&, unsigned int*, long)',
                          '_dl_start'])


if __name__ == '__main__':
    unittest.main()
