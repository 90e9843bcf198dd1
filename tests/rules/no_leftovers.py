#!/usr/bin/env python3
"""Fails when the source tree holds a leftover of a merge or an editor: a file named *.orig, *.rej
or *~, committed or not (but ignored by .gitignore). Without git, every file under the tree is
looked at, build folders (build*) aside.

Usage: no_leftovers.py SOURCE_DIR"""
import os
import re
import subprocess
import sys

LEFTOVER = re.compile(r"(\.orig|\.rej|~)$")


def files(source):
    try:
        listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True, check=True).stdout
        return [name for name in listed.decode("utf-8", "replace").split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, subfolders, names in os.walk(source):
            subfolders[:] = [d for d in subfolders if d != ".git" and not d.startswith("build")]
            found += [os.path.relpath(os.path.join(folder, n), source) for n in names]
        return found


def main(source):
    leftovers = sorted(name for name in files(source) if LEFTOVER.search(name))
    for name in leftovers:
        print("%s: a leftover of a merge or an editor; remove it" % name)
    return 1 if leftovers else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
