"""The module under Node makes the Linux build's reads and writes: the same calls on the standard
descriptors, with the same sizes and results, in the same order, as strace sees them.

  MATICE        the module's command, as for test_end_to_end.py (for example "node npm/matice.js")
  MATICE_LINUX  the Linux build of the same source (build/matice of the default build)
  MATICE_WRITES_REST
                "1" for a runtime whose file call writes the rest of a write that the system took
                only part of itself (Node's): where the rest fails, the module asks for it again,
                so the failed write comes twice in a row, and the two are taken for the one
  MATICE_LINE_WRITER
                "1" for a runtime whose writes to standard output go through a line writer of its
                own (Deno's): each write that holds a line end before its last byte reaches the
                system as two, the bytes through the last line end and then the rest, and two such
                writes are taken for the one that the Linux build makes. Once a write to standard
                output has failed, that writer keeps its bytes and makes it again with the next and
                as the runtime ends: after the first failed write, each of its writes to standard
                output must fail as that one did, and those to standard error be the Linux
                build's. It takes a write refused as not open for writing (EBADF) for done, so
                the runner refuses it without a call, where the Linux build's call fails.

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
import resource
import select
import shutil
import subprocess
import sys
import tempfile
import tty
import unittest

from expected import COL_PROMPT, ROW_PROMPT
from test_end_to_end import COMMAND, TIMEOUT, clean_env

LINUX = os.environ.get("MATICE_LINUX", "")
LINE_WRITER = os.environ.get("MATICE_LINE_WRITER", "0") == "1"
WRITES_REST = os.environ.get("MATICE_WRITES_REST", "0") == "1"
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
        row, col = ROW_PROMPT, COL_PROMPT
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


def into_a_read_only_output(command, folder):
    with open(os.devnull, "rb") as read_only:
        return subprocess.run(command, input=b"3\n4\n\n", stdout=read_only,
                              stderr=subprocess.PIPE, timeout=TIMEOUT,
                              env=clean_env()).returncode


def into_dev_full(command, folder):
    with open("/dev/full", "wb") as full:
        return subprocess.run(command, input=b"3\n4\n\n", stdout=full, stderr=subprocess.PIPE,
                              timeout=TIMEOUT, env=clean_env()).returncode


def over_a_file_size_limit(command, folder):
    """99x99 at the end of a file that the limit leaves 10000 bytes to (a runtime writes files
    of its own, Deno its caches, which a smaller limit would stop)."""
    limit = 8 << 20
    path = os.path.join(folder, "limited")
    with open(path, "wb") as f:
        f.truncate(limit - 10000)
    with open(path, "ab") as out:
        return subprocess.run(
            command, input=b"99\n99\n\n", stdout=out, stderr=subprocess.PIPE, timeout=TIMEOUT,
            env=clean_env(),
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        ).returncode


CASES = [  # the case's name, how it is run, the exit status
    ("3x4 through pipes", through_pipes, 0),
    ("99x99 into a file", into_a_file, 0),
    ("3x4 into /dev/null", into_dev_null, 0),
    ("2x3 at a terminal", at_a_terminal, 0),
    ("3x4 into a read-only output", into_a_read_only_output, 1),
    ("3x4 into /dev/full", into_dev_full, 1),
    ("99x99 over a file-size limit", over_a_file_size_limit, 1),
]


def after_failure(module, linux):
    """For a line writer: the module's calls up to its first failed write to standard output,
    and the Linux build's so far, each then followed by its writes to standard error; and the
    results of the module's later writes to standard output. A refused write (EBADF) of the
    Linux build's is left out, as the runner refuses it without a call."""
    linux = [c for c in linux if not (c[:2] == ("write", 1) and c[3].endswith("EBADF"))]

    def split(calls):
        failed = next((i for i, c in enumerate(calls)
                       if c[:2] == ("write", 1) and c[3].startswith("-1")), len(calls))
        return calls[:failed + 1] + [c for c in calls[failed + 1:] if c[1] != 1], \
            [c[3] for c in calls[failed + 1:] if c[1] == 1]

    return split(module)[0], split(linux)[0], set(split(module)[1])


@unittest.skipUnless(STRACE, "strace is not installed")
class SameCalls(unittest.TestCase):
    def test_reads_and_writes_equal_those_of_the_linux_build(self):
        self.assertTrue(os.access(LINUX, os.X_OK), "MATICE_LINUX names no program: %r" % LINUX)
        for name, run, status in CASES:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as folder:
                self.assertEqual(run(traced([LINUX], folder, "linux"), folder), status)
                self.assertEqual(run(traced(COMMAND, folder, "module"), folder), status)
                linux = data_calls(os.path.join(folder, "linux"))
                module = data_calls(os.path.join(folder, "module"))
                if WRITES_REST:
                    module = [c for i, c in enumerate(module) if not (
                        i > 0 and c == module[i - 1] and c[0] == "write" and c[3].startswith("-1"))]
                if LINE_WRITER:
                    module, splits = joined(module, linux)
                    module, linux, later = after_failure(module, linux)
                    print("%-28s %3d writes split at a line end, later writes to standard "
                          "output: %s" % (name, splits, sorted(later)), file=sys.stderr)
                    failure = next((c[3] for c in module
                                    if c[:2] == ("write", 1) and c[3].startswith("-1")), None)
                    self.assertLessEqual(later, {failure} if failure else set())
                print("%-28s %3d calls on Linux, %3d in the module: %s"
                      % (name, len(linux), len(module), "equal" if linux == module else "differ"),
                      file=sys.stderr)
                self.assertTrue(linux, "strace saw no reads or writes")
                self.assertEqual(module, linux)


if __name__ == "__main__":
    unittest.main()
