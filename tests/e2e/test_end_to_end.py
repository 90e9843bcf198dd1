"""The built program, run for real: through pipes, files, a pseudo-terminal and broken descriptors.

The program to run comes from the environment:
  MATICE          the command, split on blanks (for example a path, or a runner and a path)
  MATICE_MODULE   the module name its failure report shows (default: the command's last file name)
  MATICE_NATIVE   "0" when the command runs under a compatibility layer or is built with
                  sanitizers: checks of this machine's system calls and memory are skipped then
  MATICE_EMULATED "1" when the command runs this machine's kind of program for another processor
                  under qemu-user: file names and descriptors still reach the program as they are
  MATICE_WEBASSEMBLY
                  "1" when the command runs a WebAssembly module, whose code has no addresses:
                  the check that a report's position lies inside the code is skipped then
  MATICE_WINDOWS  "1" when the command is a Windows program run under a compatibility layer (a
                  runtime for Windows running the module): what the system refuses or limits,
                  and its clocks, are then Windows' own, and the checks of Linux's are skipped
  MATICE_TERMINAL "0" when a console of the compatibility layer stands between the program and a
                  terminal and redraws what it writes: the terminal check is skipped then
  MATICE_WITHOUT  a command that starts the program with one standard handle missing, given
                  "input" or "output" as its last argument (none: those checks are skipped)
  MATICE_CLOSED_OUT, MATICE_CLOSED_IN, MATICE_BROKEN_PIPE
                  the message line of the report when standard output is closed, standard input
                  is closed, or standard output is a pipe whose reader has gone
  MATICE_TIMEOUT  seconds that one run may take
  MATICE_SEED_SEARCH
                  the seed_search program (built beside the tests); with it, a printout of 8 or
                  more cells must be, byte for byte, the generator's from one seed
  MATICE_HELD_WRITE
                  "1" for a runtime that keeps the bytes of a failed write to standard output and
                  writes them once more as it ends (Deno): the write to /dev/full fails twice
"""

import os
import pty
import re
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import tty
import unittest

from expected import (COL_PROMPT, GENERATOR, HEADING, LARGEST_COUNT, LINE_END, PROMPTS, ROW_PROMPT,
                      SEED_SEARCH, assert_same, check_printout, printout_size, seeds_drawing)

COMMAND = shlex.split(os.environ.get("MATICE", "../../build/matice"))
MODULE = os.environ.get("MATICE_MODULE", os.path.basename(COMMAND[-1]))
NATIVE = os.environ.get("MATICE_NATIVE", "1") != "0"
EMULATED = os.environ.get("MATICE_EMULATED", "0") != "0"
WASM = os.environ.get("MATICE_WEBASSEMBLY", "0") != "0"
TERMINAL = os.environ.get("MATICE_TERMINAL", "1") != "0"
WITHOUT = shlex.split(os.environ.get("MATICE_WITHOUT", ""))
TIMEOUT = float(os.environ.get("MATICE_TIMEOUT", "60"))
HELD_WRITE = os.environ.get("MATICE_HELD_WRITE", "0") == "1"
WINDOWS = os.environ.get("MATICE_WINDOWS", "0") == "1"


def report(message):
    return b"Exception EInOutError in module %s at ########.\r\n%s\r\n\r\n" % (
        MODULE.encode(), message.encode())


def masked(err):
    return re.sub(rb" at [0-9A-F]{8}\.\r\n", b" at ########.\r\n", err)


# The number of the read system call on this machine, as /proc/PID/syscall shows it. Under qemu-user
# the process is the emulator, which reads the program's descriptors with this machine's own read.
READ_CALL = {"x86_64": 0, "aarch64": 63, "riscv64": 63, "loongarch64": 63, "i386": 3, "i686": 3,
             "armv7l": 3, "armv8l": 3, "s390x": 3, "ppc64le": 3}.get(os.uname().machine)


def reading_standard_input(pid):
    """Whether a thread of process pid is blocked in a read of its descriptor 0: the program's own
    thread, the emulator's for it under qemu-user, or any thread of a runtime that reads its input
    on one (as Node may). None where the kernel does not show a process's system calls."""
    if READ_CALL is None:
        return None
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:  # the process has gone
        return False
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, thread)) as f:
                call = f.read().split()  # "running", or the number and the arguments in hex
        except (FileNotFoundError, ProcessLookupError):  # the thread has gone
            continue
        except OSError:  # not shown by this kernel, or not to this user
            return None
        if len(call) > 1 and call[0] == str(READ_CALL) and int(call[1], 16) == 0:
            return True
    return False


def run(stdin_bytes=b"", **kwargs):
    return subprocess.run(COMMAND, input=stdin_bytes, capture_output=True, timeout=TIMEOUT,
                          env=clean_env(), **kwargs)


def clean_env():
    keep = {k: v for k, v in os.environ.items()
            if k in ("PATH", "HOME", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINEARCH",
                     "QEMU_RESERVED_VA")}
    keep["LC_ALL"] = "C"
    return keep


class ThroughPipes(unittest.TestCase):
    def test_typical_dialogue(self):
        r = run(b"3\n4\n\n")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr, b"")
        assert_same(self, "3×4 through pipes: the prompts", r.stdout[:len(PROMPTS)], PROMPTS)
        check_printout(self, r.stdout[len(PROMPTS):], 3, 4, "3×4 through pipes")

    def test_rejected_answers_repeat_the_prompt(self):
        above = b"%d" % (LARGEST_COUNT + 1)
        r = run(b"abc\n0\n\n" + above + b"\n 7 8\n$0A\nwait line\nnever read\n")
        self.assertEqual(r.returncode, 0)
        prompts = ROW_PROMPT * 4 + COL_PROMPT
        assert_same(self, "rejected answers: the prompts", r.stdout[:len(prompts)], prompts)
        check_printout(self, r.stdout[len(prompts):], 7, 10, "7×10 after rejected answers")

    def test_end_of_input_before_an_answer(self):
        for stdin_bytes, out in ((b"", ROW_PROMPT), (b"5\n", PROMPTS),
                                 (b"x\n \n", ROW_PROMPT * 2)):
            with self.subTest(stdin=stdin_bytes):
                r = run(stdin_bytes)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, out)
                self.assertEqual(masked(r.stderr), report("Read beyond end of file."))

    def test_end_of_input_in_the_wait(self):
        r = run(b"1\n1")
        self.assertEqual(r.returncode, 0)
        check_printout(self, r.stdout[len(PROMPTS):], 1, 1, "1×1, input ending in the wait")

    def test_input_after_the_last_line_is_left_in_the_pipe(self):
        # Input is read 128 bytes at a time and no more once the last line has come: the rest
        # stays in the pipe for the next reader, here the shell's cat after the program.
        stdin_bytes = b"3\n4\n\n" + b"".join(b"line %03d\n" % i for i in range(30))
        read_end, write_end = os.pipe()
        os.write(write_end, stdin_bytes)  # all of it waits in the pipe before the program starts
        os.close(write_end)
        try:
            r = subprocess.run(["sh", "-c", '"$@"; cat', "sh"] + COMMAND, stdin=read_end,
                               capture_output=True, timeout=TIMEOUT, env=clean_env())
        finally:
            os.close(read_end)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        assert_same(self, "3×4 and then cat: what cat read after the program",
                    r.stdout[len(PROMPTS) + printout_size(3, 4):], stdin_bytes[128:])


class ThroughFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def run_files(self, stdin_bytes):
        with open(self.path("in"), "wb") as f:
            f.write(stdin_bytes)
        with open(self.path("in"), "rb") as i, open(self.path("out"), "wb") as o, \
                open(self.path("err"), "wb") as e:
            code = subprocess.run(COMMAND, stdin=i, stdout=o, stderr=e, timeout=TIMEOUT,
                                  env=clean_env()).returncode
        with open(self.path("out"), "rb") as o, open(self.path("err"), "rb") as e:
            return code, o.read(), e.read()

    def test_largest_matrix_into_a_file(self):
        code, out, err = self.run_files(b"99\n99\n\n")
        self.assertEqual((code, err), (0, b""))
        assert_same(self, "99×99 into a file: the prompts", out[:len(PROMPTS)], PROMPTS)
        check_printout(self, out[len(PROMPTS):], 99, 99, "99×99 into a file")

    def test_smallest_matrix_into_a_file(self):
        code, out, err = self.run_files(b"1\r\n1\r\n\r\n")
        self.assertEqual((code, err), (0, b""))
        assert_same(self, "1×1 into a file: the prompts", out[:len(PROMPTS)], PROMPTS)
        check_printout(self, out[len(PROMPTS):], 1, 1, "1×1 into a file, answers ending in CR LF")

    def test_two_runs_differ_with_the_clock(self):
        a = self.run_files(b"20\n20\n\n")[1]
        b = self.run_files(b"20\n20\n\n")[1]
        self.assertNotEqual(a, b)


NODE_REOPENS = unittest.skipIf(WASM, "Node, Bun and Deno put /dev/null in place of a closed descriptor "
                              "before the module runs (test_node_package.py checks what that gives)")


class BrokenDescriptors(unittest.TestCase):
    @NODE_REOPENS
    def test_standard_output_closed(self):
        r = subprocess.run(COMMAND, input=b"3\n4\n\n", stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=TIMEOUT, env=clean_env(),
                           preexec_fn=lambda: os.close(1))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(masked(r.stderr), report(os.environ.get("MATICE_CLOSED_OUT",
                                                                 "I/O error 105.")))

    @NODE_REOPENS
    def test_standard_input_closed(self):
        r = subprocess.run(COMMAND, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=TIMEOUT, env=clean_env(), preexec_fn=lambda: os.close(0))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, ROW_PROMPT * 2)
        self.assertEqual(masked(r.stderr),
                         report(os.environ.get("MATICE_CLOSED_IN", "I/O error 104.")))

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full here")
    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            r = subprocess.run(COMMAND, input=b"3\n4\n\n", stdout=full, stderr=subprocess.PIPE,
                               timeout=TIMEOUT, env=clean_env())
        self.assertEqual(r.returncode, 1)
        self.assertEqual(masked(r.stderr), report("I/O error 112."))
        # The failed prompt and the end of input are different statements, at different positions.
        ended = run(b"")
        position = re.compile(rb" at ([0-9A-F]{8})\.")
        self.assertNotEqual(position.search(r.stderr).group(1),
                            position.search(ended.stderr).group(1))

    def test_pipe_whose_reader_has_gone(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            r = subprocess.run(COMMAND, input=b"3\n4\n\n", stdout=write_end,
                               stderr=subprocess.PIPE, timeout=TIMEOUT, env=clean_env())
        finally:
            os.close(write_end)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(masked(r.stderr),
                         report(os.environ.get("MATICE_BROKEN_PIPE", "I/O error 232.")))


def executable_ranges(path):
    """The parts of a program file that hold code, as offsets from the start of its image in
    memory: ELF segments that may run, or PE sections that may. None for another format."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"\x7fELF" and data[4] == 2:  # 64-bit ELF
        order = "<" if data[5] == 1 else ">"  # of a little- or a big-endian machine
        phoff, = struct.unpack_from(order + "Q", data, 0x20)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 0x36)
        loads = [struct.unpack_from(order + "IIQQQQQ", data, phoff + i * phentsize)
                 for i in range(phnum)]
        loads = [h for h in loads if h[0] == 1]  # PT_LOAD
        base = min(h[3] for h in loads) & ~0xFFF
        return [(h[3] - base, h[3] + h[6] - base) for h in loads if h[1] & 1]  # PF_X
    if data[:2] == b"MZ":
        pe, = struct.unpack_from("<I", data, 0x3C)
        sections, = struct.unpack_from("<H", data, pe + 6)
        optional, = struct.unpack_from("<H", data, pe + 20)
        first = pe + 24 + optional
        ranges = []
        for i in range(sections):
            size, address = struct.unpack_from("<II", data, first + 40 * i + 8)
            flags, = struct.unpack_from("<I", data, first + 40 * i + 36)
            if flags & 0x20000000:  # IMAGE_SCN_MEM_EXECUTE
                ranges.append((address, address + size))
        return ranges
    return None


class ReportPosition(unittest.TestCase):
    """The report's position is an offset into the program's image: the same in every run, wherever
    the image was placed, and inside its code."""

    POSITION = re.compile(rb" at ([0-9A-F]{8})\.\r\n")

    def positions(self, stdin_bytes, runs):
        found = set()
        for _ in range(runs):
            r = run(stdin_bytes)
            self.assertEqual(r.returncode, 1)
            found.add(int(self.POSITION.search(r.stderr).group(1), 16))
        return found

    @unittest.skipIf(WASM, "the program is a WebAssembly module, whose code has no addresses: "
                     "its position is a source file's number and a line there")
    def test_one_failure_has_one_position_inside_the_code(self):
        ranges = executable_ranges(shutil.which(COMMAND[-1]) or COMMAND[-1])
        if ranges is None:
            self.skipTest("the program file is neither ELF nor PE")
        found = self.positions(b"", 5 if NATIVE else 2)  # the end of input at the row count
        self.assertEqual(len(found), 1, ["%08X" % p for p in found])
        position = found.pop()
        self.assertTrue(any(low < position <= high for low, high in ranges),
                        "%08X lies outside the code %s" % (position, ranges))

    def test_each_failed_statement_has_a_position_of_its_own(self):
        def into_pipe_without_reader(stdin_bytes):
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                return subprocess.run(COMMAND, input=stdin_bytes, stdout=write_end,
                                      stderr=subprocess.PIPE, timeout=TIMEOUT, env=clean_env())
            finally:
                os.close(write_end)

        def into_full_device(stdin_bytes):
            with open("/dev/full", "wb") as full:
                return subprocess.run(COMMAND, input=stdin_bytes, stdout=full,
                                      stderr=subprocess.PIPE, timeout=TIMEOUT, env=clean_env())

        cases = [  # the statement that fails, and the run that makes it fail
            ("the row count meets the end of input", lambda: run(b"")),
            ("the row prompt is written to a full device", lambda: into_full_device(b"3\n4\n\n")),
            ("a cell fills the buffer for a pipe without reader",
             lambda: into_pipe_without_reader(b"99\n99\n\n")),
            ("the last write-out goes to a pipe without reader",
             lambda: into_pipe_without_reader(b"3\n4\n\n")),
        ]
        if not os.path.exists("/dev/full"):
            del cases[1]
        found = {}
        for statement, failing_run in cases:
            with self.subTest(statement):
                seen = set()
                for _ in range(2):
                    r = failing_run()
                    self.assertEqual(r.returncode, 1, r.stderr)
                    seen.add(self.POSITION.search(r.stderr).group(1))
                self.assertEqual(len(seen), 1, seen)
                found[statement] = seen.pop()
        self.assertEqual(len(set(found.values())), len(cases), found)

    @unittest.skipUnless((NATIVE or EMULATED) and os.name == "posix", "a file name of bytes that "
                         "are no UTF-8 is one of this machine's own")
    def test_module_name_above_the_last_code_point(self):
        # F4 90 80 80 would be above U+10FFFF: each of its bytes is a U+FFFD of its own.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder.encode(), b"m\xf4\x90\x80\x80")
            shutil.copy(COMMAND[-1], path)
            r = subprocess.run(COMMAND[:-1] + [path], input=b"", capture_output=True,
                               timeout=TIMEOUT, env=clean_env())
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith(b"Exception EInOutError in module m" +
                                            b"\xef\xbf\xbd" * 4 + b" at "), r.stderr)


    @unittest.skipUnless(NATIVE and os.name == "posix", "the program's file is changed under it "
                         "after it has started, which only a program started directly shows")
    def test_module_name_when_the_file_is_gone(self):
        def replace(path):  # as a package upgrade does: a new file renamed over the old
            with open(path + ".new", "wb") as new:
                new.write(b"a newer program")
            os.replace(path + ".new", path)

        cases = [  # the file's name, what happens to it once the program runs, the name shown
            ("matice", os.unlink, "matice"),
            ("matice", replace, "matice"),
            ("m (deleted)", lambda path: None, "m (deleted)"),
            ("m (deleted)", os.unlink, "m (deleted)"),
        ]
        for name, change, shown in cases:
            with self.subTest(name=name, change=change.__name__), \
                    tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, name)
                shutil.copy(COMMAND[-1], path)
                # Popen returns once the program has started from the file.
                p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, env=clean_env())
                change(path)
                _, err = p.communicate(b"", timeout=TIMEOUT)
                self.assertEqual(p.returncode, 1)
                self.assertTrue(err.startswith(b"Exception EInOutError in module %s at " %
                                               shown.encode()), err)


@unittest.skipUnless(WITHOUT, "MATICE_WITHOUT names no command that starts the program without "
                     "a standard handle")
class MissingHandles(unittest.TestCase):
    """A process started with no standard output or input handle at all."""

    def test_no_standard_output(self):
        r = subprocess.run(WITHOUT + ["output"], input=b"3\n4\n\n", capture_output=True,
                           timeout=TIMEOUT, env=clean_env())
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertEqual(masked(r.stderr), report("I/O error 105."))

    def test_no_standard_input(self):
        r = subprocess.run(WITHOUT + ["input"], input=b"3\n4\n\n", capture_output=True,
                           timeout=TIMEOUT, env=clean_env())
        self.assertEqual((r.returncode, r.stdout), (1, ROW_PROMPT * 2))
        self.assertEqual(masked(r.stderr), report("I/O error 104."))


@unittest.skipUnless(TERMINAL, "a console between the program and the terminal redraws what the "
                     "program writes, so the terminal does not get its bytes as written")
class OnATerminal(unittest.TestCase):
    """A pseudo-terminal in raw mode: the program must show each prompt before it is answered."""

    def setUp(self):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.proc = subprocess.Popen(COMMAND, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                     env=clean_env(), start_new_session=True)
        os.close(slave)
        self.seen = b""

    def tearDown(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.proc.stderr.close()
        os.close(self.master)

    def wait_for(self, done):
        """Reads the terminal until done(everything seen so far) holds."""
        deadline = time.monotonic() + TIMEOUT
        while not done(self.seen):
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, "gave up waiting; saw %r" % self.seen[-200:])
            if select.select([self.master], [], [], left)[0]:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    chunk = b""
                self.assertNotEqual(chunk, b"", "the terminal closed; saw %r" % self.seen)
                self.seen += chunk

    def test_each_prompt_arrives_before_its_answer(self):
        row, col = ROW_PROMPT, COL_PROMPT
        self.wait_for(lambda seen: seen == row)
        os.write(self.master, b"x\n")
        self.wait_for(lambda seen: seen == row * 2)
        os.write(self.master, b"2\n")
        self.wait_for(lambda seen: seen == row * 2 + col)
        os.write(self.master, b"3\n")
        self.wait_for(lambda seen: seen.count(LINE_END) == 3)  # the heading and two rows
        check_printout(self, self.seen[len(row * 2 + col):], 2, 3, "2×3 at a terminal")
        self.wait_until_reading()
        os.write(self.master, b"anything\n")
        self.assertEqual(self.proc.wait(timeout=TIMEOUT), 0)
        self.assertEqual(self.proc.stderr.read(), b"")

    def wait_until_reading(self):
        """Waits until the program is blocked reading its standard input for one more line: an
        end before that fails at once, and no such read within TIMEOUT seconds fails then."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            status = self.proc.poll()
            self.assertIsNone(status, "the program ended, with status %s, instead of waiting for "
                              "one more line" % status)
            reading = reading_standard_input(self.proc.pid)
            if reading is None:
                self.skipTest("this kernel does not show which system call a process waits in")
            if reading:
                return
            self.assertLess(time.monotonic(), deadline, "the program neither ended nor read "
                            "its standard input")
            time.sleep(0.01)


@unittest.skipUnless(NATIVE, "system calls and memory are this machine's only natively")
class Footprint(unittest.TestCase):
    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_system_calls_of_the_largest_run_into_a_file(self):
        with tempfile.TemporaryDirectory() as d:
            out, log = os.path.join(d, "out"), os.path.join(d, "log")
            with open(out, "wb") as o:
                subprocess.run(["strace", "-f", "-o", log] + COMMAND, input=b"99\n99\n\n",
                               stdout=o, timeout=TIMEOUT, check=True, env=clean_env())
            with open(log) as f:
                trace = f.read()
        calls = re.findall(r"^(?:\d+ +)?(\w+)\(([^,)]*)", trace, re.M)
        # The output goes out 128 bytes a write; a program linked dynamically makes some 30
        # calls of its loader's before its own.
        writes = -(-(len(PROMPTS) + printout_size(99, 99)) // 128)
        self.assertLessEqual(len(calls), writes + 68, "99×99 into a file: system calls made")
        self.assertEqual(calls.count(("write", "1")), writes,
                         "99×99 into a file: writes of standard output")
        self.assertEqual(calls.count(("read", "0")), 1)
        # Nothing is allocated once the run has begun: no memory calls after its first I/O call.
        first = min(i for i, c in enumerate(calls)
                    if c[0] in ("read", "write", "fcntl") and c[1] in ("0", "1", "2"))
        calls = [c for c, _ in calls]
        self.assertEqual([c for c in calls[first:] if c in ("brk", "mmap", "munmap", "mremap")],
                         [])

    @unittest.skipUnless(os.path.exists("/usr/bin/time"), "GNU time is not installed")
    def test_peak_memory_of_the_largest_run(self):
        peaks = []
        for _ in range(5):
            with tempfile.TemporaryFile() as o:
                r = subprocess.run(["/usr/bin/time", "-f", "%M"] + COMMAND, input=b"99\n99\n\n",
                                   stdout=o, stderr=subprocess.PIPE, timeout=TIMEOUT,
                                   env=clean_env(), check=True)
                peaks.append(int(r.stderr.split()[-1]))
        self.assertLess(sorted(peaks)[2], 1600)  # kilobytes, the median


@unittest.skipUnless(os.name == "posix" and (NATIVE or WASM) and not WINDOWS,
                     "descriptors, limits and clocks of this machine's own, as a program run "
                     "natively or a runtime meets them")
class AsOnLinux(unittest.TestCase):
    """What the system refuses or limits, and the clock, as the Linux build meets them: under
    every runtime that runs the module too."""

    def test_standard_output_open_only_for_reading(self):
        with open(os.devnull, "rb") as read_only:
            r = subprocess.run(COMMAND, input=b"3\n4\n\n", stdout=read_only,
                               stderr=subprocess.PIPE, timeout=TIMEOUT, env=clean_env())
        self.assertEqual((r.returncode, masked(r.stderr)), (1, report("I/O error 6.")))

    def test_standard_input_open_only_for_writing(self):
        with open(os.devnull, "wb") as write_only:
            r = subprocess.run(COMMAND, stdin=write_only, capture_output=True, timeout=TIMEOUT,
                               env=clean_env())
        self.assertEqual((r.returncode, r.stdout, masked(r.stderr)),
                         (1, ROW_PROMPT * 2, report("I/O error 6.")))

    @unittest.skipUnless(shutil.which("strace") and os.path.exists("/dev/full"),
                         "strace or /dev/full is missing")
    def test_a_failed_write_is_made_once(self):
        with tempfile.TemporaryDirectory() as d, open("/dev/full", "wb") as full:
            log = os.path.join(d, "log")
            r = subprocess.run(["strace", "-f", "-qq", "-s", "0", "-e", "trace=write", "-e",
                                "signal=none", "-o", log] + COMMAND, input=b"3\n4\n\n",
                               stdout=full, stderr=subprocess.PIPE, timeout=TIMEOUT,
                               env=clean_env())
            with open(log) as f:
                failed = re.findall(r"write\(1, .*= -1 ENOSPC", f.read())
        self.assertEqual((r.returncode, masked(r.stderr)), (1, report("I/O error 112.")))
        # Deno keeps the bytes of the failed write and makes it once more as it ends
        # (node/README.md).
        self.assertEqual(len(failed), 2 if HELD_WRITE else 1, failed)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_write_that_says_again(self):
        # The second write into the file says "again" (as a full non-blocking pipe would): the
        # program waits and makes it again, and the file gets each byte once.
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "out")
            with open(path, "wb") as out:
                r = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-P", path, "-e",
                                    "trace=write", "-e", "inject=write:error=EAGAIN:when=2"]
                                   + COMMAND, input=b"99\n99\n\n", stdout=out,
                                   stderr=subprocess.PIPE, timeout=TIMEOUT, env=clean_env())
            with open(path, "rb") as f:
                written = f.read()
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        if HELD_WRITE:
            # Deno keeps the bytes of the write that failed and writes them again before the
            # program's next try (node/README.md): they reach the file twice.
            self.assertGreater(len(written), len(PROMPTS) + printout_size(99, 99))
        else:
            check_printout(self, written[len(PROMPTS):], 99, 99)

    def test_a_file_size_limit(self):
        # The output goes on at the end of a file that the limit leaves 10000 bytes to: as large
        # as that, since a runtime may write files of its own (Deno its caches) up to the limit.
        limit = 8 << 20
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "out")
            with open(path, "wb") as f:
                f.truncate(limit - 10000)
            with open(path, "ab") as out:
                r = subprocess.run(
                    COMMAND, input=b"99\n99\n\n", stdout=out, stderr=subprocess.PIPE,
                    timeout=TIMEOUT, env=clean_env(),
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
            with open(path, "rb") as f:
                f.seek(limit - 10000)
                written = f.read()
        # Not ended by the signal of the limit (SIGXFSZ) but reported, with every byte up to it.
        self.assertEqual((r.returncode, masked(r.stderr)), (1, report("I/O error 223.")))
        self.assertEqual(len(written), 10000)
        self.assertTrue(written.startswith(PROMPTS + HEADING), written[:80])

    @unittest.skipUnless(SEED_SEARCH, "MATICE_SEED_SEARCH names no seed_search")
    def test_the_seed_search_finds_the_tables_seeds(self):
        # What the printouts' checks rest on: from its first values, the search finds each seed
        # of the generator's table, and draws its values after them.
        for run in GENERATOR["runs"]:
            with self.subTest(seed=run["seed"]):
                drawn = seeds_drawing(run["values"][:8], len(run["values"]))
                self.assertEqual(drawn.get(run["seed"]), run["values"], drawn)

    @unittest.skipUnless(SEED_SEARCH, "MATICE_SEED_SEARCH names no seed_search")
    def test_the_seed_is_the_clock_since_boot(self):
        # The seed is the low 32 bits of the nanoseconds since boot as the run reads them: inside
        # the run's time by the monotonic clock, or by the one that counts suspended time too
        # (which a runtime may read to a hundredth of a second). Three runs, as one seed from a
        # clock that starts with the process could fall inside one run's time by chance.
        clocks = [time.CLOCK_MONOTONIC, getattr(time, "CLOCK_BOOTTIME", time.CLOCK_MONOTONIC)]
        for _ in range(3):
            before = [time.clock_gettime_ns(c) for c in clocks]
            r = run(b"3\n4\n\n")
            after = [time.clock_gettime_ns(c) for c in clocks]
            self.assertEqual(r.returncode, 0)
            cells = r.stdout[len(PROMPTS) + len(HEADING):].split()
            seeds = list(seeds_drawing([int(c) for c in cells], 0))
            inside = [(seed - start + 10**7) % 2**32 <= end - start + 10**7
                      for seed in seeds for start, end in zip(before, after)]
            self.assertTrue(any(inside), "seeds %s, the run from %s to %s" % (
                seeds, [b % 2**32 for b in before], [a % 2**32 for a in after]))


if __name__ == "__main__":
    unittest.main()
