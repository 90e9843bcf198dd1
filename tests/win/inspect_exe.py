"""Checks built Windows executables without running them: each is a PE file of the given machine
type, for the console subsystem, that imports system DLLs only, is hardened (placed at a random
address, with relocations to move it; data not executable; high-entropy addresses on 64-bit;
terminal-server aware; a stack protector linked in), and carries a version resource with the
project's version and an application manifest.

Usage: python3 inspect_exe.py MACHINE EXE [MACHINE EXE ...]
  MACHINE is i386 or x86-64. OBJDUMP names the objdump to use (default: the mingw-w64 one).
"""

import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

OBJDUMP = os.environ.get("OBJDUMP", "x86_64-w64-mingw32-objdump")

# What a stock Windows has: the kernel and the system's C runtime, and the system's security
# services, from which the stack protector's runtime takes the random value of its guard.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll"}

# The optional header's DllCharacteristics flags that every exe must have, by name, and those that
# only a 64-bit one can have.
DLL_FLAGS = {"DYNAMIC_BASE": 0x0040, "NX_COMPAT": 0x0100, "TERMINAL_SERVER_AWARE": 0x8000}
DLL_FLAGS_64 = {"HIGH_ENTROPY_VA": 0x0020}

# The stack protector's runtime ends a run whose stack was overwritten with this text.
STACK_PROTECTOR = b"*** stack smashing detected ***"

# objdump's name for the file format, and the optional header's magic, of each machine type.
FORMATS = {"i386": ("pei-i386", "010b"), "x86-64": ("pei-x86-64", "020b")}

CONSOLE_SUBSYSTEM = 3

RT_VERSION = 16
RT_MANIFEST = 24
VFT_APP = 1
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD

# The supportedOS entries of Windows 7, 8, 8.1 and 10/11.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}


def project_version():
    """The version set once in the project's CMakeLists.txt, as a tuple of three numbers."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(path, encoding="utf-8") as f:
        m = re.search(r"project\(matice\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", f.read())
    return tuple(int(n) for n in m.groups())


def hardening(data):
    """The DllCharacteristics flags of a PE image, as a number, and whether it has base
    relocations."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    (flags,) = struct.unpack_from("<H", data, optional + 70)
    directories = optional + (96 if magic == 0x10B else 112)
    _, relocations_size = struct.unpack_from("<II", data, directories + 5 * 8)
    return flags, relocations_size > 0


def hardening_problems(machine, data):
    """What the exe lacks of the hardening every build has; empty when nothing."""
    flags, relocatable = hardening(data)
    wanted = dict(DLL_FLAGS, **(DLL_FLAGS_64 if machine == "x86-64" else {}))
    found = ["DllCharacteristics lack %s" % name for name, bit in wanted.items() if not flags & bit]
    if not relocatable:
        found.append("no base relocations: the image cannot be moved")
    if STACK_PROTECTOR not in data:
        found.append("no stack protector runtime")
    return found


def flag_names(machine, data):
    flags, _ = hardening(data)
    wanted = dict(DLL_FLAGS, **(DLL_FLAGS_64 if machine == "x86-64" else {}))
    return [name for name, bit in wanted.items() if flags & bit]


def resources(data):
    """The resources of a PE image: {(type, id): bytes}, for numeric types and ids."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_size == 0:
        return {}
    table = optional + optional_size
    spans = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in spans:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError("RVA %#x in no section" % rva)

    base = offset(rsrc_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", data, base + directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield (None if name & 0x80000000 else name), target

    found = {}
    for kind, kinds in entries(0):
        for ident, idents in entries(kinds & 0x7FFFFFFF):
            # One language each: the resource's data entry.
            for _, leaf in entries(idents & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                if kind is not None and ident is not None:
                    found[(kind, ident)] = data[offset(rva):offset(rva) + size]
    return found


def version_blocks(data, at=0):
    """A block of a version resource and its children: (key, value bytes, [children])."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        block = version_blocks(data, child)
        children.append(block[:3])
        child = (child + block[3] + 3) & ~3
    return key, value, children, length


def version_problems(data, version):
    """What is wrong with a version resource; empty when nothing."""
    key, fixed, children, _ = version_blocks(data)
    found = []
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        return ["the version resource is not a VS_VERSION_INFO"]
    signature, _, file_ms, file_ls, product_ms, product_ls, _, _, _, file_type = \
        struct.unpack_from("<10I", fixed)
    want = ((version[0] << 16) | version[1], version[2] << 16)
    if signature != FIXED_FILE_INFO_SIGNATURE:
        found.append("the version resource's fixed part has no signature")
    if (file_ms, file_ls) != want or (product_ms, product_ls) != want:
        found.append("file and product version %#x.%#x, %#x.%#x, not %d.%d.%d.0"
                     % (file_ms, file_ls, product_ms, product_ls, *version))
    if file_type != VFT_APP:
        found.append("file type %d, not a program (1)" % file_type)
    strings = {}
    for name, _, tables in children:
        if name == "StringFileInfo":
            for _, _, table in tables:
                for text_key, text, _ in table:
                    strings[text_key] = text.decode("utf-16-le").rstrip("\0")
    text = ".".join(str(n) for n in version)
    expected = {"ProductName": "matice", "OriginalFilename": "matice.exe",
                "FileVersion": text, "ProductVersion": text}
    for name, value in expected.items():
        if strings.get(name) != value:
            found.append("%s is %r, not %r" % (name, strings.get(name), value))
    if not strings.get("FileDescription"):
        found.append("no FileDescription")
    return found


def manifest_problems(data):
    """What is wrong with an application manifest; empty when nothing."""
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as e:
        return ["the manifest is no well-formed XML: %s" % e]
    found = []

    def named(local):
        return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == local]

    levels = [e.get("level") for e in named("requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        found.append("requested execution level %s, not asInvoker" % levels)
    systems = {e.get("Id", "").lower() for e in named("supportedOS")}
    if systems != SUPPORTED_OS:
        found.append("supportedOS entries %s, not those of Windows 7 to 11" % sorted(systems))
    # The program writes and reads in the system's code pages; the manifest must not change them.
    if named("activeCodePage"):
        found.append("the manifest sets an active code page")
    return found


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
    with open(exe, "rb") as f:
        data = f.read()
    try:
        found.extend(hardening_problems(machine, data))
        found_resources = resources(data)
    except (ValueError, struct.error) as e:
        return found + ["headers or resources unreadable: %s" % e]
    version = found_resources.get((RT_VERSION, 1))
    if version is None:
        found.append("no version resource")
    else:
        found.extend(version_problems(version, project_version()))
    manifest = found_resources.get((RT_MANIFEST, 1))
    if manifest is None:
        found.append("no application manifest")
    else:
        found.extend(manifest_problems(manifest))
    return found


def main(args):
    if not args or len(args) % 2 or any(m not in FORMATS for m in args[::2]):
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for machine, exe in zip(args[::2], args[1::2]):
        found = problems(machine, exe)
        dlls = ", ".join(re.findall(r"DLL Name: (\S+)", headers(exe))) if not found else ""
        if not found:
            with open(exe, "rb") as f:
                flags = ", ".join(flag_names(machine, f.read()))
        print("%s %s: %s" % ("FAIL" if found else "ok", exe,
                             "; ".join(found) if found else
                             "%s, console, %d bytes, imports %s, flags %s, relocations, stack "
                             "protector, version %s, manifest"
                             % (machine, os.path.getsize(exe), dlls, flags,
                                ".".join(str(n) for n in project_version()))))
        failed |= bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
