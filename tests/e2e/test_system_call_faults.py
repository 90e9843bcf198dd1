"""The built program with its system calls made to misbehave: strace makes reads and writes fail
or return early, and the kernel itself takes part of a write or stops a file at its size limit.

Runs the same program as test_end_to_end.py (MATICE). MATICE_FAULTS "0" skips the checks that
count system calls under strace, for a build whose runtime makes calls of its own (sanitizers).
MATICE_EMULATED "1" tells that the command runs the program under qemu-user: strace then sees the
emulator's system calls, which pass the program's reads, writes and waits on to the kernel one
for one, but answer some others in the emulator itself."""

import os
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from expected import COL_PROMPT, ROW_PROMPT, assert_same
from test_end_to_end import (COMMAND, HEADING, TIMEOUT, check_printout, clean_env, masked,
                             report)

FAULTS = os.environ.get("MATICE_FAULTS", "1") != "0"
EMULATED = os.environ.get("MATICE_EMULATED", "0") != "0"
STRACE = shutil.which("strace")
# A run that hangs is a finding; it need not be waited for as long as a slow machine may need.
HANG = min(TIMEOUT, 20)

# A run with a few prompts: 12 rows, then a rejected answer that takes more than one read, then
# 34 columns, so that a printout into a file or pipe takes about ten writes.
INPUT = b"12\nno" + b"." * 300 + b"\n34\n\n"
PROMPTS = ROW_PROMPT + COL_PROMPT * 2
ROWS, COLS = 12, 34

LARGEST_INPUT = b"99\n99\n\n"

# errno as the program reports it, and the message of that code.
ERROR_CODES = [
    ("EACCES", 5), ("EPERM", 5), ("EBADF", 6), ("EINVAL", 87), ("ENOSPC", 112), ("EFBIG", 223),
    ("EPIPE", 232), ("EROFS", 19), ("EIO", 1117), ("EDQUOT", 1295), ("ECONNRESET", 31),
]


def message(code):
    return "File access denied." if code == 5 else "I/O error %d." % code


def check_typical_run(test, code, out, err):
    """The run of INPUT ended well: whatever its matrix, the whole dialogue and printout."""
    test.assertEqual((code, err), (0, b""), out[-200:])
    test.assertTrue(out.startswith(PROMPTS), out[:100])
    check_printout(test, out[len(PROMPTS):], ROWS, COLS)


def loader_calls(call, cache={}):
    """How many calls of this kind a run makes before the program's first one on a standard
    handle: those of the dynamic loader, or of an emulator that runs the program, none for a
    program linked statically and run natively."""
    if call not in cache:
        with tempfile.TemporaryDirectory() as d:
            trace = os.path.join(d, "trace")
            subprocess.run([STRACE, "-qq", "-o", trace, "-e", "trace=" + call] + COMMAND,
                           input=INPUT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=HANG, env=clean_env())
            with open(trace) as f:
                calls = re.findall(r"^%s\((\d+)," % call, f.read(), re.M)
        cache[call] = next((i for i, fd in enumerate(calls) if fd in ("0", "1", "2")), 0)
    return cache[call]


def inject(call, fault, when=""):
    """strace's option that makes the program's calls of one kind misbehave: each of them, or
    those that when names ("2", "1..3"), counted from the program's first. strace counts the
    calls of the whole process, so the loader's calls before the program's are passed over."""
    skip = loader_calls(call)
    if not when:
        when = "%d+" % (skip + 1) if skip else ""
    elif skip:
        when = "..".join(str(int(n) + skip) for n in when.split(".."))
    return ["-e", "inject=%s:%s%s" % (call, fault, ":when=" + when if when else "")]


@unittest.skipUnless(FAULTS, "the runtime of this build makes system calls of its own")
@unittest.skipUnless(STRACE, "strace is not installed")
class UnderStrace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        with open(self.path("in"), "wb") as f:
            f.write(INPUT)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def run_traced(self, strace_args, into):
        """Runs the program under strace with standard input from a file and output into a file,
        a pipe or the null device; returns the exit status, standard output and standard
        error."""
        command = [STRACE, "-qq", "-o", self.path("trace")] + strace_args + COMMAND
        with open(self.path("in"), "rb") as i:
            if into != "file":
                stdout = subprocess.PIPE if into == "pipe" else subprocess.DEVNULL
                r = subprocess.run(command, stdin=i, stdout=stdout, stderr=subprocess.PIPE,
                                   timeout=HANG, env=clean_env())
                return r.returncode, r.stdout or b"", r.stderr
            with open(self.path("out"), "wb") as o:
                r = subprocess.run(command, stdin=i, stdout=o, stderr=subprocess.PIPE,
                                   timeout=HANG, env=clean_env())
            with open(self.path("out"), "rb") as o:
                return r.returncode, o.read(), r.stderr

    def calls(self, into):
        """How many reads of standard input and writes of standard output the run makes."""
        code, out, err = self.run_traced(["-e", "trace=read,write"], into)
        check_typical_run(self, code, out, err)
        with open(self.path("trace")) as f:
            trace = f.read()
        return len(re.findall(r"^read\(0,", trace, re.M)), len(re.findall(r"^write\(1,", trace,
                                                                           re.M))

    def test_interrupted_or_not_ready_calls_change_nothing(self):
        for into in ("file", "pipe"):
            reads, writes = self.calls(into)
            self.assertGreaterEqual(reads, 3)
            self.assertGreaterEqual(writes, 10)
            for call, count in (("read", reads), ("write", writes)):
                for error in ("EINTR", "EAGAIN"):
                    for when in range(1, count + 1):
                        with self.subTest(into=into, call=call, error=error, when=when):
                            check_typical_run(self, *self.run_traced(
                                inject(call, "error=" + error, str(when)), into))

    def test_each_write_error_is_reported_with_its_code(self):
        for name, code in ERROR_CODES:
            with self.subTest(errno=name):
                status, out, err = self.run_traced(inject("write", "error=" + name, "1"), "file")
                self.assertEqual(status, 1)
                # The first block of 128 bytes is lost; only what was held after it (the rest
                # of the cell that filled it, if any) goes out before the report.
                self.assertLess(len(out), 3)
                self.assertEqual(masked(err), report(message(code)))

    def test_each_read_error_that_persists_is_reported_with_its_code(self):
        for name, code in ERROR_CODES:
            with self.subTest(errno=name):
                status, out, err = self.run_traced(inject("read", "error=" + name), "pipe")
                self.assertEqual(status, 1)
                self.assertEqual(out, ROW_PROMPT * 2)
                self.assertEqual(masked(err), report(message(code)))

    def test_write_that_takes_nothing_fails_with_code_29(self):
        writes = self.calls("file")[1]
        for when in range(1, writes + 1):
            with self.subTest(when=when):
                status, out, err = self.run_traced(inject("write", "retval=0", str(when)), "file")
                self.assertEqual(status, 1)
                self.assertEqual(masked(err), report("I/O error 29."))
                # The blocks before it arrive, its own is lost, and only what was held after it
                # (the rest of one cell) is written, before the report.
                self.assertIn(len(out) - 128 * (when - 1), (0, 1, 2))
                self.assertTrue(out.startswith(PROMPTS[:128 * (when - 1)]))

    def test_run_ends_when_no_write_takes_anything(self):
        # On a character device the first write is the prompt's, and then the report makes two.
        # A write tried again after those three would take its bytes and the run would go on.
        status, _, err = self.run_traced(inject("write", "retval=0", "1..3"), "null")
        self.assertEqual((status, err), (1, b""))

    def test_wait_for_a_descriptor_that_fails_or_ends_early(self):
        # After EAGAIN the program waits in poll (which an emulator may pass on as ppoll); a wait
        # that fails, or returns with nothing ready, fails the read or write instead of trying it
        # again and again.
        for call, when, poll, code in (
                ("write", "1", "error=EINVAL", 87),
                ("write", "1", "error=ENOMEM", 31),
                ("write", "1", "retval=0", 29),
                ("read", "", "error=EINVAL", 87),
                ("read", "", "retval=0", 30)):
            with self.subTest(call=call, poll=poll):
                status, out, err = self.run_traced(
                    inject(call, "error=EAGAIN", when) + inject("poll,ppoll", poll), "file")
                self.assertEqual(status, 1)
                if call == "write":
                    self.assertLess(len(out), 3)
                else:
                    self.assertEqual(out, ROW_PROMPT * 2)
                self.assertEqual(masked(err), report(message(code)))

    def test_interrupted_wait_is_waited_again(self):
        for call in ("read", "write"):
            with self.subTest(call=call):
                check_typical_run(self, *self.run_traced(
                    inject(call, "error=EAGAIN", "1") + inject("poll,ppoll", "error=EINTR", "1"),
                    "file"))

    def test_module_name_falls_back_to_the_name_run_by(self):
        # The report names the program's file as the system tells it, or when that fails or is
        # too long, as the program was started: here through a link of another name.
        link = self.path("other-name")
        os.symlink(os.path.abspath(COMMAND[-1]), link)

        def run_linked(strace_args):
            command = [STRACE, "-qq", "-o", self.path("trace")] + strace_args + COMMAND[:-1]
            r = subprocess.run(command + [link], stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=HANG, env=clean_env())
            self.assertEqual(r.returncode, 1)  # input has ended before an answer
            return re.match(rb"Exception EInOutError in module (.*) at ", r.stderr).group(1)

        real_name = os.path.basename(COMMAND[-1]).encode()
        self.assertEqual(run_linked(["-e", "trace=readlink"]), real_name)
        with open(self.path("trace")) as f:
            last = len(re.findall(r"^readlink\(", f.read(), re.M))  # the report's own call
        for fault in ("error=ENOENT", "retval=4096"):
            with self.subTest(fault=fault):
                if EMULATED and fault.startswith("retval"):
                    # The emulator answers the program's readlink of /proc/self/exe itself, with
                    # the real path of the file it runs, which is always shorter than the
                    # program's buffer: no answer that fills the buffer reaches the program.
                    self.skipTest("under an emulator the program's file name cannot come too long")
                inject = "inject=readlink:%s:when=%d" % (fault, last)
                self.assertEqual(run_linked(["-e", inject]), b"other-name")


class RealKernel(unittest.TestCase):
    def test_slow_socket_takes_part_of_writes_and_gets_all_in_order(self):
        """Standard output a non-blocking TCP connection with small buffers and segments, read
        slowly: the kernel takes only part of some writes, and says "not ready" to others."""
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        sender = socket.socket()
        sender.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        # Segments of 200 bytes: a write of 128 that fills one segment is split there, and the
        # next segment may find no room.
        sender.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 200)
        sender.connect(listener.getsockname())
        reader, _ = listener.accept()
        listener.close()
        sender.setblocking(False)
        traced = STRACE is not None and FAULTS
        with tempfile.TemporaryDirectory() as d:
            trace = os.path.join(d, "trace")
            prefix = [STRACE, "-qq", "-o", trace, "-e", "trace=write"] if traced else []
            proc = subprocess.Popen(prefix + COMMAND, stdin=subprocess.PIPE, stdout=sender,
                                    stderr=subprocess.PIPE, env=clean_env())
            sender.close()
            try:
                proc.stdin.write(LARGEST_INPUT)
                proc.stdin.close()
                data = b""
                deadline = time.monotonic() + TIMEOUT
                while True:
                    left = deadline - time.monotonic()
                    self.assertGreater(left, 0, "gave up reading; got %d bytes" % len(data))
                    if not select.select([reader], [], [], left)[0]:
                        continue
                    chunk = reader.recv(1000)
                    if not chunk:
                        break
                    data += chunk
                    time.sleep(0.02)
                self.assertEqual(proc.wait(timeout=TIMEOUT), 0)
                self.assertEqual(proc.stderr.read(), b"")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stderr.close()
                reader.close()
            prompts = len(ROW_PROMPT + COL_PROMPT)
            assert_same(self, "99×99 to a slow socket: the prompts", data[:prompts],
                        ROW_PROMPT + COL_PROMPT)
            check_printout(self, data[prompts:], 99, 99, "99×99 to a slow socket")
            if traced:
                with open(trace) as f:
                    writes = re.findall(r"^write\(1, .*, (\d+)\) += (\d+)$", f.read(), re.M)
                if not any(int(done) < int(asked) for asked, done in writes):
                    self.skipTest("the kernel took every write whole, so none was continued")

    def test_file_size_limit_is_reported_and_not_a_kill(self):
        """The write that crosses the limit is taken in part; the rest fails with EFBIG."""
        limit = 1000
        hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
        if hard != resource.RLIM_INFINITY and hard < limit:
            self.skipTest("the file size limit here is below %d bytes" % limit)
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            with open(out, "wb") as o:
                r = subprocess.run(
                    COMMAND, input=LARGEST_INPUT, stdout=o, stderr=subprocess.PIPE,
                    timeout=TIMEOUT, env=clean_env(),
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard)))
            with open(out, "rb") as o:
                data = o.read()
        self.assertNotEqual(r.returncode, -signal.SIGXFSZ, "killed by SIGXFSZ")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(masked(r.stderr), report("I/O error 223."))
        self.assertEqual(len(data), limit)
        self.assertTrue(data.startswith(ROW_PROMPT + COL_PROMPT + HEADING), data[:60])


if __name__ == "__main__":
    unittest.main()
