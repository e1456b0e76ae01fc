#!/usr/bin/env python3
"""Reads a callgrind output file and prints, as key=value lines, the instructions of the run and of
its big parts:

    bench/instructions.py CALLGRIND.OUT [TOP.txt]

    instructions    all instructions the program executed (callgrind's summary)
    compose         in picture::composeInto and what it calls (the launcher's composing)
    loader          in the dynamic loader's own code (ld-linux*.so), lazy binding included
    binding         of that, lazy binding: _dl_runtime_resolve* and what it calls
    connection      in XOpenDisplay, or where there is none xcb_connect, and what it calls
    memset          in the C library's memset (a buffer's zero-fill)

With TOP.txt, the 12 functions that executed most themselves go there, one a line: instructions,
share, object, function. bench.sh runs it on the callgrind files of the -Z runs.
"""
import re
import sys
from collections import defaultdict

COST = re.compile(r'^[0-9+*-]')
NAMED = re.compile(r'^\((\d+)\)(?: (.*))?$')


class Profile:
    """Each function's own instructions and its calls' inclusive ones, by (object, name)."""

    def __init__(self, lines):
        self.summary = 0
        self.own = defaultdict(int)      # (object, function) -> instructions in its own code
        self.called = defaultdict(int)   # (object, function) -> instructions of the calls it made
        names = {'ob': {}, 'fn': {}}
        current = {'ob': '', 'fn': ''}
        callee_object = None
        in_call = False
        for line in lines:
            line = line.rstrip('\n')
            if line.startswith('summary:') or line.startswith('totals:'):
                self.summary = max(self.summary, int(line.split(':', 1)[1].split()[0]))
                continue
            key, _, value = line.partition('=')
            if key in ('ob', 'fn', 'cob', 'cfn'):
                kind = key[-2:]
                match = NAMED.match(value)
                if match:
                    number, name = match.groups()
                    if name is not None:
                        names[kind][number] = name
                    value = names[kind].get(number, number)
                if key == 'ob':
                    current['ob'] = value
                elif key == 'fn':
                    current['fn'] = value
                    callee_object = None
                elif key == 'cob':
                    callee_object = value
                continue
            if key == 'calls':
                in_call = True
                continue
            if COST.match(line):
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                place = (current['ob'], current['fn'])
                if in_call:
                    self.called[place] += cost
                    in_call = False
                else:
                    self.own[place] += cost

    def inclusive(self, test):
        """Instructions of the functions whose name passes the test, with what they called."""
        return sum(self.own[p] + self.called[p] for p in set(self.own) | set(self.called) if test(p[1]))

    def own_in(self, test):
        """Instructions in the own code of the objects whose path passes the test."""
        return sum(cost for (obj, _), cost in self.own.items() if test(obj))


def parts(profile):
    """The figures this script prints, by key."""
    def named(*names):
        return lambda fn: any(fn == n or fn.startswith(n + '(') for n in names)
    connection = profile.inclusive(named('XOpenDisplay')) or profile.inclusive(named('xcb_connect'))
    return {
        'instructions': profile.summary or sum(profile.own.values()),
        'compose': profile.inclusive(lambda fn: 'picture::composeInto(' in fn),
        'loader': profile.own_in(lambda obj: '/ld-linux' in obj),
        'binding': profile.inclusive(lambda fn: fn.startswith('_dl_runtime_resolve')),
        'connection': connection,
        'memset': sum(cost for (obj, fn), cost in profile.own.items() if 'libc.so' in obj and 'memset' in fn),
    }


def top(profile, count=12):
    """The functions that executed most in their own code: (instructions, object, function)."""
    ranked = sorted(((cost, obj, fn) for (obj, fn), cost in profile.own.items()), reverse=True)
    return ranked[:count]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.split('\n\n')[1])
    with open(sys.argv[1]) as f:
        profile = Profile(f)
    figures = parts(profile)
    for key, value in figures.items():
        print('%s=%d' % (key, value))
    if len(sys.argv) == 3:
        with open(sys.argv[2], 'w') as out:
            for cost, obj, fn in top(profile):
                out.write('%d %.1f%% %s %s\n' % (cost, 100.0 * cost / max(figures['instructions'], 1),
                                                  obj.rsplit('/', 1)[-1], fn))


if __name__ == '__main__':
    main()
