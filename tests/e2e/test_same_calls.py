"""The module under Node makes the Linux build's reads and writes: the same calls on the standard
descriptors, with the same sizes and results, in the same order, as strace sees them.

  MATICE        the module's command, as for test_end_to_end.py (for example "node npm/matice.js")
  MATICE_LINUX  the Linux build of the same source (build/matice of the default build)
  MATICE_LINE_WRITER
                "1" for a runtime whose writes to standard output go through a line writer of its
                own (Deno's): each write that holds a line end before its last byte reaches the
                system as two, the bytes through the last line end and then the rest, and two such
                writes are taken for the one that the Linux build makes

Only the data calls on descriptors 0 to 2 are compared: read, write and their vector and
positioned forms. Node looks at the standard descriptors with fstat, statx, fcntl and ioctl (at
its start, to open /dev/null in place of a closed one; when the module asks a descriptor's type;
at its end, to put a terminal back as it found it), and reads and writes descriptors of its own
(its files, its threads' wake-ups); none of that moves the program's data. Each thread is traced into a file of its own, so that no call is
split by another thread's; all of the data calls are made by one thread.
"""

import glob
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import tty
import unittest

from test_end_to_end import COMMAND, TIMEOUT, clean_env

LINUX = os.environ.get("MATICE_LINUX", "")
LINE_WRITER = os.environ.get("MATICE_LINE_WRITER", "0") == "1"
STRACE = shutil.which("strace")
DATA_CALLS = "read,write,readv,writev,pread64,pwrite64,preadv,pwritev,preadv2,pwritev2"
# strace -s 0 prints no data: read(0, ""..., 128) = 7, writev(1, [{iov_base=""..., iov_len=5}],
# 1) = 5, write(1, ""..., 5) = -1 EBADF (Bad file descriptor).
CALL = re.compile(r"^(\w+)\(([012]), (.*)\)\s+= (-?\d+(?: \w+)?)", re.M)


def data_calls(trace_prefix):
    """(call, descriptor, sizes asked, result) of each data call on descriptors 0 to 2."""
    per_thread = []
    for path in sorted(glob.glob(trace_prefix + ".*")):
        with open(path) as f:
            calls = [(name, int(fd), ",".join(re.findall(r"(?:^|[ =])(\d+)(?=[,}\]]|$)", args)),
                      result)
                     for name, fd, args, result in CALL.findall(f.read())]
        if calls:
            per_thread.append(calls)
    if len(per_thread) > 1:
        raise AssertionError("data calls on the standard descriptors from %d threads"
                             % len(per_thread))
    return per_thread[0] if per_thread else []


def joined(module, linux):
    """The module's calls with each two successive whole writes to standard output that make up
    the Linux build's next one taken as that one; and how many were joined so."""
    calls, splits, i = [], 0, 0
    for call in linux:
        if i + 1 < len(module) and module[i] != call and call[:2] == ("write", 1):
            first, second = module[i], module[i + 1]
            if (first[:2] == second[:2] == call[:2] and first[2] == first[3]
                    and second[2] == second[3]
                    and int(first[2]) + int(second[2]) == int(call[2])):
                calls.append(call)
                splits += 1
                i += 2
                continue
        if i < len(module):
            calls.append(module[i])
            i += 1
    return calls + module[i:], splits


def traced(command, folder, name):
    """strace's command line that traces command, each thread into folder/name.PID."""
    return [STRACE, "-f", "-ff", "-qq", "-s", "0", "-e", "signal=none", "-e",
            "trace=" + DATA_CALLS, "-o", os.path.join(folder, name)] + command


def through_pipes(command, folder):
    read_end, write_end = os.pipe()
    os.write(write_end, b"3\n4\n\n")  # all of it waits in the pipe before the program starts
    os.close(write_end)
    try:
        r = subprocess.run(command, stdin=read_end, capture_output=True, timeout=TIMEOUT,
                           env=clean_env())
    finally:
        os.close(read_end)
    return r.returncode


def into_a_file(command, folder):
    with open(os.path.join(folder, "in"), "wb") as f:
        f.write(b"99\n99\n\n")
    with open(os.path.join(folder, "in"), "rb") as i, \
            open(os.path.join(folder, "out"), "wb") as o:
        return subprocess.run(command, stdin=i, stdout=o, stderr=subprocess.PIPE,
                              timeout=TIMEOUT, env=clean_env()).returncode


def into_dev_null(command, folder):
    read_end, write_end = os.pipe()
    os.write(write_end, b"3\n4\n\n")
    os.close(write_end)
    try:
        with open(os.devnull, "wb") as null:  # for writing only, as a shell's > opens it
            return subprocess.run(command, stdin=read_end, stdout=null, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT, env=clean_env()).returncode
    finally:
        os.close(read_end)


def at_a_terminal(command, folder):
    """The dialogue at a pseudo-terminal in raw mode: each answer is typed once its prompt has
    arrived, so that every read takes one line, and the last line once the matrix has."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    proc = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                            env=clean_env(), start_new_session=True)
    os.close(slave)
    seen = b""

    def wait_for(done):
        nonlocal seen
        while not done(seen):
            if not select.select([master], [], [], TIMEOUT)[0]:
                raise AssertionError("gave up waiting; saw %r" % seen[-200:])
            seen += os.read(master, 4096)

    try:
        row, col = b"Zadej pocet radek: ", b"Zadej pocet sloupcu: "
        for shown, answer in ((row, b"x\n"), (row * 2, b"2\n"), (row * 2 + col, b"3\n")):
            wait_for(lambda s, shown=shown: s == shown)
            os.write(master, answer)
        wait_for(lambda s: s.count(b"\r\n") == 3)  # the heading and two rows
        os.write(master, b"anything\n")
        return proc.wait(timeout=TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stderr.close()
        os.close(master)


CASES = [  # the case's name, how it is run
    ("3x4 through pipes", through_pipes),
    ("99x99 into a file", into_a_file),
    ("3x4 into /dev/null", into_dev_null),
    ("2x3 at a terminal", at_a_terminal),
]


@unittest.skipUnless(STRACE, "strace is not installed")
class SameCalls(unittest.TestCase):
    def test_reads_and_writes_equal_those_of_the_linux_build(self):
        self.assertTrue(os.access(LINUX, os.X_OK), "MATICE_LINUX names no program: %r" % LINUX)
        for name, run in CASES:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as folder:
                self.assertEqual(run(traced([LINUX], folder, "linux"), folder), 0)
                self.assertEqual(run(traced(COMMAND, folder, "module"), folder), 0)
                linux = data_calls(os.path.join(folder, "linux"))
                module = data_calls(os.path.join(folder, "module"))
                if LINE_WRITER:
                    module, splits = joined(module, linux)
                    print("%-20s %3d writes split at a line end" % (name, splits),
                          file=sys.stderr)
                print("%-20s %3d calls on Linux, %3d in the module: %s"
                      % (name, len(linux), len(module), "equal" if linux == module else "differ"),
                      file=sys.stderr)
                self.assertTrue(linux, "strace saw no reads or writes")
                self.assertEqual(module, linux)


if __name__ == "__main__":
    unittest.main()
