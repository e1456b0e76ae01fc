"""What every part of the end-to-end harness uses: the source tree, the failing check, the wait
that says what it waited for, and output shared by the builds' threads."""

import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


class Fail(Exception):
    """A check that did not hold: what was expected and what was seen."""


class BuildBroken(Fail):
    """The build under test can't be used at all (its install failed): none of its scenarios can
    run."""


def check(condition, message):
    if not condition:
        raise Fail(message)


STOP = threading.Event()  # set when the harness is told to end
OUTPUT = threading.Lock()


def say(line, to=sys.stdout):
    with OUTPUT:
        print(line, file=to, flush=True)


def wait_until(what, read, ok=bool, timeout=10.0, interval=0.02):
    """Calls read() until ok(value) holds and returns that value; after `timeout` seconds fails,
    saying what was expected and the last value read."""
    deadline = time.monotonic() + timeout
    while True:
        if STOP.is_set():
            raise Fail("the harness was told to end")
        value = read()
        if ok(value):
            return value
        if time.monotonic() > deadline:
            seen = "none" if value is None or value == [] or value == "" else value
            raise Fail(f"expected {what}, saw {seen} (waited {timeout:g} s)")
        time.sleep(interval)
