#!/usr/bin/env python3
"""Run by tools/release.sh: writes beside each artifact of a release folder its SBOM
(ARTIFACT.cdx.json, CycloneDX 1.6) and, for the whole folder, the build's provenance
(matice-VERSION.provenance.intoto.json: an in-toto Statement v1 with the SLSA provenance v1
predicate).

What no generator can know is written here: what a CMake build linked into the program, the files
inside each package, the toolchain that made it. CycloneDX's own generator (cyclonedx-npm) describes
the page's npm packages; their components are taken from its output as it wrote them.

Both are the same for the same inputs: no time, no random number, the serial number derived from
the content, no path of the machine that made them, every list in a fixed order."""
import argparse
import base64
import functools
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import urllib.parse
import uuid
import zipfile

parser = argparse.ArgumentParser()
parser.add_argument("--out", required=True)
parser.add_argument("--version", required=True)
parser.add_argument("--commit", required=True)
parser.add_argument("--source", required=True)
parser.add_argument("--homepage", required=True)
parser.add_argument("--npm-sbom", required=True)
parser.add_argument("--web-lock", required=True)
parser.add_argument("--tools-lock", required=True)
parser.add_argument("artifacts", nargs="+")
args = parser.parse_args()
version = args.version
epoch = os.environ["SOURCE_DATE_EPOCH"]


def run(*command, **options):
    options.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, **options).stdout


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def file_sha256(path):
    with open(path, "rb") as f:
        return sha256(f.read())


os_release = dict(line.rstrip("\n").replace('"', "").split("=", 1)
                  for line in open("/etc/os-release") if "=" in line)
distro = "%s-%s" % (os_release.get("ID", "debian"), os_release.get("VERSION_ID", ""))


# --- Debian packages: versions as dpkg-query gives them -----------------------------------------

@functools.lru_cache(maxsize=None)
def deb(name):
    """A Debian package installed here: name, version, architecture, purl."""
    line = run("dpkg-query", "-W", "-f=${Package} ${Version} ${Architecture}\n", name, text=True)
    package, installed, arch = line.split("\n")[0].split(" ")
    quoted = urllib.parse.quote(installed, safe=".-_~")
    if from_debian(package, installed):
        purl = "pkg:deb/debian/%s@%s?arch=%s&distro=%s" % (package, quoted, arch, distro)
    else:  # installed from another vendor's repository or by hand: not Debian's to name
        purl = "pkg:generic/%s@%s?arch=%s" % (package, quoted, arch)
    found = {"name": package, "version": installed, "arch": arch, "purl": purl}
    USED[purl] = found
    return found


def from_debian(package, version):
    """Whether the version installed is one that Debian's own archive offers (apt-cache madison
    lists where each version comes from); a package of another vendor's, such as a Node built
    elsewhere, is not."""
    try:
        listing = run("apt-cache", "madison", package, text=True)
    except (subprocess.CalledProcessError, FileNotFoundError):
        return False
    for entry in listing.splitlines():
        fields = [field.strip() for field in entry.split("|")]
        if len(fields) == 3 and fields[1] == version and ".debian.org/" in fields[2]:
            return True
    return False


USED = {}  # every Debian package that an SBOM names, by its purl: the provenance lists them all


@functools.lru_cache(maxsize=None)
def owner(path):
    """The Debian package that holds a file (a program found on PATH, its links followed)."""
    real = os.path.realpath(shutil.which(path) or path)
    found = path if os.path.isabs(path) else shutil.which(path)
    # Under a merged /usr, a package's /bin/cpio is found as /usr/bin/cpio.
    for candidate in (real, found, re.sub("^/usr/", "/", real)):
        try:
            line = run("dpkg-query", "-S", candidate, text=True).split("\n")[0]
            return line.split(":")[0] if line.count(":") == 1 else ":".join(line.split(":")[:2])
        except subprocess.CalledProcessError:
            continue
    return None


@functools.lru_cache(maxsize=None)
def first_line(*command):
    return run(*command, text=True, stderr=subprocess.STDOUT).strip().split("\n")[0]


# The toolchain: each tool by the package that holds it, at that package's version; a tool that
# no Debian package holds (a Node installed from elsewhere) by its own --version.
TOOLS = {
    "cmake": "CMake, which configures every build and makes the packages (cpack)",
    "g++": "the C++ compiler of the amd64 builds",
    "ld": "the linker of the amd64 builds",
    "aarch64-linux-gnu-g++": "the C++ compiler of the arm64 builds",
    "aarch64-linux-gnu-ld": "the linker of the arm64 builds",
    "i686-w64-mingw32-g++-win32": "the C++ compiler of the 32-bit Windows exe",
    "x86_64-w64-mingw32-g++-win32": "the C++ compiler of the 64-bit Windows exe",
    "i686-w64-mingw32-ld": "the linker of the 32-bit Windows exe",
    "x86_64-w64-mingw32-ld": "the linker of the 64-bit Windows exe",
    "wixl": "makes the MSIs",
    "clang-14": "the C++ compiler of the module",
    "wasm-ld-14": "the linker of the module",
    "llvm-ar-14": "the archiver of the module's build",
    "wasm-opt": "binaryen's optimiser, which makes the page's module wait for input (asyncify)",
    "node": "Node, which runs npm",
    "npm": "npm, which installs the page's packages",
    "dpkg-deb": "makes the .debs",
    "dpkg-shlibdeps": "works out the .debs' dependencies",
    "rpmbuild": "makes the RPMs",
    "gzip": "compresses the manual page and the changelog",
    "python3": "packs the npm package and writes the page's zip",
}
KIND_TOOLS = {
    "deb-amd64": ["cmake", "g++", "ld", "dpkg-deb", "dpkg-shlibdeps", "gzip"],
    "rpm-amd64": ["cmake", "g++", "ld", "rpmbuild", "gzip"],
    "deb-arm64": ["cmake", "aarch64-linux-gnu-g++", "aarch64-linux-gnu-ld", "dpkg-deb",
                  "dpkg-shlibdeps", "gzip"],
    "rpm-arm64": ["cmake", "aarch64-linux-gnu-g++", "aarch64-linux-gnu-ld", "rpmbuild", "gzip"],
    "static-amd64": ["cmake", "g++", "ld", "gzip"],
    "static-arm64": ["cmake", "aarch64-linux-gnu-g++", "aarch64-linux-gnu-ld", "gzip"],
    "win32-zip": ["cmake", "i686-w64-mingw32-g++-win32", "i686-w64-mingw32-ld"],
    "win64-zip": ["cmake", "x86_64-w64-mingw32-g++-win32", "x86_64-w64-mingw32-ld"],
    "win32-msi": ["cmake", "i686-w64-mingw32-g++-win32", "i686-w64-mingw32-ld", "wixl"],
    "win64-msi": ["cmake", "x86_64-w64-mingw32-g++-win32", "x86_64-w64-mingw32-ld", "wixl"],
    "wasm": ["cmake", "clang-14", "wasm-ld-14", "llvm-ar-14"],
    "npm": ["cmake", "clang-14", "wasm-ld-14", "llvm-ar-14", "python3"],
    "web": ["cmake", "clang-14", "wasm-ld-14", "llvm-ar-14", "wasm-opt", "node", "npm", "python3"],
}


def tool_component(tool):
    package = owner(tool)
    component = {"type": "application", "bom-ref": "tool:" + tool, "name": tool,
                 "description": TOOLS[tool]}
    if package and tool not in ("node", "npm"):
        d = deb(package)
        component.update({"version": d["version"], "purl": d["purl"]})
        component["properties"] = [{"name": "matice:debian-package", "value": d["name"]}]
    else:
        # Node's own version, and npm's, which may come in Node's package: each its own.
        component["version"] = first_line(tool, "--version").lstrip("v")
        if package:
            d = deb(package)
            component["properties"] = [
                {"name": "matice:debian-package", "value": "%s %s" % (d["name"], d["version"])}]
    return component


# --- What each build links into the program -----------------------------------------------------

GLIBC = "LGPL-2.1-or-later"
LIBGCC = "GPL-3.0-or-later WITH GCC-exception-3.1"
LLVM = "Apache-2.0 WITH LLVM-exception"


def linked(package, name, what, licence):
    d = deb(package)
    return {"type": "library", "bom-ref": "linked:%s:%s" % (name, d["arch"]), "name": name,
            "version": d["version"], "purl": d["purl"], "description": what,
            "licenses": [{"expression": licence}],
            "properties": [{"name": "matice:debian-package", "value": d["name"]},
                           {"name": "matice:bundled", "value": "true"}]}


def gcc_major(compiler):
    return first_line(compiler, "-dumpversion").split(".")[0]


def linked_glibc(arch):
    cross = "" if arch == "amd64" else "-arm64-cross"
    gcc = gcc_major("g++" if arch == "amd64" else "aarch64-linux-gnu-g++")
    return [linked("libc6-dev" + cross, "glibc-start-files",
                   "the C library's start files and libc_nonshared.a, linked into the program",
                   GLIBC),
            linked("libgcc-%s-dev%s" % (gcc, cross), "libgcc",
                   "GCC's start files (crtbegin, crtend) and support routines", LIBGCC)]


def linked_musl(arch):
    gcc = gcc_major("g++" if arch == "amd64" else "aarch64-linux-gnu-g++")
    cross = "" if arch == "amd64" else "-arm64-cross"
    return [linked("musl-dev:" + arch, "musl", "the C library, linked statically", "MIT"),
            linked("libgcc-%s-dev%s" % (gcc, cross), "libgcc",
                   "GCC's start files (crtbegin, crtend) and support routines", LIBGCC)]


def linked_mingw(bits):
    machine = "i686" if bits == 32 else "x86-64"
    runtime = linked("mingw-w64-%s-dev" % machine, "mingw-w64-crt",
                     "mingw-w64's start files and C runtime (libmingw32, libmingwex) and the "
                     "import libraries of KERNEL32, msvcrt and ADVAPI32", "ZPL-2.1")
    runtime["licenses"] = [{"license": {"id": "ZPL-2.1"}},
                           {"license": {"name": "public domain (parts of mingw-w64's runtime)"}}]
    return [runtime,
            linked("gcc-mingw-w64-%s-win32" % machine, "libgcc",
                   "GCC's support routines (libgcc)", LIBGCC),
            linked("gcc-mingw-w64-%s-win32" % machine, "libssp",
                   "GCC's stack protector runtime (libssp), linked statically", LIBGCC)]


def linked_wasi():
    # The link takes members of wasi-libc alone (its start file, exit, memcpy, memset, strlen);
    # libc++, libc++abi and compiler-rt are on its command line but give the module nothing.
    return [linked("wasi-libc", "wasi-libc", "the C library for WASI: its start file and the "
                   "members exit, _Exit, memcpy, memset and strlen",
                   "Apache-2.0 WITH LLVM-exception OR Apache-2.0 OR MIT")]


def offered_wasi():
    """What the module's link is given but takes nothing from: toolchain, not contents."""
    found = []
    for package, name, what in (
            ("libc++-14-dev-wasm32", "libc++", "LLVM's C++ standard library"),
            ("libc++abi-14-dev-wasm32", "libc++abi", "LLVM's C++ ABI library"),
            ("libclang-rt-14-dev-wasm32", "compiler-rt", "LLVM's compiler runtime (builtins)")):
        c = linked(package, name, what + ", given to the module's link, which takes nothing "
                   "from it: none of its code is in the module", LLVM)
        c["bom-ref"] = "offered:" + name
        c["properties"][1]["value"] = "false"
        found.append(c)
    return found


def runtime_dependency(package, constraint):
    d = deb(package)
    return {"type": "library", "bom-ref": "needs:" + package, "name": package,
            "version": d["version"], "purl": d["purl"], "scope": "required",
            "description": "Not in this package: the system provides it (%s); the version is "
                           "the one this build was made against" % constraint,
            "properties": [{"name": "matice:bundled", "value": "false"},
                           {"name": "matice:requires", "value": constraint}]}


# --- The files inside each artifact -------------------------------------------------------------

def walk(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    found[os.path.relpath(path, folder)] = f.read()
    return found


def contents(path):
    """The files an artifact holds: {path inside: bytes}."""
    if path.endswith(".deb"):
        data = run("dpkg-deb", "--fsys-tarfile", path)
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            return {m.name.lstrip("./"): tar.extractfile(m).read() for m in tar if m.isfile()}
    if path.endswith((".tar.gz", ".tgz")):
        with tarfile.open(path) as tar:
            return {m.name: tar.extractfile(m).read() for m in tar if m.isfile()}
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            return {n: z.read(n) for n in z.namelist() if not n.endswith("/")}
    with tempfile.TemporaryDirectory() as scratch:
        if path.endswith(".rpm"):
            cpio = run("rpm2cpio", path)
            subprocess.run(["cpio", "-idm", "--quiet"], input=cpio, cwd=scratch, check=True)
        elif path.endswith(".msi"):
            run("msiextract", "-C", scratch, path)
        return walk(scratch)


# --- The page's npm packages, as cyclonedx-npm described them ------------------------------------

npm_bom = json.load(open(args.npm_sbom))
npm_components = {(c.get("group", "") + "/" + c["name"]).lstrip("/"): c
                  for c in npm_bom.get("components", [])}
web_lock = json.load(open(args.web_lock))["packages"]
WEB_PACKAGES = {  # the page's folders and files, by the npm package they come from
    "xterm/addon-fit.js": "@xterm/addon-fit", "xterm/LICENSE-addon-fit": "@xterm/addon-fit",
    "xterm/": "@xterm/xterm", "wasi-shim/": "@bjorn3/browser_wasi_shim"}


def web_package(path):
    for prefix, package in WEB_PACKAGES.items():
        if path == prefix or (prefix.endswith("/") and path.startswith(prefix)):
            return package
    return None


def npm_component(name):
    c = dict(npm_components[name])
    lock = web_lock["node_modules/" + name]
    assert c.get("version") == lock["version"], (name, c.get("version"), lock["version"])
    # The registry's integrity, as the lockfile records it, beside cyclonedx-npm's hashes.
    props = [p for p in c.get("properties", []) if p["name"] != "cdx:npm:package:path"]
    props.append({"name": "matice:npm-integrity", "value": lock["integrity"]})
    c["properties"] = sorted(props, key=lambda p: (p["name"], p["value"]))
    c.pop("evidence", None)
    algorithm, b64 = lock["integrity"].split("-", 1)
    assert algorithm == "sha512", (name, algorithm)
    c["hashes"] = [{"alg": "SHA-512", "content": base64.b64decode(b64).hex()}]
    return c


def licences_of(component):
    return component.get("licenses") or [{"license": {"name": "unknown"}}]


# --- One SBOM ------------------------------------------------------------------------------------

MATICE_LICENCE = [{"license": {"id": "MIT"}}]


def kind_of(name):
    for pattern, kind in ((r"_amd64\.deb$", "deb-amd64"), (r"_arm64\.deb$", "deb-arm64"),
                          (r"\.x86_64\.rpm$", "rpm-amd64"), (r"\.aarch64\.rpm$", "rpm-arm64"),
                          (r"-x86_64\.tar\.gz$", "static-amd64"),
                          (r"-aarch64\.tar\.gz$", "static-arm64"),
                          (r"-win32\.zip$", "win32-zip"), (r"-win64\.zip$", "win64-zip"),
                          (r"-win32\.msi$", "win32-msi"), (r"-win64\.msi$", "win64-msi"),
                          (r"\d\.wasm$", "wasm"), (r"\.tgz$", "npm"), (r"-web\.zip$", "web")):
        if re.search(pattern, name):
            return kind
    raise SystemExit("sbom.py: no kind of artifact for " + name)


def program_path(kind, path):
    """Whether a file inside an artifact is the program (or the module) itself."""
    return (path.endswith("/matice") or path.endswith("matice.exe") or path == "usr/bin/matice"
            or path.endswith("matice.wasm"))


def sbom(artifact):
    path = os.path.join(args.out, artifact)
    kind = kind_of(artifact)
    digest = file_sha256(path)
    arch = "arm64" if kind.endswith("arm64") else "amd64"

    top = {"type": "file" if kind in ("wasm",) else "application", "bom-ref": "artifact",
           "name": artifact, "version": version, "hashes": [{"alg": "SHA-256", "content": digest}],
           "licenses": MATICE_LICENCE}
    if kind.startswith("deb"):
        top["purl"] = "pkg:deb/matice@%s?arch=%s" % (version, arch)
    elif kind.startswith("rpm"):
        top["purl"] = "pkg:rpm/matice@%s-1?arch=%s" % (
            version, "x86_64" if arch == "amd64" else "aarch64")
    elif kind == "npm":
        top["purl"] = "pkg:npm/%%40matice-app/matice@%s" % version

    if kind.startswith(("deb", "rpm")):
        libs = linked_glibc(arch)
    elif kind.startswith("static"):
        libs = linked_musl(arch)
    elif kind.startswith("win"):
        libs = linked_mingw(32 if kind.startswith("win32") else 64)
    else:
        libs = linked_wasi()
    program = {"type": "application", "bom-ref": "matice", "name": "matice", "version": version,
               "description": "the program, as a WebAssembly module" if kind in (
                   "wasm", "npm", "web") else "the program",
               "licenses": MATICE_LICENCE, "purl": "pkg:generic/matice@%s" % version,
               "externalReferences": [{"type": "website", "url": args.homepage},
                                      {"type": "vcs", "url": args.homepage,
                                       "comment": "commit " + args.commit}],
               "components": libs}
    components = [program]
    dependencies = [{"ref": "matice", "dependsOn": sorted(l["bom-ref"] for l in libs)}]
    top_needs = ["matice"]

    if kind.startswith(("deb", "rpm")):
        if kind.startswith("deb"):
            depends = run("dpkg-deb", "--field", path, "Depends", text=True).strip()
            constraint = "Depends: " + depends
        else:
            requires = run("rpm", "-qp", "--requires", path, text=True).split("\n")
            constraint = "Requires: " + ", ".join(r for r in requires if r.startswith(("libc.", "ld-")))
        needed = runtime_dependency("libc6:" + arch if arch == "arm64" else "libc6", constraint)
        components.append(needed)
        top_needs.append(needed["bom-ref"])
        dependencies[0]["dependsOn"].append(needed["bom-ref"])

    if kind != "wasm":
        npm_refs = []
        if kind == "web":
            for name in sorted({p for p in WEB_PACKAGES.values()}):
                c = npm_component(name)
                components.append(c)
                npm_refs.append(c["bom-ref"])
        for inside, data in sorted(contents(path).items()):
            package = web_package(inside.split("/", 1)[1]) if kind == "web" else None
            entry = {"type": "file", "bom-ref": "file:" + inside, "name": inside,
                     "hashes": [{"alg": "SHA-256", "content": sha256(data)}],
                     "licenses": MATICE_LICENCE}
            if package:
                entry["licenses"] = licences_of(npm_components[package])
                entry["properties"] = [{"name": "matice:from-npm-package",
                                        "value": npm_components[package]["bom-ref"]}]
                dependencies.append({"ref": entry["bom-ref"],
                                     "dependsOn": [npm_components[package]["bom-ref"]]})
            elif program_path(kind, inside):
                dependencies.append({"ref": entry["bom-ref"], "dependsOn": ["matice"]})
            components.append(entry)
            top_needs.append(entry["bom-ref"])
        top_needs += npm_refs
        for ref in npm_refs:
            dependencies.append({"ref": ref, "dependsOn": []})
    dependencies.insert(0, {"ref": "artifact", "dependsOn": sorted(top_needs)})
    for lib in libs:
        dependencies.append({"ref": lib["bom-ref"], "dependsOn": []})
    for c in components:
        if c["bom-ref"].startswith("needs:"):
            dependencies.append({"ref": c["bom-ref"], "dependsOn": []})

    tools = [{"type": "application", "name": "sbom.py", "version": version,
              "description": "matice's tools/release/sbom.py, of the commit that the release is "
                             "made from: the artifact, its files, what the build linked, the "
                             "toolchain"}]
    if kind == "web":
        tools += npm_bom["metadata"]["tools"]["components"]
    bom = {
        "bomFormat": "CycloneDX", "specVersion": "1.6", "version": 1,
        "metadata": {"tools": {"components": tools}, "component": top,
                     "properties": [{"name": "matice:source-date-epoch", "value": epoch},
                                    {"name": "matice:git-commit", "value": args.commit}]},
        "components": components,
        "dependencies": dependencies,
        "formulation": [{"bom-ref": "build",
                         "components": [tool_component(t) for t in KIND_TOOLS[kind]] + (
                             offered_wasi() if kind in ("wasm", "npm", "web") else []),
                         "properties": [{"name": "matice:command",
                                         "value": "bash tools/release.sh FOLDER"},
                                        {"name": "matice:source-date-epoch", "value": epoch}]}],
    }
    body = json.dumps(bom, sort_keys=True).encode()
    bom = {"bomFormat": "CycloneDX", "specVersion": "1.6",
           "serialNumber": "urn:uuid:" + str(uuid.UUID(bytes=hashlib.sha256(body).digest()[:16],
                                                        version=4)),
           **{k: v for k, v in bom.items() if k not in ("bomFormat", "specVersion")}}
    out = path + ".cdx.json"
    with open(out, "w") as f:
        json.dump(bom, f, indent=2, sort_keys=False)
        f.write("\n")
    return out


# --- The provenance ------------------------------------------------------------------------------

def provenance(subjects):
    # The packages of the SBOMs (tools, what was linked, what the packages need), and those of
    # the programs that made the rest of the folder.
    for program in TOOLS:
        if owner(program):
            deb(owner(program))
    for program in ("lintian", "apt-ftparchive", "gpg", "ssh-keygen", "msiextract", "rpm2cpio",
                    "cpio", "git"):
        if owner(program):
            deb(owner(program))
    deb("python3")  # /usr/bin/python3 with its whole library, which the release runs
    # The packages of the names themselves, where a name is a link into another package's file
    # (g++ to g++-12): a root without them has no g++.
    for program in list(TOOLS) + ["lintian", "apt-ftparchive", "gpg", "gpg-agent", "ssh-keygen",
                                  "msiextract", "rpm2cpio", "cpio", "git"]:
        found = shutil.which(program)
        for candidate in (found, re.sub("^/usr/", "/", found or "")) if found else ():
            try:
                line = run("dpkg-query", "-S", candidate, text=True).split("\n")[0]
            except subprocess.CalledProcessError:
                continue
            deb(line.split(": ")[0])
            break
    deb("ca-certificates")  # which Python checks the registry with when it fetches Node and npm
    resolved = [{"uri": "git+%s@%s" % (args.homepage, args.commit),
                 "digest": {"gitCommit": args.commit}, "name": "matice"}]
    for _, d in sorted(USED.items()):
        resolved.append({"uri": d["purl"], "name": d["name"],
                         "annotations": {"version": d["version"], "architecture": d["arch"],
                                         "source": "dpkg-query"}})
    for tool in ("node", "npm"):
        if not owner(tool):
            v = first_line(tool, "--version").lstrip("v")
            resolved.append({"uri": "pkg:generic/%s@%s" % (tool, v), "name": tool,
                             "annotations": {"version": v}})
    for lock_path, used_for in ((args.web_lock, "the page"),
                                (args.tools_lock, "the SBOMs (generator and validator)")):
        for key, entry in sorted(json.load(open(lock_path))["packages"].items()):
            if not key or "integrity" not in entry:
                continue
            name = key.rsplit("node_modules/", 1)[1]
            algorithm, b64 = entry["integrity"].split("-", 1)
            resolved.append({
                "uri": "pkg:npm/%s@%s" % (urllib.parse.quote(name, safe="/"), entry["version"]),
                "name": name, "digest": {algorithm: base64.b64decode(b64).hex()},
                "annotations": {"version": entry["version"], "integrity": entry["integrity"],
                                "usedFor": used_for}})
    statement = {
        "_type": "https://in-toto.io/Statement/v1",
        "subject": [{"name": name, "digest": {"sha256": file_sha256(os.path.join(args.out, name))}}
                    for name in sorted(subjects)],
        "predicateType": "https://slsa.dev/provenance/v1",
        "predicate": {
            "buildDefinition": {
                "buildType": args.homepage + "/release-command/v1",
                "externalParameters": {
                    "command": "bash tools/release.sh FOLDER",
                    "source": {"uri": "git+" + args.homepage, "digest": {"gitCommit": args.commit}},
                    "version": version,
                },
                "internalParameters": {"SOURCE_DATE_EPOCH": epoch, "LC_ALL": "C", "TZ": "UTC",
                                       "umask": "022"},
                "resolvedDependencies": resolved,
            },
            "runDetails": {
                "builder": {"id": args.homepage + "/release-command"},
                "metadata": {"invocationId": "matice-%s-%s" % (version, args.commit)},
            },
        },
    }
    out = os.path.join(args.out, "matice-%s.provenance.intoto.json" % version)
    with open(out, "w") as f:
        json.dump(statement, f, indent=2)
        f.write("\n")
    return out


sboms = [os.path.basename(sbom(artifact)) for artifact in args.artifacts]
provenance(list(args.artifacts) + sboms)
print("sbom.py: %d SBOMs and the provenance" % len(sboms))
