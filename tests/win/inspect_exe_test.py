"""Checks that inspect_exe.py finds what is wrong with the hardening and the resources of a built
exe: each case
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


def optional_header(data):
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    return pe + 24


def without_flag(bit):
    """An alteration that clears one of the optional header's DllCharacteristics flags."""
    def alter(data):
        at = optional_header(data) + 70
        (flags,) = struct.unpack_from("<H", data, at)
        assert flags & bit, "the flag %#x is not set to begin with" % bit
        return data[:at] + struct.pack("<H", flags & ~bit) + data[at + 2:]
    return alter


def without_relocations(data):
    """The base relocation directory's size made 0."""
    at = optional_header(data)
    (magic,) = struct.unpack_from("<H", data, at)
    size_at = at + (96 if magic == 0x10B else 112) + 5 * 8 + 4
    return data[:size_at] + struct.pack("<I", 0) + data[size_at + 4:]


def hardening_cases(machine):
    flags = dict(inspect_exe.DLL_FLAGS, **(inspect_exe.DLL_FLAGS_64 if machine == "x86-64" else {}))
    return [("without " + name, without_flag(bit), name) for name, bit in flags.items()] + [
        ("without relocations", without_relocations, "no base relocations"),
        ("without a stack protector",
         replace(inspect_exe.STACK_PROTECTOR, inspect_exe.STACK_PROTECTOR.replace(b"sm", b"sn")),
         "no stack protector"),
    ]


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
        for name, alter, complaint in hardening_cases(machine) + CASES:
            with open(path, "wb") as f:
                f.write(alter(data))
            found = inspect_exe.problems(machine, path)
            ok = len(found) == 1 and complaint in found[0]
            failed |= not ok
            print("%s %s: %s" % ("ok" if ok else "FAIL", name, "; ".join(found) or "nothing found"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
