#!/usr/bin/env python3
"""Writes a release's manifests for the Windows package managers into its folder, from what the
folder holds: winget's three manifests of the version (ManifestVersion 1.10.0) and Scoop's app
manifest (for the project's bucket, bucket/matice.json of the repository). Every hash is read from
the folder's SHA256SUMS, written before them; the MSIs' codes, names and versions from each MSI's
Property table (msitools' msiinfo); the licence from the MSI's SBOM.

The installers are the two MSIs (machine-wide, replacing an older matice of their machine type,
which the MSI's UpgradeCode names) and the two zips, whose matice.exe winget and Scoop put on the
user's PATH as "matice". The files are downloaded from HOMEPAGE/release/, where each release's
folder is served, every file name carrying its version.

Usage: windows_manifests.py FOLDER --version VERSION --homepage HOMEPAGE NAME...
NAME... are the manifests' file names, as tools/release/artifacts lists them: each must be one
that this writes, and each that it writes must be named."""
import argparse
import json
import os
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("folder")
parser.add_argument("--version", required=True)
parser.add_argument("--homepage", required=True)
parser.add_argument("names", nargs="+")
args = parser.parse_args()
version = args.version
folder = args.folder
download = args.homepage + "/release/"
identifier = "matice.matice"
manifest_version = "1.10.0"
machines = {"win64": "x64", "win32": "x86"}
scoop_machines = {"win64": "64bit", "win32": "32bit"}

sums = {}
for line in open(os.path.join(folder, "SHA256SUMS")):
    digest, name = line.rstrip("\n").split("  ", 1)
    sums[name] = digest


def hash_of(name):
    if name not in sums:
        sys.exit("windows_manifests.py: SHA256SUMS names no %s" % name)
    return sums[name]


def msi_table(msi, table):
    """The rows of an MSI's table, each a list of its fields, the three heading lines left out."""
    said = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True,
                          text=True).stdout
    return [row.split("\t") for row in said.splitlines()[3:]]


def msi_summary(msi):
    said = subprocess.run(["msiinfo", "suminfo", msi], check=True, capture_output=True,
                          text=True).stdout
    return dict(line.split(": ", 1) for line in said.splitlines() if ": " in line)


msis = {}
for machine in machines:
    name = "matice-%s-%s.msi" % (version, machine)
    path = os.path.join(folder, name)
    properties = dict(msi_table(path, "Property"))
    # The version that Apps & Features shows is the MSI's own: winget's must be the same, or
    # winget would offer the installed version as an upgrade of itself, for ever.
    if properties["ProductVersion"] != version:
        sys.exit("windows_manifests.py: %s has ProductVersion %s, not %s"
                 % (name, properties["ProductVersion"], version))
    msis[machine] = properties
    msis[machine]["summary"] = msi_summary(path)["Subject"]
publisher = msis["win64"]["Manufacturer"]
description = msis["win64"]["summary"]
licences = json.load(open(os.path.join(folder, "matice-%s-win64.msi.cdx.json" % version)))
licence = " AND ".join(entry["license"].get("id") or entry["license"]["name"]
                       for entry in licences["metadata"]["component"]["licenses"])


def yaml_value(value):
    # JSON's quoted strings are YAML's too: every value is written quoted, so that none is read
    # as a number or a date ("1.10" or "1.0").
    return json.dumps(value, ensure_ascii=False) if isinstance(value, str) else str(value)


def yaml(value, indent=0):
    """Block YAML of dictionaries, lists and strings, in the order given."""
    pad = " " * indent
    lines = []
    if isinstance(value, dict):
        for key, item in value.items():
            if isinstance(item, (dict, list)):
                lines.append("%s%s:" % (pad, key))
                lines.extend(yaml(item, indent + 2))
            else:
                lines.append("%s%s: %s" % (pad, key, yaml_value(item)))
    else:
        for item in value:
            inner = yaml(item, indent + 2) if isinstance(item, (dict, list)) else [
                pad + "  " + yaml_value(item)]
            lines.append(pad + "- " + inner[0].lstrip())
            lines.extend(inner[1:])
    return lines


def write(name, lines_or_text, schema_line=None):
    text = lines_or_text if isinstance(lines_or_text, str) else "\n".join(lines_or_text) + "\n"
    if schema_line:
        text = schema_line + "\n" + text
    with open(os.path.join(folder, name), "w", newline="\n") as f:
        f.write(text)
    written.append(name)


def winget(kind, schema, fields):
    head = {"PackageIdentifier": identifier, "PackageVersion": version}
    tail = {"ManifestType": kind, "ManifestVersion": manifest_version}
    schema_line = ("# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json"
                   % (schema, manifest_version))
    return yaml({**head, **fields, **tail}), schema_line


written = []
installers = []
for machine, arch in machines.items():
    msi = msis[machine]
    installers.append({
        "Architecture": arch,
        "InstallerType": "msi",
        "Scope": "machine",
        "InstallerUrl": download + "matice-%s-%s.msi" % (version, machine),
        "InstallerSha256": hash_of("matice-%s-%s.msi" % (version, machine)).upper(),
        "ProductCode": msi["ProductCode"],
        "AppsAndFeaturesEntries": [{
            "DisplayName": msi["ProductName"],
            "Publisher": msi["Manufacturer"],
            "DisplayVersion": msi["ProductVersion"],
            "ProductCode": msi["ProductCode"],
            "UpgradeCode": msi["UpgradeCode"],
        }],
    })
for machine, arch in machines.items():
    zip_name = "matice-%s-%s.zip" % (version, machine)
    installers.append({
        "Architecture": arch,
        "InstallerType": "zip",
        "NestedInstallerType": "portable",
        "NestedInstallerFiles": [{
            "RelativeFilePath": "matice-%s-%s\\matice.exe" % (version, machine),
            "PortableCommandAlias": "matice",
        }],
        "InstallerUrl": download + zip_name,
        "InstallerSha256": hash_of(zip_name).upper(),
    })
lines, schema_line = winget("version", "version", {"DefaultLocale": "en-US"})
write(identifier + ".yaml", lines, schema_line)
lines, schema_line = winget("installer", "installer", {"Installers": installers})
write(identifier + ".installer.yaml", lines, schema_line)
lines, schema_line = winget("defaultLocale", "defaultLocale", {
    "PackageLocale": "en-US",
    "Publisher": publisher,
    "PackageName": "matice",
    "PackageUrl": args.homepage,
    "License": licence,
    "ShortDescription": description,
    "Commands": ["matice"],
})
write(identifier + ".locale.en-US.yaml", lines, schema_line)

# Scoop: the zips, and how its autoupdate finds a newer version and its hashes (in SHA256SUMS).
architecture = {}
for machine, scoop_machine in scoop_machines.items():
    zip_name = "matice-%s-%s.zip" % (version, machine)
    architecture[scoop_machine] = {"url": download + zip_name, "hash": hash_of(zip_name),
                                   "extract_dir": "matice-%s-%s" % (version, machine)}
scoop = {
    "version": version,
    "description": description,
    "homepage": args.homepage,
    "license": licence,
    "architecture": architecture,
    "bin": "matice.exe",
    "checkver": {"url": download + "SHA256SUMS", "regex": r"matice-([\d.]+)-win64\.zip"},
    "autoupdate": {
        "architecture": {
            scoop_machine: {"url": download + "matice-$version-%s.zip" % machine,
                            "extract_dir": "matice-$version-%s" % machine}
            for machine, scoop_machine in scoop_machines.items()},
        "hash": {"url": download + "SHA256SUMS", "regex": r"$sha256\s+$basename"},
    },
}
write("matice.json", json.dumps(scoop, indent=4) + "\n")

if sorted(written) != sorted(args.names):
    sys.exit("windows_manifests.py: wrote %s, but the release names %s"
             % (" ".join(sorted(written)), " ".join(sorted(args.names))))
print("windows_manifests.py: %s" % " ".join(written))
