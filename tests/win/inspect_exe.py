"""Checks built Windows executables without running them: each is a PE file of the given machine
type, for the console subsystem, that imports system DLLs only.

Usage: python3 inspect_exe.py MACHINE EXE [MACHINE EXE ...]
  MACHINE is i386 or x86-64. OBJDUMP names the objdump to use (default: the mingw-w64 one).
"""

import os
import re
import subprocess
import sys

OBJDUMP = os.environ.get("OBJDUMP", "x86_64-w64-mingw32-objdump")

# What a stock Windows has: the kernel and the system's C runtime.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}

# objdump's name for the file format, and the optional header's magic, of each machine type.
FORMATS = {"i386": ("pei-i386", "010b"), "x86-64": ("pei-x86-64", "020b")}

CONSOLE_SUBSYSTEM = 3


def headers(exe):
    return subprocess.run([OBJDUMP, "-p", exe], capture_output=True, text=True,
                          check=True).stdout


def problems(machine, exe):
    """What is wrong with exe as a console program of this machine type; empty when nothing."""
    if not os.path.isfile(exe):
        return ["%s does not exist" % exe]
    text = headers(exe)
    found = []
    form, magic = FORMATS[machine]
    if not re.search(r"file format %s$" % re.escape(form), text, re.M):
        found.append("not a %s file" % form)
    m = re.search(r"^Magic\s+([0-9a-f]+)", text, re.M)
    if not m or m.group(1) != magic:
        found.append("optional header magic %s, not %s" % (m and m.group(1), magic))
    m = re.search(r"^Subsystem\s+([0-9a-f]+)", text, re.M)
    if not m or int(m.group(1), 16) != CONSOLE_SUBSYSTEM:
        found.append("subsystem %s, not the console (3)" % (m and m.group(1)))
    dlls = re.findall(r"DLL Name: (\S+)", text)
    if not dlls:
        found.append("no imports found")
    others = sorted(d for d in dlls if d.lower() not in SYSTEM_DLLS)
    if others:
        found.append("imports DLLs that are not the system's: %s" % ", ".join(others))
    return found


def main(args):
    if not args or len(args) % 2 or any(m not in FORMATS for m in args[::2]):
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for machine, exe in zip(args[::2], args[1::2]):
        found = problems(machine, exe)
        dlls = ", ".join(re.findall(r"DLL Name: (\S+)", headers(exe))) if not found else ""
        print("%s %s: %s" % ("FAIL" if found else "ok", exe,
                             "; ".join(found) if found else
                             "%s, console, %d bytes, imports %s" % (machine, os.path.getsize(exe),
                                                                    dlls)))
        failed |= bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
