"""The runner and the npm package: a closed descriptor and /dev/null under each runtime, a runtime
that lacks what the runner needs refused, the same tarball from two packs, and the tarball
installed and run as users run it.

  MATICE_NPM_FOLDER  the package's folder, unpacked (npm/ of the wasi build)
  MATICE_RUNTIMES    the runtimes to run the runner with, separated by colons: each a command that
                     runs a script (node, /rt/bun, /rt/deno run -A)
  MATICE_NPM         npm (default: the one on PATH)
"""

import os
import resource
import shlex
import subprocess
import tarfile
import tempfile
import time
import unittest

from expected import ROW_PROMPT
from test_end_to_end import PROMPTS, TIMEOUT, check_printout, clean_env, masked, report

FOLDER = os.environ.get("MATICE_NPM_FOLDER", "")
RUNTIMES = [shlex.split(r) for r in os.environ.get("MATICE_RUNTIMES", "node").split(":") if r]
NPM = os.environ.get("MATICE_NPM", "") or "npm"
NPX = os.path.join(os.path.dirname(NPM), "npx")  # beside npm, or on PATH as npm is
RUNNER = os.path.join(FOLDER, "matice.js")


def shell(runtime, redirections, stdin_bytes=b""):
    """Runs the runner from sh with the redirections given; exit status, output and error."""
    r = subprocess.run(["sh", "-c", '"$@" %s' % redirections, "sh"] + runtime + [RUNNER],
                       input=stdin_bytes, capture_output=True, timeout=TIMEOUT, env=clean_env())
    return r.returncode, r.stdout, masked(r.stderr)


@unittest.skipUnless(FOLDER, "MATICE_NPM_FOLDER names no package folder")
class DevNullOrClosed(unittest.TestCase):
    """Node, Bun and Deno each put /dev/null, open for reading and writing, in place of a
    descriptor that was closed when they started. That is not told from a /dev/null opened so on
    purpose (Python's subprocess.DEVNULL, Node's 'ignore'), which must run as on any build: so a
    closed input reads as empty and a closed output is the null device, as the manual page says."""

    CASES = [  # redirections, the exit status, the output, the report's message or None
        ("<&-", 1, ROW_PROMPT, "Read beyond end of file."),
        (">&-", 0, b"", None),
        ("</dev/null", 1, ROW_PROMPT, "Read beyond end of file."),
        (">/dev/null", 0, b"", None),
        ("1<>/dev/null", 0, b"", None),
        ("0<>/dev/null", 1, ROW_PROMPT, "Read beyond end of file."),
    ]

    def test_each_runtime(self):
        for runtime in RUNTIMES:
            for redirections, code, out, message in self.CASES:
                with self.subTest(runtime=runtime[0], redirections=redirections):
                    self.assertEqual(shell(runtime, redirections, b"3\n4\n\n"),
                                     (code, out, report(message) if message else b""))

    def test_null_device_from_python_and_node(self):
        for runtime in RUNTIMES:
            with self.subTest(runtime=runtime[0], parent="python"):
                r = subprocess.run(runtime + [RUNNER], input=b"3\n4\n\n",
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   timeout=TIMEOUT, env=clean_env())
                self.assertEqual((r.returncode, r.stderr), (0, b""))
        for node in [r[0] for r in RUNTIMES if "node" in os.path.basename(r[0])]:
            with self.subTest(node=node, parent="node"):
                script = ("const r = require('child_process').spawnSync(process.argv[1], "
                          "[process.argv[2]], {input: '3\\n4\\n\\n', stdio: ['pipe', 'ignore', "
                          "'pipe']}); process.stdout.write(r.status + ' ' + r.stderr)")
                r = subprocess.run([node, "-e", script, node, RUNNER], capture_output=True,
                                   timeout=TIMEOUT, env=clean_env())
                self.assertEqual(r.stdout, b"0 ")


@unittest.skipUnless(FOLDER, "MATICE_NPM_FOLDER names no package folder")
class FailedRead(unittest.TestCase):
    def test_a_directory_for_input(self):
        # Reading a directory fails (EISDIR): under each runtime as in the Linux build, the row
        # prompt twice and then error 31, where a read taken for the end of input would give one
        # prompt and "Read beyond end of file".
        for runtime in RUNTIMES:
            with self.subTest(runtime=runtime[0]):
                self.assertEqual(shell(runtime, "</"), (1, ROW_PROMPT * 2,
                                                        report("I/O error 31.")))


@unittest.skipUnless(FOLDER, "MATICE_NPM_FOLDER names no package folder")
class NonBlockingInput(unittest.TestCase):
    WAIT = 2  # seconds at the prompt with nothing to read
    CPU_LIMIT = 1.0  # seconds of CPU for the whole run; a runtime that turns a core takes WAIT

    def test_a_wait_on_an_empty_non_blocking_pipe_takes_no_core(self):
        # Each runtime waits at the prompt on an empty non-blocking pipe, then reads the answers
        # written to it; the CPU that the whole run took, the start included, is far below the
        # wait's time.
        for runtime in RUNTIMES:
            with self.subTest(runtime=runtime[0]):
                read_end, write_end = os.pipe()
                os.set_blocking(read_end, False)
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                child = subprocess.Popen(runtime + [RUNNER], stdin=read_end,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         env=dict(clean_env(), DENO_NO_UPDATE_CHECK="1"))
                os.close(read_end)
                time.sleep(self.WAIT)
                os.write(write_end, b"3\n4\n\n")
                os.close(write_end)
                out, err = child.communicate(timeout=TIMEOUT)
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
                self.assertEqual((child.returncode, err), (0, b""))
                self.assertEqual(out[:len(PROMPTS)], PROMPTS)
                check_printout(self, out[len(PROMPTS):], 3, 4, "3×4 after the wait")
                self.assertLess(cpu, self.CPU_LIMIT, f"{cpu:.2f} s of CPU in a wait of {self.WAIT} s")


@unittest.skipUnless(FOLDER, "MATICE_NPM_FOLDER names no package folder")
class RuntimeRefused(unittest.TestCase):
    def test_a_runtime_without_a_call_the_runner_needs(self):
        # Node made to lack fs.readSync: the runner says so and ends before the module starts.
        node = next((r for r in RUNTIMES if "node" in os.path.basename(r[0])), ["node"])
        script = "require('fs').readSync = undefined; require(process.argv[1])"
        r = subprocess.run(node + ["-e", script, RUNNER], input=b"3\n4\n\n", capture_output=True,
                           timeout=TIMEOUT, env=clean_env())
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertRegex(r.stderr, rb"^matice: Node [0-9.]+ lacks fs.readSync, which matice needs "
                         rb"to read and write as it should; run it with Node 20 or later, Bun or "
                         rb"Deno.\n$")


    def test_deno_where_it_cannot_tell_a_read_only_descriptor(self):
        # Deno takes a write refused as not open for writing for done; without /proc/self/fdinfo
        # (here: without -A, which Deno asks for /proc/self) the runner cannot tell that first.
        deno = next((r for r in RUNTIMES if "deno" in os.path.basename(r[0])), None)
        if deno is None:
            self.skipTest("no Deno among MATICE_RUNTIMES")
        command = [deno[0], "run", "--no-prompt", "--allow-read=" + FOLDER]
        r = subprocess.run(command + [RUNNER], input=b"3\n4\n\n", capture_output=True,
                           timeout=TIMEOUT, env=dict(clean_env(), DENO_NO_UPDATE_CHECK="1"))
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertRegex(r.stderr, rb"^matice: Deno [0-9.]+ takes a write that the system "
                         rb"refuses for done, .*/proc/self/fdinfo.*; run it with \"deno run -A\", "
                         rb"or with Node 20 or later or Bun.\n$")


@unittest.skipUnless(FOLDER, "MATICE_NPM_FOLDER names no package folder")
class Tarball(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.tarballs = [cls.pack(os.path.join(cls.dir.name, name)) for name in ("a", "b")]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @classmethod
    def pack(cls, destination):
        os.mkdir(destination)
        name = subprocess.run([NPM, "pack", "--loglevel=warn", "--pack-destination", destination],
                              cwd=FOLDER, capture_output=True, check=True, timeout=TIMEOUT,
                              env=cls.npm_env()).stdout.decode().split()[-1]
        return os.path.join(destination, name)

    @classmethod
    def npm_env(cls):
        """npm with a cache of its own, offline: a tarball with no dependencies needs nothing
        from the registry."""
        env = clean_env()
        env.update(npm_config_cache=os.path.join(cls.dir.name, "cache"), npm_config_offline="true",
                   npm_config_update_notifier="false", npm_config_fund="false",
                   npm_config_audit="false")
        return env

    def test_two_packs_are_the_same_bytes(self):
        packs = []
        for path in self.tarballs:
            with open(path, "rb") as f:
                packs.append(f.read())
        self.assertEqual(packs[0], packs[1])

    def test_what_the_tarball_holds(self):
        with tarfile.open(self.tarballs[0]) as tar:
            members = {m.name: m.mode for m in tar.getmembers()}
        # The notice of the C library linked into the module, where the build found its package.
        notice = ["package/LICENSE.wasi-libc"] if os.path.isfile(
            os.path.join(FOLDER, "LICENSE.wasi-libc")) else []
        self.assertEqual(sorted(members), sorted(["package/LICENSE", "package/README.md",
                                                  "package/matice.1", "package/matice.js",
                                                  "package/matice.wasm", "package/package.json"]
                                                 + notice))
        # The modes the build gave, whatever the umask and the modes of the tree it came from.
        self.assertEqual({n: oct(m) for n, m in members.items() if m != 0o644},
                         {"package/matice.js": oct(0o755)})

    def dialogue(self, command, env):
        r = subprocess.run(command, input=b"3\n4\n\n", capture_output=True, timeout=TIMEOUT,
                           env=env)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(r.stdout.startswith(PROMPTS), r.stdout[:100])
        check_printout(self, r.stdout[len(PROMPTS):], 3, 4)

    def test_installed_globally(self):
        prefix = os.path.join(self.dir.name, "prefix")
        subprocess.run([NPM, "install", "-g", "--prefix", prefix, self.tarballs[0]],
                       capture_output=True, check=True, timeout=TIMEOUT, env=self.npm_env())
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share/man/man1/matice.1")))
        env = clean_env()
        env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + env.get("PATH", "")
        self.dialogue(["matice"], env)

    def test_run_by_npx(self):
        self.dialogue([NPX, "--yes", "--package=" + self.tarballs[0], "matice"],
                      self.npm_env())


if __name__ == "__main__":
    unittest.main()
