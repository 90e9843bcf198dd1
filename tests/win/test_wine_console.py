"""matice.exe at a Windows console as its user sees it: Wine's console in a terminal, read off
the screen of a terminal multiplexer (tmux). The console redraws what the program writes, so
these tests compare screens, not bytes. The console draws a line cell by cell, so a screen is read
only when it is complete and has stopped changing; and the terminal's own echo (Ctrl+C's "^C") is
no part of what the program wrote.

That the program waits for a line is seen in Wine's relay trace, not inferred from a pause: its
ReadFile call on its standard input handle has been made and has not returned. The trace is Wine's
standard error, so a traced run's standard error is a file, not the console.

The program to run comes from the environment:
  MATICE          the command, split on blanks: the Wine loader and the path of matice.exe
  MATICE_REG      the command that runs Wine's registry tool in the same prefix (default: the
                  loader of MATICE, then "reg")
  MATICE_TIMEOUT  seconds that one screen may take to appear
  MATICE_EMULATED "1" when Wine itself runs under a user-mode emulator
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from test_wine_trace import STD_INPUT, RelayTraced, own_calls
import expected  # found beside test_wine_trace, which puts tests/e2e on the path

COMMAND = shlex.split(os.environ.get("MATICE", "wine matice.exe"))
TIMEOUT = float(os.environ.get("MATICE_TIMEOUT", "60"))
EMULATED = os.environ.get("MATICE_EMULATED", "0") == "1"

ROW_PROMPT = expected.ROW_PROMPT.decode()
COL_PROMPT = expected.COL_PROMPT.decode()
HEADING = expected.HEADING.decode().rstrip()  # as the screen shows it
# A whole row of cells of the printout: each cell a number, right-aligned in its width.
CELL = "|".join(re.escape(expected.cell(n).decode()) for n in range(expected.CELL_RANGE))
ROW = r"^(%s){%%d}$" % CELL


def screen_lines(capture):
    """The lines of a captured screen, without the blanks at their ends, down to the last text."""
    lines = [line.rstrip() for line in capture.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def wait_for_screen(test, screen, done, what):
    """The first screen that done accepts and that a second capture finds unchanged: the console
    may still be drawing a screen that looks done. Fails after TIMEOUT seconds."""
    deadline = time.monotonic() + TIMEOUT
    last = None
    while True:
        lines = screen()
        if lines == last and done(lines):
            return lines
        last = lines
        test.assertLess(time.monotonic(), deadline, "no %s; the screen: %r" % (what, lines))
        time.sleep(0.1)


def printout(rows, cols):
    """Accepts the screen of the two answers, the heading and rows whole rows of cols cells."""
    def done(lines):
        return (len(lines) == 3 + rows and lines[:3] == [ROW_PROMPT + str(rows),
                                                          COL_PROMPT + str(cols), HEADING]
                and all(re.match(ROW % cols, line) for line in lines[3:]))
    return done


def as_written(line):
    """A line of the screen without what the terminal echoes of itself: "^C" for Ctrl+C."""
    return line.replace("^C", "").rstrip()


def waiting_read(trace, exe):
    """The number of the ReadFile calls of exe in a relay trace when the last of its traced calls
    is a ReadFile of its standard input handle that has not returned; None otherwise."""
    trace = trace[:trace.rfind("\n") + 1]  # whole lines only: the trace may be being written
    try:
        calls = own_calls(trace, exe)
    except AssertionError:  # the exe is not loaded yet
        return None
    handles = {args[0]: handle for f, args, handle in calls if f == "GetStdHandle"}
    if not calls or handles.get(STD_INPUT) is None:
        return None
    function, args, returned = calls[-1]
    if function != "ReadFile" or args[0] != handles[STD_INPUT] or returned is not None:
        return None
    return sum(1 for f, _, _ in calls if f == "ReadFile")


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class AtTheConsole(RelayTraced, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.status = os.path.join(self.dir.name, "status")
        self.socket = os.path.join(self.dir.name, "tmux")
        self.trace = os.path.join(self.dir.name, "trace")

    def start(self, traced=False):
        """Starts the program in a new terminal; traced, under the relay trace, into a file."""
        command = shlex.join(COMMAND)
        if traced:
            command = "WINEDEBUG=+pid,+loaddll,trace+relay %s 2> %s" % (command,
                                                                         shlex.quote(self.trace))
        # The shell keeps the pane open after the program, so that its last screen can be read,
        # and outlives a Ctrl+C, which reaches it too; the program starts with Ctrl+C's default.
        script = "trap : INT; %s; echo $? > %s; exec sleep 3600" % (command,
                                                                    shlex.quote(self.status))
        self.tmux("new-session", "-d", "-x", "100", "-y", "40", "sh", "-c", script)

    def tearDown(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        self.dir.cleanup()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=True).stdout

    def screen(self):
        return screen_lines(self.tmux("capture-pane", "-p"))

    def wait_for(self, done, what):
        return wait_for_screen(self, self.screen, done, what)

    def ended(self):
        return os.path.exists(self.status)

    def exit_status(self):
        # The shell creates the file before it writes the status into it.
        deadline = time.monotonic() + TIMEOUT
        while True:
            if self.ended():
                with open(self.status) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return int(text)
            self.assertLess(time.monotonic(), deadline, "the program did not end")
            time.sleep(0.1)

    def wait_until_reading(self, reads):
        """Waits until the program's reads-th ReadFile of its standard input waits for a line: an
        end before that fails at once, and no such read within TIMEOUT seconds fails then."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            self.assertFalse(self.ended(), "the program ended instead of waiting for a line")
            try:
                with open(self.trace, errors="replace") as f:
                    waiting = waiting_read(f.read(), COMMAND[-1])
            except FileNotFoundError:  # the shell has not started the program yet
                waiting = None
            if waiting == reads:
                return
            self.assertLess(time.monotonic(), deadline, "no read %d waits; the program's reads "
                            "so far: %s" % (reads, waiting))
            time.sleep(0.1)

    def type(self, text):
        if text:
            self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def test_typical_dialogue(self):
        self.start(traced=True)
        self.wait_for(lambda s: s == [ROW_PROMPT.rstrip()], "row prompt")
        self.wait_until_reading(1)
        self.assertEqual(self.wait_for(lambda s: True, "screen before the first answer"),
                         [ROW_PROMPT.rstrip()])
        self.type("3")
        self.wait_for(lambda s: s == [ROW_PROMPT + "3", COL_PROMPT.rstrip()], "column prompt")
        self.type("4")
        shown = self.wait_for(printout(3, 4), "printout of 3 rows of 4 cells")
        self.wait_until_reading(3)  # one more line, after the two answers
        self.type("")
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(self.wait_for(lambda s: True, "screen at the end"), shown)
        with open(self.trace, errors="replace") as f:
            self.assertNotIn("Exception", f.read(), "a report, in the trace on standard error")

    def test_rejected_answer_brings_the_prompt_again(self):
        self.start()
        self.wait_for(lambda s: s == [ROW_PROMPT.rstrip()], "row prompt")
        self.type("abc")
        self.wait_for(lambda s: s == [ROW_PROMPT + "abc", ROW_PROMPT.rstrip()], "second prompt")

    @unittest.skipIf(EMULATED, "Ctrl+C reaches Wine as a signal, which the emulator delivers in a "
                     "way that breaks Wine's own handling of it")
    def test_ctrl_c_at_a_prompt_ends_without_a_report(self):
        self.start()
        self.wait_for(lambda s: s == [ROW_PROMPT.rstrip()], "row prompt")
        self.tmux("send-keys", "C-c")
        self.exit_status()  # the platform's own: no report, whatever status it gives
        screen = self.wait_for(lambda s: True, "screen at the end")
        self.assertEqual([as_written(line) for line in screen], [ROW_PROMPT.rstrip()])


class ReadingTheScreen(unittest.TestCase):
    """The reading of screens above, given screens as the console was seen to draw them."""

    def replay(self, screens):
        screens = iter(screens)
        return lambda: next(screens)

    def test_printout_is_read_when_whole_and_still(self):
        head = [ROW_PROMPT + "3", COL_PROMPT + "4", HEADING]
        cells = lambda *values: "".join(expected.cell(v).decode() for v in values)  # noqa: E731
        rows = [cells(1, 12, 0, 7), cells(19, 3, 4, 5), cells(10, 9, 2, 11)]
        drawn = [head + rows[:2] + [cells(10, 9)], head + rows[:2] + [cells(10, 9, 2)],
                 head + rows, head + rows]
        self.assertEqual(wait_for_screen(self, self.replay(drawn), printout(3, 4), "printout"),
                         head + rows)
        # A whole printout is read only once a second look finds it unchanged.
        with self.assertRaises(StopIteration):
            wait_for_screen(self, self.replay([head + rows]), printout(3, 4), "printout")
        self.assertFalse(printout(3, 4)(head + rows[:2] + [cells(10, 9, 2, 1, 0)]))
        self.assertFalse(printout(3, 4)(head + rows + [cells(1)]))

    def test_terminal_echo_of_ctrl_c_is_not_the_programs(self):
        self.assertEqual(as_written(ROW_PROMPT + "^C"), ROW_PROMPT.rstrip())
        self.assertEqual(as_written(ROW_PROMPT), ROW_PROMPT.rstrip())
        self.assertNotEqual(as_written(ROW_PROMPT + "Exception"), ROW_PROMPT.rstrip())


class ReadingTheTrace(unittest.TestCase):
    """The reading of a waiting read above, given traces as Wine wrote them."""

    LOADED = ('0100:0104:trace:loaddll:build_module Loaded L"Z:\\t\\matice.exe" at '
              '0000000140000000: native\n')
    HANDLES = ("0100:0104:Call KERNEL32.GetStdHandle(fffffff6) ret=14000356a\n"
               "0100:0104:Ret  KERNEL32.GetStdHandle() retval=0000000c ret=14000356a\n")
    READ = "0100:0104:Call KERNEL32.ReadFile(%s,140012e20,00000080,0021fc04,00000000) ret=%s\n"
    RETURNED = "0100:0104:Ret  KERNEL32.ReadFile() retval=00000001 ret=140003608\n"
    WRITE = ("0100:0104:Call KERNEL32.WriteFile(00000030,140012cc0,00000002,0021fbc4,00000000) "
             "ret=1400036b6\n0100:0104:Ret  KERNEL32.WriteFile() retval=00000001 "
             "ret=1400036b6\n")

    def setUp(self):
        # An exe's headers as far as the trace's reader looks: an image of 0x20000 bytes.
        self.dir = tempfile.TemporaryDirectory()
        self.exe = os.path.join(self.dir.name, "matice.exe")
        header = bytearray(4096)
        struct.pack_into("<I", header, 60, 0x80)
        struct.pack_into("<I", header, 0x80 + 24 + 56, 0x20000)
        with open(self.exe, "wb") as f:
            f.write(header)

    def tearDown(self):
        self.dir.cleanup()

    def test_only_a_read_of_standard_input_not_returned_waits(self):
        read = self.READ % ("0000000c", "140003608")
        cases = [  # the trace after the exe's start, how many reads when one waits
            (read, 1),
            (read + self.RETURNED, None),
            (read + self.RETURNED + self.WRITE + read, 2),
            (read + self.RETURNED + read + self.RETURNED + self.WRITE, None),  # writes, then ends
            (self.READ % ("00000010", "140003608"), None),  # another handle
            (self.READ % ("0000000c", "7b012345"), None),  # a call of Wine's, not the exe's
            (read.replace("0100:", "0200:"), None),  # another process
        ]
        for after, reads in cases:
            with self.subTest(after):
                self.assertEqual(waiting_read(self.LOADED + self.HANDLES + after, self.exe), reads)
        self.assertIsNone(waiting_read(self.HANDLES + read, self.exe), "the exe not yet loaded")


if __name__ == "__main__":
    unittest.main()
