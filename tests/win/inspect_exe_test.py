"""Checks that inspect_exe.py finds what is wrong with the resources of a built exe: each case
alters a copy of a good exe in one place, and the inspection must name that fault and only it.

Usage: python3 inspect_exe_test.py MACHINE EXE   (a good exe, as inspect_exe.py takes it)
"""

import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inspect_exe  # noqa: E402


def replace(old, new):
    """An alteration that replaces the first occurrence of old by new, of the same length."""
    def alter(data):
        assert old in data and len(old) == len(new), "nothing to alter: %r" % old
        return data.replace(old, new, 1)
    return alter


def utf16(text):
    return text.encode("utf-16-le")


def version_text():
    return ".".join(str(n) for n in inspect_exe.project_version())


def fixed_patch_level(data):
    """The patch level in the fixed part's file version, which follows its signature."""
    at = data.index(struct.pack("<I", inspect_exe.FIXED_FILE_INFO_SIGNATURE))
    return data[:at + 12] + bytes([data[at + 12] ^ 1]) + data[at + 13:]


def manifest_retyped(data):
    """The manifest's entry in the top directory of the resources given another type."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        name, raw = struct.unpack_from("<8s12xI", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            named, numbered = struct.unpack_from("<12xHH", data, raw)
            for j in range(named + numbered):
                entry = raw + 16 + 8 * j
                if struct.unpack_from("<I", data, entry)[0] == inspect_exe.RT_MANIFEST:
                    return data[:entry] + struct.pack("<I", 25) + data[entry + 4:]
    raise AssertionError("no manifest in the resources")


# Each case: what it alters, how, and a piece of the one complaint it must bring.
CASES = [
    ("execution level", replace(b'"asInvoker"', b'"asInvokeX"'), "execution level"),
    ("a supportedOS entry", replace(b"{35138b9a", b"{35138b9b"), "supportedOS"),
    ("an active code page", replace(b"<!-- Windows 7 -->", b"<activeCodePage/> "), "code page"),
    ("manifest no XML", replace(b"</assembly>", b"</assembly "), "well-formed"),
    ("manifest missing", manifest_retyped, "no application manifest"),
    ("file version text", lambda d: replace(utf16(version_text()),
                                            utf16("9" * len(version_text())))(d), "FileVersion"),
    ("file name", replace(utf16("matice.exe"), utf16("matice.com")), "OriginalFilename"),
    ("product name", replace(utf16("ProductName"), utf16("ProductNamf")), "ProductName"),
    ("fixed version", fixed_patch_level, "file and product version"),
]


def main(args):
    if len(args) != 2 or args[0] not in inspect_exe.FORMATS:
        print(__doc__, file=sys.stderr)
        return 2
    machine, exe = args
    good = inspect_exe.problems(machine, exe)
    if good:
        print("FAIL %s is not a good exe to start from: %s" % (exe, "; ".join(good)))
        return 1
    with open(exe, "rb") as f:
        data = f.read()
    failed = False
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, os.path.basename(exe))
        for name, alter, complaint in CASES:
            with open(path, "wb") as f:
                f.write(alter(data))
            found = inspect_exe.problems(machine, path)
            ok = len(found) == 1 and complaint in found[0]
            failed |= not ok
            print("%s %s: %s" % ("ok" if ok else "FAIL", name, "; ".join(found) or "nothing found"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
