#!/usr/bin/env python3
"""Run by the target web (cmake/web.cmake): writes the page's service worker, TEMPLATE with its
line that begins "const build" filled in: the release, each file of the folder that the worker
keeps with its revision (the first 16 hex digits of its SHA-256), and the build's id, the digest
of those. Any change to a file so gives a new worker, which the browser installs. The worker
keeps every file but the licences and itself. It also writes the page's start.js from
START_TEMPLATE (minified by the build) with the build's id in its line that begins "var build",
so that a page knows its own build: the id is that of the files with start.js as its template
has it.

Usage: web_worker.py TEMPLATE WEB_FOLDER VERSION [START_TEMPLATE]"""
import hashlib
import json
import os
import re
import sys

template, web, version = sys.argv[1:4]
start_template = sys.argv[4] if len(sys.argv) > 4 else None


def revision(data):
    return hashlib.sha256(data).hexdigest()[:16]


def fill(text, begins, pattern, line, name):
    text, count = re.subn(pattern, lambda _: line, text, flags=re.M)
    if count != 1:
        sys.exit(f"{name}: no line that begins \"{begins}\"")
    return text


files = {}
for folder, _, names in os.walk(web):
    for name in names:
        path = os.path.relpath(os.path.join(folder, name), web).replace(os.sep, "/")
        if path == "service-worker.js" or re.search(r"(^|/)LICENSE", path):
            continue
        if start_template and path == "start.js":
            continue
        with open(os.path.join(folder, name), "rb") as data:
            files[path] = revision(data.read())
if start_template:
    with open(start_template, encoding="utf-8") as source:
        start = source.read()
    files["start.js"] = revision(start.encode())
files = dict(sorted(files.items()))
build_id = revision(json.dumps(files).encode())
if start_template:
    # Minified, the statement is the start of a longer line: var build="";(function(){...
    start = fill(start, "var build", r'^var build ?= ?"[^"\n]*";',
                 f"var build = {json.dumps(build_id)};", start_template)
    with open(os.path.join(web, "start.js"), "w", encoding="utf-8", newline="\n") as out:
        out.write(start)
    files["start.js"] = revision(start.encode())
line = "const build = " + json.dumps({"version": version, "id": build_id, "files": files},
                                     separators=(",", ":")) + ";"
with open(template, encoding="utf-8") as source:
    text = fill(source.read(), "const build", r"^const build = .*;$", line, template)
with open(os.path.join(web, "service-worker.js"), "w", encoding="utf-8") as out:
    out.write(text)
print(f"{web}/service-worker.js: build {build_id}, {len(files)} files")
