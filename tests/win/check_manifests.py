#!/usr/bin/env python3
"""Checks the winget and Scoop manifests of a release folder (tools/release/windows_manifests.py
wrote them) and says each thing wrong with them:
- each validates against its JSON schema (tests/win/schemas/, draft-07);
- the three winget manifests name one package and version;
- every installer's hash is the one SHA256SUMS gives for the file its address names, and that
  file is in the folder;
- each MSI's ProductCode, UpgradeCode and DisplayVersion are the MSI's own (its Property table),
  and its DisplayVersion is the PackageVersion;
- the zip holds the file that winget runs, and the folder and program that Scoop puts on PATH;
- Scoop's version is the same, its autoupdate gives back the addresses of this version, its hash
  regex finds this version's hashes in SHA256SUMS, and its checkver regex this version.

Usage: check_manifests.py FOLDER   Exit status 1 on any finding."""
import json
import os
import re
import subprocess
import sys
import zipfile

import jsonschema
import yaml

folder = sys.argv[1]
schemas = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas")
findings = []


def finding(text):
    findings.append(text)
    print("FINDING: " + text)


def valid(document, schema_path, name):
    schema = json.load(open(os.path.join(schemas, schema_path)))
    errors = sorted(jsonschema.Draft7Validator(schema).iter_errors(document),
                    key=lambda e: list(e.absolute_path))
    for error in errors:
        finding("%s: %s: %s" % (name, "/".join(map(str, error.absolute_path)) or "(top)",
                                error.message))


sums_text = open(os.path.join(folder, "SHA256SUMS")).read()
sums = dict(reversed(line.split("  ", 1)) for line in sums_text.splitlines())


def file_of(url, name):
    """The file of the folder that an address names, if SHA256SUMS has it."""
    base = url.rsplit("/", 1)[-1]
    if base not in sums:
        finding("%s: %s names %s, which SHA256SUMS does not hold" % (name, url, base))
        return None
    return base


def msi_properties(name):
    said = subprocess.run(["msiinfo", "export", os.path.join(folder, name), "Property"],
                          check=True, capture_output=True, text=True).stdout
    return dict(row.split("\t", 1) for row in said.splitlines()[3:])


def zip_names(name):
    with zipfile.ZipFile(os.path.join(folder, name)) as z:
        return set(z.namelist())


winget = {}
for kind, file, schema in (("version", "matice.matice.yaml", "manifest.version"),
                           ("installer", "matice.matice.installer.yaml", "manifest.installer"),
                           ("defaultLocale", "matice.matice.locale.en-US.yaml",
                            "manifest.defaultLocale")):
    try:
        winget[kind] = yaml.safe_load(open(os.path.join(folder, file)))
    except (OSError, yaml.YAMLError) as error:
        finding("%s: cannot be read (%s)" % (file, error))
        continue
    valid(winget[kind], "winget-1.10.0/%s.1.10.0.json" % schema, file)
if len(winget) == 3:
    named = {(m.get("PackageIdentifier"), m.get("PackageVersion")) for m in winget.values()}
    if len(named) != 1:
        finding("the winget manifests name %s" % sorted(map(str, named)))
    version = winget["version"].get("PackageVersion")
    for installer in winget["installer"].get("Installers") or []:
        name = "installer %s %s" % (installer.get("Architecture"), installer.get("InstallerType"))
        base = file_of(str(installer.get("InstallerUrl")), name)
        if base is None:
            continue
        if str(installer.get("InstallerSha256", "")).lower() != sums[base]:
            finding("%s: InstallerSha256 is not the hash of %s in SHA256SUMS" % (name, base))
        if installer.get("InstallerType") == "msi":
            properties = msi_properties(base)
            entries = installer.get("AppsAndFeaturesEntries") or [{}]
            for key, value in (("ProductCode", installer.get("ProductCode")),
                               ("ProductCode", entries[0].get("ProductCode")),
                               ("UpgradeCode", entries[0].get("UpgradeCode")),
                               ("ProductVersion", entries[0].get("DisplayVersion"))):
                if value != properties.get(key):
                    finding("%s: %s is %s, the MSI's %s" % (name, key, value, properties.get(key)))
            if entries[0].get("DisplayVersion") != version:
                finding("%s: DisplayVersion %s is not PackageVersion %s"
                        % (name, entries[0].get("DisplayVersion"), version))
        elif installer.get("NestedInstallerType") == "portable":
            for nested in installer.get("NestedInstallerFiles") or []:
                path = str(nested.get("RelativeFilePath")).replace("\\", "/")
                if path not in zip_names(base):
                    finding("%s: %s holds no %s" % (name, base, path))

try:
    scoop = json.load(open(os.path.join(folder, "matice.json")))
except (OSError, ValueError) as error:
    finding("matice.json: cannot be read (%s)" % error)
    scoop = None
if scoop is not None:
    valid(scoop, "scoop/schema.json", "matice.json")
    if len(winget) == 3 and scoop.get("version") != winget["version"].get("PackageVersion"):
        finding("matice.json: version %s, winget's %s" % (scoop.get("version"),
                                                          winget["version"].get("PackageVersion")))
    version = str(scoop.get("version"))
    autoupdate = scoop.get("autoupdate", {})
    for machine, entry in (scoop.get("architecture") or {}).items():
        name = "matice.json %s" % machine
        base = file_of(str(entry.get("url")), name)
        if base is None:
            continue
        if entry.get("hash") != sums[base]:
            finding("%s: hash is not the hash of %s in SHA256SUMS" % (name, base))
        program = "%s/%s" % (entry.get("extract_dir"), scoop.get("bin"))
        if program not in zip_names(base):
            finding("%s: %s holds no %s" % (name, base, program))
        # Scoop's autoupdate, for this very version: the same addresses, and the same hash found.
        update = autoupdate.get("architecture", {}).get(machine, {})
        for key in ("url", "extract_dir"):
            if str(update.get(key)).replace("$version", version) != entry.get(key):
                finding("%s: autoupdate's %s does not give this version's" % (name, key))
        regex = autoupdate.get("hash", {}).get("regex", "")
        regex = regex.replace("$sha256", "([a-fA-F0-9]{64})").replace("$basename",
                                                                       re.escape(base))
        found = re.search(regex, sums_text)
        if not found or found.group(1) != entry.get("hash"):
            finding("%s: autoupdate's hash regex does not find the hash of %s" % (name, base))
    found = re.search(scoop.get("checkver", {}).get("regex", "(?!)"), sums_text)
    if not found or found.group(1) != version:
        finding("matice.json: checkver's regex does not find version %s in SHA256SUMS" % version)

if findings:
    print("check_manifests.py: %d findings" % len(findings))
    sys.exit(1)
print("check_manifests.py: the winget and Scoop manifests of %s are valid and agree with it"
      % folder)
