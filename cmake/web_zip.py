#!/usr/bin/env python3
"""Run by the target web-zip (cmake/web.cmake): packs the page's folder as a zip that holds one
folder, its files in the order of their names, at the time of the last commit (SOURCE_DATE_EPOCH
when set) and with no owner, so that one commit gives the same zip wherever it is made.

Usage: web_zip.py WEB_FOLDER NAME OUTPUT SOURCE_DIR"""
import os
import subprocess
import sys
import time
import zipfile

web, name, output, source = sys.argv[1:5]
epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
    ["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True,
    check=True).stdout.strip()
when = time.gmtime(int(epoch))[:6]
files = sorted(os.path.relpath(os.path.join(folder, file), web)
               for folder, _, names in os.walk(web) for file in names)
with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for file in files:
        entry = zipfile.ZipInfo(f"{name}/{file}", when)
        entry.create_system = 3  # Unix, for the permissions below
        entry.external_attr = 0o100644 << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(web, file), "rb") as data:
            archive.writestr(entry, data.read(), compresslevel=9)
print(f"{output}: {len(files)} files")
