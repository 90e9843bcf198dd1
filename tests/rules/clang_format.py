#!/usr/bin/env python3
"""Fails when a C++ file of src/ or tests/ is not as clang-format formats it with the project's
.clang-format.

The version is pinned to Debian 12's clang-format-14: another version formats some constructs
otherwise, and the tree is kept as this one leaves it. Where clang-format-14 is not installed the
check is skipped (exit status 77, which ctest shows as skipped), except where
MATICE_CLANG_FORMAT_REQUIRED is set in the environment: .ci/run installs clang-format-14 and sets it
for README's test command, so that CI always checks.

Usage: clang_format.py SOURCE_DIR"""
import os
import shutil
import subprocess
import sys

CLANG_FORMAT = "clang-format-14"
SKIPPED = 77


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else "."
    program = shutil.which(CLANG_FORMAT)
    if not program:
        print(f"{CLANG_FORMAT} is not installed (apt-get install {CLANG_FORMAT}): "
              "the formatting of src/ and tests/ is not checked")
        return 1 if os.environ.get("MATICE_CLANG_FORMAT_REQUIRED") else SKIPPED
    files = sorted(os.path.relpath(os.path.join(root, name), source)
                   for folder in ("src", "tests")
                   for root, _, names in os.walk(os.path.join(source, folder))
                   if "node_modules" not in root.split(os.sep)  # the suites' installed packages
                   for name in names if name.endswith((".cpp", ".h")))
    check = subprocess.run([program, "--dry-run", "--Werror", "--style=file", *files],
                           cwd=source, capture_output=True, text=True)
    if check.returncode != 0:
        # The first lines of each finding: the file, the line and the line as it stands.
        print(check.stderr, end="")
        unformatted = sorted({line.split(":", 1)[0] for line in check.stderr.splitlines()
                              if ": error: code should be clang-formatted" in line})
        print(f"{len(unformatted)} of {len(files)} files are not formatted; to format them:")
        print(f"  {CLANG_FORMAT} -i " + " ".join(unformatted))
        return 1
    print(f"{len(files)} files of src/ and tests/ are formatted as {CLANG_FORMAT} formats them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
