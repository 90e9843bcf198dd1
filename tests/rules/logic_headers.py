#!/usr/bin/env python3
"""Fails when the program's logic includes a header from outside it.

The logic (src/console, src/dialogue, src/matrix) reaches the operating system only through
src/platform/platform.h: it includes its own headers, platform/platform.h, and of the C++
standard's only <cstdint>, <cstddef> and <cstring>. platform.h, which the logic includes, holds
to the same. So the same logic builds for every platform, and the tests run it whole over the
fake platform.

Usage: logic_headers.py SOURCE_DIR"""
import os
import re
import sys

LOGIC = ("console", "dialogue", "matrix")
STANDARD = {"cstdint", "cstddef", "cstring"}
PLATFORM = "platform/platform.h"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def faults_of(src, path):
    """Each include of the file at path (under src) that the logic may not make."""
    faults = []
    with open(os.path.join(src, path), encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            if kind == "<":
                if name not in STANDARD:
                    faults.append(f"{path}:{number}: includes <{name}>")
            elif name.split("/")[0] not in LOGIC and name != PLATFORM:
                faults.append(f'{path}:{number}: includes "{name}"')
            elif not os.path.isfile(os.path.join(src, name)):
                faults.append(f'{path}:{number}: includes "{name}", which is not in src/')
    return faults


def main():
    src = os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "src")
    files = [PLATFORM]
    for folder in LOGIC:
        for root, _, names in os.walk(os.path.join(src, folder)):
            files += sorted(os.path.relpath(os.path.join(root, name), src) for name in names
                            if name.endswith((".cpp", ".h")))
    faults = [fault for path in files for fault in faults_of(src, path)]
    if faults:
        print("The logic includes only its own headers, platform/platform.h and <"
              + ">, <".join(sorted(STANDARD)) + ">; it reaches the OS through platform.h alone:")
        for fault in faults:
            print(f"  src/{fault}")
        return 1
    print(f"{len(files)} files of the logic include no header from outside it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
