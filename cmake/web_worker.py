#!/usr/bin/env python3
"""Run by the target web (cmake/web.cmake): writes the page's service worker, TEMPLATE with its
line that begins "const build" filled in: the release, each file of the folder that the worker
keeps with its revision (the first 16 hex digits of its SHA-256), and the build's id, the digest
of those. Any change to a file so gives a new worker, which the browser installs. The worker
keeps every file but the licences and itself.

Usage: web_worker.py TEMPLATE WEB_FOLDER VERSION"""
import hashlib
import json
import os
import re
import sys

template, web, version = sys.argv[1:4]
files = {}
for folder, _, names in os.walk(web):
    for name in names:
        path = os.path.relpath(os.path.join(folder, name), web).replace(os.sep, "/")
        if path == "service-worker.js" or re.search(r"(^|/)LICENSE", path):
            continue
        with open(os.path.join(folder, name), "rb") as data:
            files[path] = hashlib.sha256(data.read()).hexdigest()[:16]
files = dict(sorted(files.items()))
build_id = hashlib.sha256(json.dumps(files).encode()).hexdigest()[:16]
line = "const build = " + json.dumps({"version": version, "id": build_id, "files": files},
                                     separators=(",", ":")) + ";"
with open(template, encoding="utf-8") as source:
    text, count = re.subn(r"^const build = .*;$", lambda _: line, source.read(), flags=re.M)
if count != 1:
    sys.exit(f"{template}: no line that begins \"const build = \"")
with open(os.path.join(web, "service-worker.js"), "w", encoding="utf-8") as out:
    out.write(text)
print(f"{web}/service-worker.js: build {build_id}, {len(files)} files")
