"""matice.exe at a Windows console as its user sees it: Wine's console in a terminal, read off
the screen of a terminal multiplexer (tmux). The console redraws what the program writes, so
these tests compare screens, not bytes.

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
        """The lines of the screen, without the blanks at their ends, down to the last text."""
        lines = [line.rstrip() for line in self.tmux("capture-pane", "-p").split("\n")]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def wait_for(self, done, what):
        deadline = time.monotonic() + TIMEOUT
        while True:
            lines = self.screen()
            if done(lines):
                return lines
            self.assertLess(time.monotonic(), deadline, "no %s; the screen: %r" % (what, lines))
            time.sleep(0.1)

    def ended(self):
        return os.path.exists(self.status)

    def exit_status(self):
        deadline = time.monotonic() + TIMEOUT
        while not self.ended():
            self.assertLess(time.monotonic(), deadline, "the program did not end")
            time.sleep(0.1)
        time.sleep(0.1)  # the shell may still be writing
        with open(self.status) as f:
            return int(f.read())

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
        printout = self.wait_for(lambda s: len(s) == 6, "printout")
        self.assertEqual(printout[:3], [ROW_PROMPT + "3", COL_PROMPT + "4", "Tisk matice"])
        for row in printout[3:]:
            self.assertRegex(row, r"^(  [0-9]| 1[0-9]){4}$")
        time.sleep(0.5)
        self.assertFalse(self.ended(), "the program must wait for one more line")
        self.type("")
        self.assertEqual(self.exit_status(), 0)
        self.assertEqual(self.screen(), printout)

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
        screen = self.screen()
        self.assertFalse(any(re.search("Exception|error", line) for line in screen), screen)
        self.assertEqual(screen[0].rstrip(), ROW_PROMPT.rstrip())


if __name__ == "__main__":
    unittest.main()
