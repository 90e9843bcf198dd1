"""The npm package run by Node for Windows (node.exe) at Wine's console, as its user on Windows sees
it: the same console tests as matice.exe's (test_wine_console.py), in a terminal multiplexer
(tmux), with the prompt on the screen before any input, the dialogue, and exit status 0.

That node.exe waits for a line is seen in Wine's relay trace: its ReadFile call on the standard
input handle has been made and has not returned. Node's C library, not node.exe itself, asks for
the standard handles, so the handle is taken from any GetStdHandle call of node.exe's process.

The program to run comes from the environment:
  MATICE          the command, split on blanks: the Wine loader, node.exe and the runner matice.js
  MATICE_REG      the command that runs Wine's registry tool in the same prefix
  MATICE_TIMEOUT  seconds that one screen may take to appear
"""

import os
import re
import shlex
import struct
import subprocess
import tempfile
import time
import unittest

import test_wine_console as console
from test_wine_trace import own_calls

NODE = console.COMMAND[-2]


def std_input_handles(trace, exe):
    """The handles that GetStdHandle gave for standard input in the process that loaded exe."""
    name = re.escape(os.path.basename(exe))
    loaded = re.search(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"[^"]*\\%s" at ' % name,
                       trace, re.M | re.I)
    if not loaded:
        return set()
    pid = loaded.group(1)
    calls = re.findall(r"^%s:([0-9a-f]+):Call +KERNEL32\.GetStdHandle\(fffffff6\) [^\n]*\n"
                       r"%s:\1:Ret +KERNEL32\.GetStdHandle\(\) retval=([0-9a-f]+)" % (pid, pid),
                       trace, re.M)
    return {int(handle, 16) for _, handle in calls}


def waiting_read(trace, exe):
    """The number of exe's ReadFile calls on standard input when the last of its traced calls is
    one of them that has not returned; None otherwise."""
    trace = trace[:trace.rfind("\n") + 1]  # whole lines only: the trace may be being written
    try:
        calls = own_calls(trace, exe)
    except AssertionError:  # node.exe is not loaded yet
        return None
    handles = std_input_handles(trace, exe)
    if not calls or not handles:
        return None
    function, args, returned = calls[-1]
    if function != "ReadFile" or args[0] not in handles or returned is not None:
        return None
    return sum(1 for f, a, _ in calls if f == "ReadFile" and a[0] in handles)


@unittest.skipUnless(NODE.lower().endswith("node.exe"), "MATICE names no node.exe")
class NodeAtTheConsole(console.AtTheConsole):
    def wait_until_reading(self, reads):
        """As for matice.exe, with node.exe's reads of its standard input."""
        deadline = time.monotonic() + console.TIMEOUT
        while True:
            self.assertFalse(self.ended(), "the program ended instead of waiting for a line")
            try:
                with open(self.trace, errors="replace") as f:
                    waiting = waiting_read(f.read(), NODE)
            except FileNotFoundError:  # the shell has not started the program yet
                waiting = None
            if waiting == reads:
                return
            self.assertLess(time.monotonic(), deadline, "no read %d waits; the "
                            "program's reads so far: %s" % (reads, waiting))
            time.sleep(0.1)


@unittest.skipUnless(NODE.lower().endswith("node.exe"), "MATICE names no node.exe")
class ClosedUnderWine(unittest.TestCase):
    """A standard descriptor closed when Wine starts: under Wine, Node for Windows puts no NUL in
    its place, and the module reports what Node's file calls give there: standard input reads
    as a directory does (error 31, after the row prompt twice), and standard output is no
    descriptor (error 6)."""

    CASES = [  # the redirection, the exit status, the output, the report's message
        ("<&-", 1, console.expected.ROW_PROMPT * 2, "I/O error 31."),
        (">&-", 1, b"", "I/O error 6."),
    ]

    def test_each_closed_descriptor(self):
        for redirection, code, out, message in self.CASES:
            with self.subTest(redirection):
                r = subprocess.run(["sh", "-c", "%s %s" % (shlex.join(console.COMMAND),
                                                           redirection)],
                                   input=b"3\n4\n\n", capture_output=True,
                                   timeout=console.TIMEOUT)
                self.assertEqual((r.returncode, r.stdout), (code, out))
                self.assertRegex(r.stderr, rb"^Exception EInOutError in module matice at "
                                 rb"[0-9A-F]{8}\.\r\n%s\r\n\r\n$" % re.escape(message.encode()))


class ReadingTheTrace(unittest.TestCase):
    """The reading of a waiting read above, given a trace as Wine wrote it for node.exe."""

    LOADED = ('0100:0104:trace:loaddll:build_module Loaded L"Z:\\\\n\\\\node.exe" at '
              '0000000140000000: native\n')
    HANDLES = ("0100:0104:Call KERNEL32.GetStdHandle(fffffff6) ret=228299b03\n"
               "0100:0104:Ret  KERNEL32.GetStdHandle() retval=00000008 ret=228299b03\n")
    READ = "0100:0104:Call KERNEL32.ReadFile(%s,7f5e2da50390,00000080,0081de10,00000000) ret=%s\n"
    RETURNED = "0100:0104:Ret  KERNEL32.ReadFile() retval=00000001 ret=14048db83\n"

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.exe = os.path.join(self.dir.name, "node.exe")
        header = bytearray(4096)
        struct.pack_into("<I", header, 60, 0x80)
        struct.pack_into("<I", header, 0x80 + 24 + 56, 0x2000000)
        with open(self.exe, "wb") as f:
            f.write(header)

    def tearDown(self):
        self.dir.cleanup()

    def test_only_a_read_of_standard_input_not_returned_waits(self):
        read = self.READ % ("00000008", "14048db83")
        cases = [  # the trace after the start, how many reads when one waits
            (self.HANDLES + read, 1),
            (self.HANDLES + read + self.RETURNED, None),
            (self.HANDLES + read + self.RETURNED + read, 2),
            (self.HANDLES + self.READ % ("0000000c", "14048db83"), None),  # another handle
            (self.HANDLES + self.READ % ("00000008", "7b012345"), None),  # not node.exe's call
            (read, None),  # no standard input handle asked for
            (self.HANDLES.replace("0100:", "0200:") + read, None),  # another process's handle
        ]
        for after, reads in cases:
            with self.subTest(after):
                self.assertEqual(waiting_read(self.LOADED + after, self.exe), reads)


if __name__ == "__main__":
    unittest.main()
