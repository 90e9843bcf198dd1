"""Sets the package code and the two times in an MSI's summary information, in place.

wixl writes a random package code and the time it ran. This writes the given time (seconds since
1970) and then a package code derived from the whole finished MSI: the SHA-256 of its bytes, with
that time in place and the package code's own field blank (a code of zeros), made into a GUID. So
two builds of one source give the same MSI, and an MSI that differs in any byte (what it holds,
its properties, its tables, the tools that made it) has another package code, as Windows
Installer expects of a package code. Usage: msi_summary.py MSI EPOCH
An MSI is a compound file; its summary information is a small stream, kept in the mini stream.
Only bytes of the same length are replaced, so no sector moves.
"""
import hashlib
import struct
import sys
import uuid

SPECIAL = 0xFFFFFFFA  # sector ids from here on end a chain or mark a special sector
STREAM = "\x05SummaryInformation"
REVISION, CREATED, SAVED = 9, 12, 13  # the package code, the times of creation and of saving
VT_LPSTR, VT_FILETIME = 30, 64
BLANK_CODE = "{%s}" % uuid.UUID(int=0)


class CompoundFile:
    def __init__(self, data):
        self.data = data
        if data[:8] != b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
            raise ValueError("not a compound file")
        self.sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini = 1 << struct.unpack_from("<H", data, 0x20)[0]
        directory, self.cutoff, mini_fat = struct.unpack_from("<I4xII", data, 0x30)
        fat_sectors = [s for s in struct.unpack_from("<109I", data, 0x4C) if s < SPECIAL]
        if struct.unpack_from("<I", data, 0x48)[0]:
            raise ValueError("a compound file this large is not expected here")
        self.fat = []
        for s in fat_sectors:
            self.fat += struct.unpack_from("<%dI" % (self.sector // 4), data, self.offset(s))
        self.entries = self.read(self.chain(directory))
        table = self.read(self.chain(mini_fat))
        self.mini_fat = struct.unpack("<%dI" % (len(table) // 4), table)
        self.container = self.chain(self.entry(0)[1])

    def offset(self, sector):
        return (sector + 1) * self.sector

    def chain(self, start, table=None):
        table = self.fat if table is None else table
        sectors = []
        while start < SPECIAL:
            sectors.append(start)
            start = table[start]
        return sectors

    def read(self, sectors):
        return b"".join(self.data[self.offset(s):self.offset(s) + self.sector] for s in sectors)

    def entry(self, index):
        raw = self.entries[index * 128:(index + 1) * 128]
        name_bytes = struct.unpack_from("<H", raw, 0x40)[0]
        name = raw[:max(name_bytes - 2, 0)].decode("utf-16-le")
        start, size = struct.unpack_from("<II", raw, 0x74)
        return name, start, size

    def stream_offsets(self, name):
        """The offset in the file of each byte of a stream."""
        for index in range(len(self.entries) // 128):
            entry_name, start, size = self.entry(index)
            if entry_name == name:
                break
        else:
            raise ValueError("no stream %r" % name)
        offsets = []
        if size < self.cutoff:
            for m in self.chain(start, self.mini_fat):
                at = m * self.mini
                base = self.offset(self.container[at // self.sector]) + at % self.sector
                offsets += range(base, base + self.mini)
        else:
            for s in self.chain(start):
                offsets += range(self.offset(s), self.offset(s) + self.sector)
        return offsets[:size]


def package_code(data):
    """The GUID made of the first 16 bytes of the SHA-256 of the MSI's bytes, with the version and
    variant bits of RFC 9562's version 8 (a GUID of its maker's own making, here a hash)."""
    digest = bytearray(hashlib.sha256(data).digest()[:16])
    digest[6] = (digest[6] & 0x0F) | 0x80  # version 8
    digest[8] = (digest[8] & 0x3F) | 0x80  # the variant of RFC 9562
    return "{%s}" % str(uuid.UUID(bytes=bytes(digest))).upper()


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = bytearray(f.read())
    offsets = CompoundFile(bytes(data)).stream_offsets(STREAM)
    stream = bytearray(data[o] for o in offsets)
    # A property set: a header, the first section's offset, then (id, offset) pairs in it.
    section = struct.unpack_from("<I", stream, 44)[0]
    count = struct.unpack_from("<I", stream, section + 4)[0]
    code_at = None
    found = set()
    for i in range(count):
        pid, at = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        at += section
        kind = struct.unpack_from("<I", stream, at)[0]
        if pid == REVISION and kind == VT_LPSTR:
            length = struct.unpack_from("<I", stream, at + 4)[0]
            if length != len(BLANK_CODE) + 1:
                raise ValueError("the package code is not as long as a GUID in braces")
            code_at = at + 8
        elif pid in (CREATED, SAVED) and kind == VT_FILETIME:
            # 100 ns steps since 1601-01-01.
            struct.pack_into("<Q", stream, at + 4, (epoch + 11644473600) * 10000000)
        else:
            continue
        found.add(pid)
    if found != {REVISION, CREATED, SAVED}:
        raise ValueError("the summary information lacks the package code or a time")

    def write_code(code):
        stream[code_at:code_at + len(code)] = code.encode("ascii")
        for o, byte in zip(offsets, stream):
            data[o] = byte

    write_code(BLANK_CODE)
    write_code(package_code(data))
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
