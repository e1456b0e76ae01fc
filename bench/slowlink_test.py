#!/usr/bin/env python3
"""Tests of bench/slowlink.c: a stand-in X server and a stand-in client speak the protocol's bytes
through it, and its counts are read at its control socket.

    bench/slowlink_test.py SLOWLINK
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SLOWLINK = None  # the executable, from the command line

SETUP = b'l\0' + struct.pack('<HHHH2x', 11, 0, 0, 0)          # LSB first, X11.0, no authorisation
SETUP_ANSWER = struct.pack('<BxHHH', 1, 11, 0, 2) + bytes(8)   # success, two 4-byte units of data


def request(opcode, units=1):
    """A core request of that many 4-byte units."""
    return struct.pack('<BxH', opcode, units) + bytes(4 * units - 4)


def big_request(opcode, units):
    """A request in BIG-REQUESTS' form: a length of 0, then the length in 32 bits."""
    return struct.pack('<BxHI', opcode, 0, units) + bytes(4 * units - 8)


def reply(seq, extra_units=0):
    return struct.pack('<BxHI', 1, seq, extra_units) + bytes(24 + 4 * extra_units)


def event(code, seq):
    return struct.pack('<BxH', code, seq) + bytes(28)


EXPOSE, BUTTON_PRESS, INTERN_ATOM, PUT_IMAGE, GET_INPUT_FOCUS = 12, 4, 16, 72, 43


class Link:
    """slowlink with a delay, in front of a stand-in server on a socket of this test's."""

    def __init__(self, folder, delay_ms):
        self.server_path = os.path.join(folder, 'server')
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(self.server_path)
        self.listener.listen(1)
        control_path = os.path.join(folder, 'control')
        self.process = subprocess.Popen([SLOWLINK, '-u', self.server_path, '-d', str(delay_ms), '-c', control_path],
                                        stdout=subprocess.PIPE, text=True)
        number = int(self.process.stdout.readline().strip().lstrip(':'))
        self.control = socket.socket(socket.AF_UNIX)
        self.control.connect(control_path)
        self.client = socket.socket(socket.AF_UNIX)
        self.client.connect('\0/tmp/.X11-unix/X%d' % number)
        self.server, _ = self.listener.accept()

    def close(self):
        for s in (self.client, self.server, self.control, self.listener):
            s.close()
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()

    def ask(self, line):
        self.control.sendall(line.encode() + b'\n')
        answer = b''
        while not answer.endswith(b'\n'):
            answer += self.control.recv(512)
        return answer.decode().strip()

    def counts(self):
        """slowlink's totals now, by name."""
        return {k: int(v) for k, v in (pair.split('=') for pair in self.ask('mark test').split())}


def receive(sock, count):
    """Exactly `count` bytes from the socket."""
    data = b''
    while len(data) < count:
        data += sock.recv(count - len(data))
    return data


class SlowLinkTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def link(self, delay_ms=0):
        link = Link(tempfile.mkdtemp(dir=self.folder.name), delay_ms)
        self.addCleanup(link.close)
        return link

    def exchange(self, link, steps):
        """Plays the steps in order, each ('client'|'server', bytes); a side receives all the other
        sent before it speaks. Returns the waits counted."""
        pending = {'client': 0, 'server': 0}  # bytes on their way to that side
        for side, data in steps:
            receive(getattr(link, side), pending[side])
            pending[side] = 0
            getattr(link, side).sendall(data)
            pending['server' if side == 'client' else 'client'] += len(data)
        receive(link.client, pending['client'])
        receive(link.server, pending['server'])
        return link.counts()['waits']

    def test_waits_are_silences_that_an_answer_ended(self):
        cases = [  # name, steps after the set-up's answer reached the client, waits
            ('the set-up is waited for', [('client', request(INTERN_ATOM, 2))], 1),
            ('a reply', [('client', request(INTERN_ATOM, 2)), ('server', reply(1)),
                         ('client', request(GET_INPUT_FOCUS))], 2),
            ('two replies to one batch are one wait',
             [('client', request(INTERN_ATOM, 2) + request(INTERN_ATOM, 2)), ('server', reply(1) + reply(2, 1)),
              ('client', request(GET_INPUT_FOCUS))], 2),
            ('an Expose', [('client', request(8, 2)), ('server', event(EXPOSE, 1)),
                           ('client', big_request(PUT_IMAGE, 300))], 2),
            ("a person's press ends an idle, not a wait",
             [('client', request(8, 2)), ('server', event(EXPOSE, 1) + event(BUTTON_PRESS, 1)),
              ('client', request(GET_INPUT_FOCUS))], 1),
            ('sending on without an answer', [('client', request(8, 2)), ('client', request(8, 2))], 1),
        ]
        for name, steps, waits in cases:
            with self.subTest(name):
                link = self.link()
                self.assertEqual(self.exchange(link, [('client', SETUP), ('server', SETUP_ANSWER)] + steps), waits)

    def test_an_answer_counts_once_it_has_reached_the_client_whole(self):
        link = self.link()
        answer = reply(1, 4)
        self.exchange(link, [('client', SETUP), ('server', SETUP_ANSWER), ('client', request(INTERN_ATOM, 2)),
                             ('server', answer[:20])])
        link.client.sendall(request(GET_INPUT_FOCUS))  # before the rest of the reply came
        receive(link.server, 4)
        self.assertEqual(link.counts()['waits'], 1)
        link.server.sendall(answer[20:])
        receive(link.client, len(answer) - 20)
        link.client.sendall(request(GET_INPUT_FOCUS))
        receive(link.server, 4)
        self.assertEqual(link.counts()['waits'], 2)

    def test_bytes_and_put_images_in_both_request_forms(self):
        link = self.link()
        self.exchange(link, [('client', SETUP), ('server', SETUP_ANSWER),
                             ('client', request(PUT_IMAGE, 100) + big_request(PUT_IMAGE, 70000) + request(8, 2)),
                             ('server', event(EXPOSE, 3))])
        counts = link.counts()
        self.assertEqual((counts['image_bytes'], counts['requests']), (400 + 280000, 3))
        self.assertEqual((counts['up_bytes'], counts['down_bytes']), (12 + 400 + 280000 + 8, 16 + 32))

    def test_each_direction_is_held_for_the_delay(self):
        link = self.link(delay_ms=60)
        self.exchange(link, [('client', SETUP), ('server', SETUP_ANSWER)])
        started = time.monotonic()
        self.exchange(link, [('client', request(INTERN_ATOM, 2)), ('server', reply(1))])
        self.assertGreaterEqual(time.monotonic() - started, 0.12)
        self.assertEqual(link.ask('settle'), 'settled')


if __name__ == '__main__':
    SLOWLINK = sys.argv.pop(1)
    unittest.main()
