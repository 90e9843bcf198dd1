#!/usr/bin/env python3
"""Fails when mandoc finds the manual page wanting: doc/matice.1 under mandoc -Tlint, style
messages included, so that a fault of the page's markup shows where the tests run.

Where mandoc is not installed the check is skipped (exit status 77, which ctest shows as skipped),
except where MATICE_MANDOC_REQUIRED is set in the environment: .ci/run installs mandoc and sets it
for README's test command, so that CI always checks.

Usage: manual_page_lint.py SOURCE_DIR"""
import os
import shutil
import subprocess
import sys

SKIPPED = 77


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else "."
    program = shutil.which("mandoc")
    if not program:
        print("mandoc is not installed (apt-get install mandoc): the manual page is not linted")
        return 1 if os.environ.get("MATICE_MANDOC_REQUIRED") else SKIPPED
    lint = subprocess.run([program, "-Tlint", "-W", "style", "doc/matice.1"], cwd=source,
                          capture_output=True, text=True)
    print(lint.stdout + lint.stderr, end="")
    if lint.returncode != 0:
        print(f"mandoc -Tlint -W style doc/matice.1 ended with status {lint.returncode}: mend "
              "each line it names above")
        return 1
    print("doc/matice.1: mandoc -Tlint -W style finds nothing")
    return 0


if __name__ == "__main__":
    sys.exit(main())
