"""matice.exe at a Windows console as its user sees it: Wine's console in a terminal, read off
the screen of a terminal multiplexer (tmux). The console redraws what the program writes, so
these tests compare screens, not bytes. The console draws a line cell by cell, so a screen is read
only when it is complete and has stopped changing; and the terminal's own echo (Ctrl+C's "^C") is
no part of what the program wrote.

The program to run comes from the environment:
  MATICE          the command, split on blanks: the Wine loader and the path of matice.exe
  MATICE_TIMEOUT  seconds that one screen may take to appear
  MATICE_EMULATED "1" when Wine itself runs under a user-mode emulator
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

COMMAND = shlex.split(os.environ.get("MATICE", "wine matice.exe"))
TIMEOUT = float(os.environ.get("MATICE_TIMEOUT", "60"))
EMULATED = os.environ.get("MATICE_EMULATED", "0") == "1"

ROW_PROMPT = "Zadej pocet radek: "
COL_PROMPT = "Zadej pocet sloupcu: "
ROW = r"^(  [0-9]| 1[0-9]){%d}$"  # a whole row of cells of the printout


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
                                                          COL_PROMPT + str(cols), "Tisk matice"]
                and all(re.match(ROW % cols, line) for line in lines[3:]))
    return done


def as_written(line):
    """A line of the screen without what the terminal echoes of itself: "^C" for Ctrl+C."""
    return line.replace("^C", "").rstrip()


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class AtTheConsole(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.status = os.path.join(self.dir.name, "status")
        self.socket = os.path.join(self.dir.name, "tmux")
        # The shell keeps the pane open after the program, so that its last screen can be read,
        # and outlives a Ctrl+C, which reaches it too; the program starts with Ctrl+C's default.
        script = "trap : INT; %s; echo $? > %s; exec sleep 3600" % (shlex.join(COMMAND),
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

    def type(self, text):
        if text:
            self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def test_typical_dialogue(self):
        self.wait_for(lambda s: s == [ROW_PROMPT.rstrip()], "row prompt")
        time.sleep(0.5)
        self.assertEqual(self.screen(), [ROW_PROMPT.rstrip()], "before the first answer")
        self.type("3")
        self.wait_for(lambda s: s == [ROW_PROMPT + "3", COL_PROMPT.rstrip()], "column prompt")
        self.type("4")
        shown = self.wait_for(printout(3, 4), "printout of 3 rows of 4 cells")
        time.sleep(0.5)
        self.assertFalse(self.ended(), "the program must wait for one more line")
        self.type("")
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(self.wait_for(lambda s: True, "screen at the end"), shown)

    def test_rejected_answer_brings_the_prompt_again(self):
        self.wait_for(lambda s: s == [ROW_PROMPT.rstrip()], "row prompt")
        self.type("abc")
        self.wait_for(lambda s: s == [ROW_PROMPT + "abc", ROW_PROMPT.rstrip()], "second prompt")

    @unittest.skipIf(EMULATED, "Ctrl+C reaches Wine as a signal, which the emulator delivers in a "
                     "way that breaks Wine's own handling of it")
    def test_ctrl_c_at_a_prompt_ends_without_a_report(self):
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
        head = [ROW_PROMPT + "3", COL_PROMPT + "4", "Tisk matice"]
        rows = ["  1 12  0  7", " 19  3  4  5", " 10  9  2 11"]
        drawn = [head + rows[:2] + [" 10  9"], head + rows[:2] + [" 10  9  2"], head + rows,
                 head + rows]
        self.assertEqual(wait_for_screen(self, self.replay(drawn), printout(3, 4), "printout"),
                         head + rows)
        # A whole printout is read only once a second look finds it unchanged.
        with self.assertRaises(StopIteration):
            wait_for_screen(self, self.replay([head + rows]), printout(3, 4), "printout")
        self.assertFalse(printout(3, 4)(head + rows[:2] + [" 10  9  2  1  0"]))
        self.assertFalse(printout(3, 4)(head + rows + ["  1"]))

    def test_terminal_echo_of_ctrl_c_is_not_the_programs(self):
        self.assertEqual(as_written(ROW_PROMPT + "^C"), ROW_PROMPT.rstrip())
        self.assertEqual(as_written(ROW_PROMPT), ROW_PROMPT.rstrip())
        self.assertNotEqual(as_written(ROW_PROMPT + "Exception"), ROW_PROMPT.rstrip())

if __name__ == "__main__":
    unittest.main()
