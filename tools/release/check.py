#!/usr/bin/env python3
"""Checks a release folder made by tools/release.sh, offline, and says what is wrong:
- every file SHA256SUMS names is there, with that hash;
- each artifact it names has an SBOM (ARTIFACT.cdx.json) whose top component has its SHA-256;
- each file of the page's zip is in the zip's SBOM, with its SHA-256 and a licence, and each of
  its npm packages brings its licence file;
- each package whose program carries its C library inside (the static tarballs, the Windows zips
  and MSIs, the npm tarball, the page's zip) holds the notice of every library that its SBOM says
  the link took: a file with the bytes of that library's Debian copyright file;
- the provenance's subjects are exactly SHA256SUMS's entries but the provenance itself, with the
  same hashes;
- no SBOM, no provenance and no package's file list holds a path of the machine that made them
  (the paths given with --path, and any under /root, /home, /tmp or /build).
The CycloneDX schema is checked apart, by validate.mjs.

Usage: check.py FOLDER [--path PATH]...   Exit status 1 on any finding."""
import argparse
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

parser = argparse.ArgumentParser()
parser.add_argument("folder")
parser.add_argument("--path", action="append", default=[],
                    help="a path of the build machine that must appear nowhere")
args = parser.parse_args()
folder = args.folder
findings = []


def finding(text):
    findings.append(text)
    print("FINDING: " + text)


def sha256_of(name):
    with open(os.path.join(folder, name), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


sums = {}
for line in open(os.path.join(folder, "SHA256SUMS")):
    digest, name = line.rstrip("\n").split("  ", 1)
    sums[name] = digest
for name, digest in sums.items():
    if not os.path.isfile(os.path.join(folder, name)):
        finding("%s is in SHA256SUMS but not in the folder" % name)
    elif sha256_of(name) != digest:
        finding("%s does not have the hash that SHA256SUMS gives" % name)

# The source archive (matice-VERSION.tar.gz) is what the build starts from, not what it made: it
# has no SBOM and is no subject of the provenance, which names its commit. A detached signature
# (.sig) is a subject, and has no SBOM: it is part of the file it signs, whose SBOM there is.
source_archive = re.compile(r"^matice-[0-9.]+\.tar\.gz$")
artifacts = [n for n in sums if not n.endswith((".cdx.json", ".intoto.json", ".sig"))
             and not source_archive.match(n)]
for name in artifacts:
    sbom_name = name + ".cdx.json"
    if sbom_name not in sums:
        finding("%s has no SBOM in SHA256SUMS" % name)
        continue
    try:
        bom = json.load(open(os.path.join(folder, sbom_name)))
        top = bom["metadata"]["component"]
        hashes = {h["alg"]: h["content"] for h in top.get("hashes", [])}
    except (OSError, ValueError, KeyError) as error:
        finding("%s: no top component with hashes (%s)" % (sbom_name, error))
        continue
    if top.get("name") != name or hashes.get("SHA-256") != sums[name]:
        finding("%s: its top component is not %s with the hash SHA256SUMS gives"
                % (sbom_name, name))

# The page's zip: each file, with its hash and a licence.
for name in (n for n in artifacts if n.endswith("-web.zip")):
    try:
        bom = json.load(open(os.path.join(folder, name + ".cdx.json")))
    except (OSError, ValueError):
        continue
    listed = {c["name"]: c for c in bom.get("components", []) if c.get("type") == "file"}
    with zipfile.ZipFile(os.path.join(folder, name)) as z:
        for entry in z.namelist():
            if entry.endswith("/"):
                continue
            c = listed.get(entry)
            digest = hashlib.sha256(z.read(entry)).hexdigest()
            if c is None:
                finding("%s: %s is not in its SBOM" % (name, entry))
            elif {h["alg"]: h["content"] for h in c.get("hashes", [])}.get("SHA-256") != digest:
                finding("%s: %s is in its SBOM with another SHA-256" % (name, entry))
            elif not c.get("licenses"):
                finding("%s: %s is in its SBOM with no licence" % (name, entry))
    # Each npm package of the page's brings its licence file into the zip.
    for package in (c for c in bom.get("components", []) if c.get("purl", "").startswith("pkg:npm/")):
        notices = [f for f in listed.values() if re.search(r"/LICEN[CS]E[^/]*$", f["name"]) and
                   {"name": "matice:from-npm-package", "value": package["bom-ref"]} in
                   f.get("properties", [])]
        if not notices:
            finding("%s: no licence file of the npm package %s" % (name, package["name"]))

# The notices: each library linked in, by the SHA-256 of its Debian copyright file, in the package.
NOTICED = re.compile(r"(\.tar\.gz|-win(32|64)\.(zip|msi)|\.tgz|-web\.zip)$")


def file_hashes(name):
    """The SHA-256 of each file inside a package: {hash: path inside}."""
    path = os.path.join(folder, name)
    found = {}
    if name.endswith((".tar.gz", ".tgz")):
        with tarfile.open(path) as t:
            for m in t:
                if m.isfile():
                    found[hashlib.sha256(t.extractfile(m).read()).hexdigest()] = m.name
    elif name.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            for n in z.namelist():
                found[hashlib.sha256(z.read(n)).hexdigest()] = n
    elif name.endswith(".msi"):
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(["msiextract", "-C", scratch, path], capture_output=True, check=True)
            for root, _, names in os.walk(scratch):
                for n in names:
                    with open(os.path.join(root, n), "rb") as f:
                        found[hashlib.sha256(f.read()).hexdigest()] = os.path.join(root, n)
    return found


for name in (n for n in artifacts if NOTICED.search(n)):
    try:
        bom = json.load(open(os.path.join(folder, name + ".cdx.json")))
        held = file_hashes(name)
    except (OSError, ValueError, subprocess.CalledProcessError, tarfile.TarError,
            zipfile.BadZipFile):
        continue  # found wanting above
    program = [c for c in bom.get("components", []) if c.get("bom-ref") == "matice"]
    libraries = program[0].get("components", []) if program else []
    if not libraries:
        finding("%s: its SBOM names nothing that the link took" % name)
    for library in libraries:
        properties = {p["name"]: p["value"] for p in library.get("properties", [])}
        notice = properties.get("matice:notice-sha256")
        if not notice:
            finding("%s: its SBOM gives no notice of %s, which the link took" % (
                name, library.get("name")))
        elif notice not in held:
            finding("%s: no notice of %s, which the link took (its Debian copyright file)" % (
                name, library.get("name")))

# The provenance: its subjects are SHA256SUMS's entries, itself left out.
provenances = [n for n in sums if n.endswith(".intoto.json")]
if len(provenances) != 1:
    finding("SHA256SUMS names %d provenance files, not 1" % len(provenances))
for name in provenances:
    try:
        statement = json.load(open(os.path.join(folder, name)))
        subjects = {s["name"]: s["digest"]["sha256"] for s in statement["subject"]}
    except (OSError, ValueError, KeyError) as error:
        finding("%s: no subjects (%s)" % (name, error))
        continue
    expected = {n: d for n, d in sums.items() if n != name and not source_archive.match(n)}
    for n in sorted(set(expected) | set(subjects)):
        if n not in subjects:
            finding("%s: %s is in SHA256SUMS but not a subject" % (name, n))
        elif n not in expected:
            finding("%s: subject %s is not in SHA256SUMS" % (name, n))
        elif subjects[n] != expected[n]:
            finding("%s: subject %s has another hash than in SHA256SUMS" % (name, n))

# No path of the build machine: in the SBOMs, the provenance, and the packages' file lists.
machine = re.compile("|".join([re.escape(p) for p in args.path] +
                              [r"/root/", r"/home/", r"/tmp/", r"/build/"]))


def file_list(name):
    path = os.path.join(folder, name)
    if name.endswith(".deb"):
        return subprocess.run(["dpkg-deb", "-c", path], capture_output=True, text=True,
                              check=True).stdout
    if name.endswith(".rpm"):
        return subprocess.run(["rpm", "-qlp", path], capture_output=True, text=True,
                              check=True).stdout
    if name.endswith((".tar.gz", ".tgz")):
        with tarfile.open(path) as t:
            return "\n".join(t.getnames())
    if name.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            return "\n".join(z.namelist())
    if name.endswith(".msi"):
        with tempfile.TemporaryDirectory() as scratch:
            return subprocess.run(["msiextract", "-C", scratch, path], capture_output=True,
                                  text=True, check=True).stdout.replace(scratch, "")
    return ""


for name in sums:
    if not os.path.isfile(os.path.join(folder, name)):
        continue
    if name.endswith((".cdx.json", ".intoto.json")):
        text = open(os.path.join(folder, name)).read()
        where = "its text"
    else:
        try:
            text = file_list(name)
        except (subprocess.CalledProcessError, OSError, ValueError, tarfile.TarError,
                zipfile.BadZipFile) as error:
            finding("%s: its file list cannot be read (%s)" % (name, error))
            continue
        where = "its file list"
    hit = machine.search(text)
    if hit:
        finding("%s: %s holds a path of the build machine: %s" % (name, where, hit.group(0)))

if findings:
    print("check.py: %d findings in %s" % (len(findings), folder))
    sys.exit(1)
print("check.py: %s: %d artifacts, each with its SBOM; the page's %s files listed; the "
      "provenance's %d subjects are SHA256SUMS's entries; no path of the build machine" % (
          folder, len(artifacts), "zip's", len(subjects)))
