"""matice.exe's reads and writes, seen in Wine's relay trace: the ReadFile and WriteFile calls that
the exe itself makes, in order and with their byte counts, held to the rules of its text streams
(buffers of 128 bytes; on a file or pipe output is written when the buffer fills and at the end,
on a character device at the end of every output statement; input is read 128 bytes at a time).

Wine's relay trace lists the calls into KERNEL32 of every process that the run starts, Wine's
services among them, with the address each call returns to. Only the calls of the process that
loaded the exe, returning into the exe's image, are the exe's own.

The program to run comes from the environment:
  MATICE          the command, split on blanks: the Wine loader and the path of matice.exe
  MATICE_REG      the command that runs Wine's registry tool in the same prefix (default: the
                  loader of MATICE, then "reg")
  MATICE_TIMEOUT  seconds that one run may take
  MATICE_EMULATED "1" when Wine itself runs under a user-mode emulator: only the chosen cases run
"""

import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest

# The prompts and the printout as every suite expects them (tests/printout.json).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from expected import CELL_WIDTH, COL_PROMPT, HEADING, LINE_END, ROW_PROMPT  # noqa: E402

COMMAND = shlex.split(os.environ.get("MATICE", "wine matice.exe"))
REG = shlex.split(os.environ.get("MATICE_REG", "")) or COMMAND[:-1] + ["reg"]
TIMEOUT = float(os.environ.get("MATICE_TIMEOUT", "60"))
EMULATED = os.environ.get("MATICE_EMULATED", "0") == "1"

# The relay trace is kept to the calls looked at; the value is removed after the tests.
DEBUG_KEY = r"HKCU\Software\Wine\Debug"
TRACED = ["ReadFile", "WriteFile", "GetStdHandle", "GetFileType"]
STD_INPUT, STD_OUTPUT = 0xFFFFFFF6, 0xFFFFFFF5  # -10 and -11 as a DWORD

BUFFER = 128
READ = "read"  # a step of a run: the input buffer is refilled


def image_size(exe):
    """SizeOfImage of a PE file, at the same place in the optional header of PE32 and PE32+."""
    with open(exe, "rb") as f:
        data = f.read(4096)
    optional = struct.unpack_from("<I", data, 60)[0] + 24
    return struct.unpack_from("<I", data, optional + 56)[0]


def own_calls(trace, exe):
    """The exe's own traced calls as (name, [arguments as numbers], return value or None)."""
    name = re.escape(os.path.basename(exe))
    loaded = re.search(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"[^"]*\\%s" at '
                       r"([0-9A-Fa-f]+): native" % name, trace, re.M | re.I)
    if not loaded:
        raise AssertionError("no process loaded %s; the trace begins: %r" % (exe, trace[:2000]))
    pid, base = loaded.group(1), int(loaded.group(2), 16)
    end = base + image_size(exe)
    calls = []
    line = re.compile(r"^%s:[0-9a-f]+:(Call|Ret) +KERNEL32\.(%s)\(([0-9a-f,]*)\)"
                      r"(?: retval=([0-9a-f]+))? ret=([0-9a-f]+)$" % (pid, "|".join(TRACED)), re.M)
    for kind, function, args, retval, ret in line.findall(trace):
        if not base <= int(ret, 16) < end:
            continue
        if kind == "Call":
            calls.append([function, [int(a, 16) for a in args.split(",") if a], None])
        elif calls and calls[-1][0] == function:  # one thread: a return follows its call
            calls[-1][2] = int(retval, 16)
    return calls


def footprint(steps, char_device):
    """The ReadFile and WriteFile calls, as (name, bytes), of a run's steps in order: READ, or an
    output statement given by its length in bytes."""
    calls, held = [], 0
    for step in steps:
        if step == READ:
            calls.append(("ReadFile", BUFFER))
            continue
        held += step
        while held >= BUFFER:
            calls.append(("WriteFile", BUFFER))
            held -= BUFFER
        if char_device and held:
            calls.append(("WriteFile", held))
            held = 0
    if held:
        calls.append(("WriteFile", held))
    return calls


def dialogue(rows, cols, reads=1):
    """The steps of a run whose answers come in reads refills before the column prompt."""
    return ([len(ROW_PROMPT)] + [READ] * reads + [len(COL_PROMPT), len(HEADING)] +
            ([CELL_WIDTH] * cols + [len(LINE_END)]) * rows)


# name, input, where input comes from and output goes (a file, a pipe or the character device
# /dev/null, whose GetFileType is FILE_TYPE_CHAR), the steps, and whether it runs emulated.
CASES = [
    ("3x4 into a file", b"3\n4\n\n", "file", "file", dialogue(3, 4), False),
    ("3x4 through pipes", b"3\n4\n\n", "pipe", "pipe", dialogue(3, 4), False),
    ("3x4 to a character device", b"3\n4\n\n", "file", "char", dialogue(3, 4), True),
    ("99x99 into a file", b"99\n99\n\n", "file", "file", dialogue(99, 99), True),
    # 300 blanks before the first answer: three reads of 128 bytes, and reading writes nothing.
    ("answer after 300 blanks into a file", b" " * 300 + b"3\n4\n\n", "file", "file",
     dialogue(3, 4, reads=3), False),
    ("answer after 300 blanks to a character device", b" " * 300 + b"3\n4\n\n", "file", "char",
     dialogue(3, 4, reads=3), False),
]


class RelayTraced:
    """For the test classes whose runs are traced: while their tests run, the relay trace is kept
    to the calls looked at."""

    @classmethod
    def setUpClass(cls):
        cls.reg(["add", DEBUG_KEY, "/v", "RelayInclude", "/d",
                 ";".join("KERNEL32." + f for f in TRACED), "/f"])

    @classmethod
    def tearDownClass(cls):
        cls.reg(["delete", DEBUG_KEY, "/v", "RelayInclude", "/f"])

    @staticmethod
    def reg(args):
        # No pipe to read to its end: a Wine server that the tool starts keeps its descriptors
        # for as long as the server stays.
        env = dict(os.environ, WINEDEBUG="-all")
        subprocess.run(REG + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True, timeout=TIMEOUT)


class ReadsAndWrites(RelayTraced, unittest.TestCase):
    def traced_run(self, data, stdin, stdout):
        """Runs the exe under the relay trace; gives its own calls and the bytes it wrote."""
        env = dict(os.environ, WINEDEBUG="+pid,+loaddll,trace+relay")
        with tempfile.TemporaryDirectory() as d:
            paths = {name: os.path.join(d, name) for name in ("in", "out", "trace")}
            with open(paths["in"], "wb") as f:
                f.write(data)
            with open(paths["in"], "rb") as i, open(paths["out"], "wb") as o, \
                    open(os.devnull, "wb") as null, open(paths["trace"], "wb") as t:
                given = {"input": data} if stdin == "pipe" else {"stdin": i}
                run = subprocess.run(
                    COMMAND, env=env, stderr=t, timeout=TIMEOUT, **given,
                    stdout={"file": o, "pipe": subprocess.PIPE, "char": null}[stdout])
            self.assertEqual(run.returncode, 0)
            with open(paths["out"], "rb") as o:
                written = run.stdout if stdout == "pipe" else o.read()
            with open(paths["trace"], errors="replace") as t:
                return own_calls(t.read(), COMMAND[-1]), written

    def test_reads_and_writes_follow_the_buffering(self):
        for name, data, stdin, stdout, steps, chosen in CASES:
            with self.subTest(name):
                if EMULATED and not chosen:
                    self.skipTest("emulated: the chosen cases only")
                calls, written = self.traced_run(data, stdin, stdout)
                handles = {args[0]: handle for f, args, handle in calls if f == "GetStdHandle"}
                types = [args for f, args, _ in calls if f == "GetFileType"]
                io = [(f, args[2]) for f, args, _ in calls if f in ("ReadFile", "WriteFile")]
                self.assertEqual(io, footprint(steps, stdout == "char"))
                # Each reads its own standard handle, and writes its own standard output.
                for f, args, _ in calls:
                    if f in ("ReadFile", "WriteFile"):
                        which = STD_INPUT if f == "ReadFile" else STD_OUTPUT
                        self.assertEqual(args[0], handles.get(which), (f, args))
                self.assertEqual(types, [[handles.get(STD_OUTPUT)]],
                                 "the type of standard output is asked once")
                if stdout != "char":
                    self.assertEqual(len(written), sum(n for f, n in io if f == "WriteFile"))


class Footprint(unittest.TestCase):
    """The model of the calls above, on runs whose calls are worked out here from the printout's
    size: 99x99 into a file in full blocks and the rest, 3x4 to a device one write a statement."""

    def test_largest_run_into_a_file_and_a_small_one_to_a_device(self):
        whole = len(ROW_PROMPT + COL_PROMPT + HEADING) + 99 * (99 * CELL_WIDTH + len(LINE_END))
        self.assertEqual(footprint(dialogue(99, 99), False),
                         [("ReadFile", 128)] + [("WriteFile", 128)] * (whole // 128) +
                         [("WriteFile", whole % 128)])
        self.assertEqual(footprint(dialogue(3, 4), True),
                         [("WriteFile", len(ROW_PROMPT)), ("ReadFile", 128),
                          ("WriteFile", len(COL_PROMPT)), ("WriteFile", len(HEADING))] +
                         ([("WriteFile", CELL_WIDTH)] * 4 + [("WriteFile", len(LINE_END))]) * 3)


if __name__ == "__main__":
    unittest.main()
