#!/usr/bin/env python3
"""Run by the target npm (cmake/node.cmake): packs the package's folder as the tarball that
`npm install` takes, every file under package/, in the order of their names, at one fixed time,
with no owner, mode 0755 for the programs that package.json's "bin" names and 0644 for the rest,
whatever the umask or the checkout gave them. Only Python and its zlib write the bytes, so one
commit gives the same tarball whatever Node or npm the machine has.

Usage: npm_pack.py FOLDER OUTPUT"""
import gzip
import io
import json
import os
import sys
import tarfile

folder, output = sys.argv[1:3]
TIME = 499162500  # 1985-10-26 08:15 UTC, the time npm gives every file it packs
programs = set(os.path.normpath(p) for p in json.load(
    open(os.path.join(folder, "package.json"))).get("bin", {}).values())
files = sorted(os.path.relpath(os.path.join(root, name), folder)
               for root, _, names in os.walk(folder) for name in names)

packed = io.BytesIO()
with tarfile.open(fileobj=packed, mode="w", format=tarfile.USTAR_FORMAT) as tar:
    for name in files:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        entry = tarfile.TarInfo("package/" + name)
        entry.size = len(data)
        entry.mtime = TIME
        entry.mode = 0o755 if name in programs else 0o644
        entry.uid = entry.gid = 0
        entry.uname = entry.gname = ""
        tar.addfile(entry, io.BytesIO(data))
with open(output, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0,
                                             compresslevel=9) as z:
    z.write(packed.getvalue())
print("%s: %d files" % (output, len(files)))
