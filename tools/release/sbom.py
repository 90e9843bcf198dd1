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
import concurrent.futures
import functools
import glob
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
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
parser.add_argument("--root-lock", required=True, help="the sealed root's lock (root.lock)")
parser.add_argument("--builds", required=True, help="the folder of the release's build folders")
parser.add_argument("--signature", action="append", default=[],
                    help="a detached signature of the release: a subject, with no SBOM")
parser.add_argument("--unsigned", required=True,
                    help="the SHA-256 of each Windows file before it was signed, HASH  NAME a line")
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


# --- Debian packages: as dpkg's own status records them ------------------------------------------
# Nothing here reads apt's lists: the record is the same on a machine whose lists are empty, stale
# or newer, as a .buildinfo is.

# dpkg's database does not change while this runs: each question is put to dpkg-query once, and
# its answer kept. Every dpkg-query -S reads the file lists of all the packages, whatever it is
# asked, so the owners of many paths are asked in one call (foresee); the other questions, each
# about one package, are put side by side.
ASKED = {}  # dpkg-query's arguments: (exit status, what it printed)


def dpkg_query(*arguments, check=False):
    if arguments not in ASKED:
        done = subprocess.run(("dpkg-query",) + arguments, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
        ASKED[arguments] = (done.returncode, done.stdout)
    status, said = ASKED[arguments]
    if check and status:
        raise subprocess.CalledProcessError(status, ("dpkg-query",) + arguments, said)
    return said


def ask_apart(questions):
    """Puts many questions to dpkg-query side by side, each in a call of its own."""
    questions = [q for q in dict.fromkeys(questions) if q not in ASKED]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        list(pool.map(lambda question: dpkg_query(*question), questions))


def ask_owners(names):
    """dpkg-query -S's answer for each absolute path of NAMES, got from one call for them all
    where it can be told apart: dpkg-query answers the paths in the order asked, each path that a
    package holds with one line "PACKAGES: PATH" and one of no package with nothing. Where a line
    is of another form (a diversion's) or names a path twice, the paths are asked in two halves,
    down to one path a call, whose answer is its own."""
    names = [n for n in dict.fromkeys(names) if ("-S", n) not in ASKED]
    plain = [n for n in names if n.startswith("/") and not re.search(r"[*?\[\\]", n)]
    for name in names:
        if name not in plain:  # a pattern, not a path: its own call
            dpkg_query("-S", name)
    for start in range(0, len(plain), 1000):
        ask_together(plain[start:start + 1000])


def ask_together(names):
    if len(names) == 1:
        dpkg_query("-S", names[0])
        return
    said = subprocess.run(("dpkg-query", "-S") + tuple(names), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout
    asked, answers = set(names), {}
    for line in said.splitlines():
        owned = line.split(": ", 1)[1] if ": " in line else None
        if "diversion" in line or owned not in asked or owned in answers:
            half = len(names) // 2
            ask_together(names[:half])
            ask_together(names[half:])
            return
        answers[owned] = line + "\n"
    for name in names:
        # The exit status is not read for -S: that of a path asked alone is not known here.
        ASKED[("-S", name)] = (None, answers.get(name, ""))


def deb_question(name):
    return ("-W", "-f=${Package} ${Version} ${Architecture}\n", name)


def source_question(package):
    return ("-W", "-f=${source:Package} ${source:Version} ${Version}\n", package)


@functools.lru_cache(maxsize=None)
def deb(name):
    """A Debian package installed here: name, version, architecture, purl."""
    line = dpkg_query(*deb_question(name), check=True)
    package, installed, arch = line.split("\n")[0].split(" ")
    quoted = urllib.parse.quote(installed, safe=".-_~")
    if from_debian(package):
        purl = "pkg:deb/debian/%s@%s?arch=%s&distro=%s" % (package, quoted, arch, distro)
    else:  # installed from another vendor's repository or by hand: not Debian's to name
        purl = "pkg:generic/%s@%s?arch=%s" % (package, quoted, arch)
    found = {"name": package, "version": installed, "arch": arch, "purl": purl}
    USED[purl] = found
    return found


def copyright_file(package):
    return "/usr/share/doc/%s/copyright" % package.split(":")[0]


# The distributions that Debian's uploads name in a changelog: its suites, and its releases'
# code names, each with the suffixes of its updates.
DEBIAN_CODENAMES = ("buzz rex bo hamm slink potato woody sarge etch lenny squeeze wheezy jessie "
                    "stretch buster bullseye bookworm trixie forky duke").split()
DEBIAN_DISTRIBUTION = re.compile(
    r"(unstable|sid|experimental|(stable|oldstable|testing|%s)(-security|-backports(-sloppy)?|"
    r"-proposed-updates|-updates)?)$" % "|".join(DEBIAN_CODENAMES))


def from_debian(package):
    """Whether a package is one of Debian's, from what dpkg installed: every package of Debian's
    archive has its copyright file in /usr/share/doc/PACKAGE and a Debian changelog there whose
    last entry was uploaded to one of Debian's distributions, for the package's version or its
    source's (a binary rebuild adding +bN). A package that another vendor built or repacked (a Node
    at 1nodesource1+repack1, whose changelog ends at 1nodesource1) is not. A minimal system that
    keeps the copyright files alone cannot tell, and counts the package Debian's."""
    folder = os.path.dirname(copyright_file(package))
    if not os.path.isfile(copyright_file(package)):
        return False
    names = sorted(os.listdir(folder))
    if names == ["copyright"]:
        return True
    fields = dpkg_query(*source_question(package)).split("\n")[0].split(" ")
    source, source_version, installed = fields
    for name in names:
        if re.fullmatch(r"changelog(\.Debian(\.[a-z0-9]+)?)?\.gz", name):
            with gzip.open(os.path.join(folder, name), "rt", errors="replace") as f:
                top = re.match(r"(\S+) \((\S+)\) ([^;]+);", f.readline())
            # "gzip (1.12-1) sid; urgency=high"; an upstream changelog (changelog.gz) matches not
            if not top:
                continue
            logged, logged_version, distributions = top.groups()
            if not all(DEBIAN_DISTRIBUTION.match(d) for d in distributions.split()):
                return False
            # A cross toolchain's package keeps the changelog of the compiler it is built from.
            rebuilt = re.sub(r"\+b\d+$", "", logged_version)
            return logged != source or rebuilt in (source_version, installed)
    return False


USED = {}  # every Debian package that an SBOM names, by its purl: the provenance lists them all


def unmerged(path):
    """The other names of a path under a merged /usr: dpkg knows gzip as /bin/gzip, whatever
    /usr/bin/gzip it was found as, and a library of /usr/lib as /lib's."""
    for merged, old in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/"), ("/usr/lib/", "/lib/")):
        if path.startswith(merged):
            yield old + path[len(merged):]
        elif path.startswith(old):
            yield merged + path[len(old):]


def md5_of(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


@functools.lru_cache(maxsize=None)
def md5sums(package):
    sums = {}
    control = dpkg_query("--control-path", package, "md5sums").strip()
    if control and os.path.isfile(control):
        for line in open(control):
            digest, name = line.rstrip("\n").split("  ", 1)
            sums["/" + name] = digest
    return sums


def owner_names(path):
    """The names that dpkg may know a path by, in the order they are tried."""
    real = os.path.realpath(path)
    names = [real] + list(unmerged(real))
    if os.path.isabs(path):
        names += [path] + list(unmerged(path))
    return names


@functools.lru_cache(maxsize=None)
def file_owner(path):
    """The Debian package whose file PATH is, its links followed, with the bytes dpkg installed:
    a file that another installer wrote over (npm updating itself over Node's package) is no
    longer that package's. None for a file of no package."""
    real = os.path.realpath(path)
    names = owner_names(path)
    ask_owners(names)
    for name in names:
        for line in dpkg_query("-S", name).splitlines():
            if line.startswith("diversion ") or ": " not in line:
                continue
            packages, owned = line.split(": ", 1)
            if owned != name:
                continue
            package = packages.split(", ")[0]
            if intact(package, real, owned):
                return package
            DIFFERING[path] = package
            return None
    return None


DIFFERING = {}  # a path whose package's file is no longer as dpkg installed it: its package


def no_package(path, what):
    """Why PATH, which WHAT took, counts as no Debian package's: another installer wrote over it,
    or no package holds it."""
    if path in DIFFERING:
        return "sbom.py: %s's file %s differs from what dpkg installed (dpkg --verify)" % (
            DIFFERING[path], path)
    return "sbom.py: %s %s, a file of no Debian package" % (what, path)


def intact(package, real, owned):
    """Whether a package's file is as dpkg installed it: the file itself, and for a program of a
    Node package (node_modules/NAME/...) every file of that folder, which another installer may
    have written over (npm updating itself over the npm that came with Node's package)."""
    sums = md5sums(package)
    recorded = sums.get(owned)
    if os.path.isfile(real) and recorded not in (None, md5_of(real)):
        return False
    folder = node_package_folder(real)
    if folder:
        for name, digest in sums.items():
            if name.startswith(folder) and (
                    not os.path.isfile(name) or md5_of(name) != digest):
                return False
    return True


def owner(program):
    """The Debian package of a program found on PATH (None: of no package)."""
    found = shutil.which(program) or program
    return file_owner(found)


@functools.lru_cache(maxsize=None)
def first_line(*command):
    return run(*command, text=True, stderr=subprocess.STDOUT).strip().split("\n")[0]


# The toolchain: each tool by the package that holds it, at that package's version; a tool that
# no Debian package holds (a Python or an npm installed by other means) by its own version and the
# SHA-256 of its file, or the release is refused.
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
    "msibuild": "adds the PATH entry to the MSIs",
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
    "python3": "packs the npm package, writes the page's zip and the MSIs' summary, and runs "
               "sbom.py",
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
    "win32-msi": ["cmake", "i686-w64-mingw32-g++-win32", "i686-w64-mingw32-ld", "wixl",
                  "msibuild", "python3"],
    "win64-msi": ["cmake", "x86_64-w64-mingw32-g++-win32", "x86_64-w64-mingw32-ld", "wixl",
                  "msibuild", "python3"],
    "wasm": ["cmake", "clang-14", "wasm-ld-14", "llvm-ar-14"],
    "npm": ["cmake", "clang-14", "wasm-ld-14", "llvm-ar-14", "python3"],
    "web": ["cmake", "clang-14", "wasm-ld-14", "llvm-ar-14", "wasm-opt", "node", "npm", "python3"],
}


@functools.lru_cache(maxsize=None)
def pythons():
    """The Python interpreters that ran: this script's, and the one each build found (which may
    be a wrapper that starts another: the interpreter is the one it starts)."""
    found = {os.path.realpath(sys.executable)}
    for cache in glob.glob(os.path.join(args.builds, "*", "CMakeCache.txt")):
        for line in open(cache):
            if line.startswith(("Python3_EXECUTABLE:", "_Python3_EXECUTABLE:")):
                found.add(run(line.rstrip("\n").split("=", 1)[1], "-c", "import os, sys; "
                              "print(os.path.realpath(sys.executable))", text=True).strip())
    if len(found) != 1:
        raise SystemExit("sbom.py: more than one Python ran the release: %s" % " ".join(
            sorted(found)))
    return found.pop()


def tool_path(tool):
    if tool == "python3":
        return pythons()
    found = shutil.which(tool)
    if not found:
        raise SystemExit("sbom.py: %s, which the release ran, is not on PATH" % tool)
    return found


@functools.lru_cache(maxsize=None)
def own_version(tool, path):
    said = first_line(path, "--version")
    version = re.search(r"\d+(\.\d+)+[^\s,)]*", said)
    if not version:
        raise SystemExit("sbom.py: %s (%s) belongs to no Debian package and says no version "
                         "(%r): the release cannot name it" % (tool, path, said))
    return version.group(0)


def node_package_folder(real):
    folder = re.match(r"(.*/node_modules/(?:@[^/]+/)?[^/]+/)", real)
    return folder.group(1) if folder else None


def files_sha256(path):
    """The SHA-256 of a program's file; for a program of a Node package, whose code is the whole
    folder, the SHA-256 of the folder's listing as sha256sum prints it (each file's SHA-256 and
    its path in the folder, in the order of the paths' bytes)."""
    real = os.path.realpath(path)
    folder = node_package_folder(real)
    if not folder:
        return file_sha256(real)
    listing = "".join("%s  %s\n" % (file_sha256(os.path.join(folder, name)), name)
                      for name in sorted(walk_names(folder), key=os.fsencode))
    return sha256(listing.encode())


def walk_names(folder):
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield os.path.relpath(path, folder)


@functools.lru_cache(maxsize=None)
def unpackaged(tool):
    """A tool of no Debian package: its own version and the SHA-256 of its files."""
    path = tool_path(tool)
    return {"name": tool, "version": own_version(tool, path), "sha256": files_sha256(path)}


def hashed(path):
    return ("the sha256sum listing of its Node package's folder"
            if node_package_folder(os.path.realpath(path)) else "its file")


UNPACKAGED = {}  # the tools of no package that an SBOM names: the provenance lists them too


@functools.lru_cache(maxsize=None)
def ldd(path):
    # Without what this run preloads (faketime's library, when a rebuilder moves the clock).
    quiet = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return run("ldd", path, text=True, env=quiet)


@functools.lru_cache(maxsize=None)
def libraries_of(program):
    """The packages of the shared libraries that a program loads (ldd), each once."""
    listing = ldd(os.path.realpath(shutil.which(program)))
    packages = set()
    for line in listing.splitlines():
        match = re.search(r"=> (/\S+)", line) or re.match(r"\s*(/\S+)", line)
        if match:
            package = file_owner(match.group(1))
            if not package:
                raise SystemExit(no_package(match.group(1), "%s loads" % program))
            packages.add(package)
    return sorted(packages)


def tool_component(tool):
    path = tool_path(tool)
    package = file_owner(path)
    component = {"type": "application", "bom-ref": "tool:" + tool, "name": tool,
                 "description": TOOLS[tool]}
    if package:
        d = deb(package)
        component.update({"version": d["version"], "purl": d["purl"]})
        component["properties"] = [{"name": "matice:debian-package", "value": d["name"]}]
    else:
        u = unpackaged(tool)
        UNPACKAGED[tool] = u
        component.update({"version": u["version"], "purl": "pkg:generic/%s@%s" % (
            tool, urllib.parse.quote(u["version"], safe=".-_~")),
            "hashes": [{"alg": "SHA-256", "content": u["sha256"]}]})
        component["properties"] = [{"name": "matice:debian-package", "value": "none"}]
    if tool == "cmake":
        # cmake writes the tarballs and the zips through its libraries (libarchive, zlib, ...).
        component["components"] = []
        for library in libraries_of("cmake"):
            d = deb(library)
            component["components"].append({
                "type": "library", "bom-ref": "tool:cmake:" + d["name"], "name": d["name"],
                "version": d["version"], "purl": d["purl"],
                "description": "a shared library that cmake loads"})
    return component


# --- What each build links into the program -----------------------------------------------------
# Read from the link map of the build (matice.map): each object and archive member that the link
# took from outside the build, grouped by the Debian package that holds it.

GLIBC = "LGPL-2.1-or-later"
LIBGCC = "GPL-3.0-or-later WITH GCC-exception-3.1"
LLVM = "Apache-2.0 WITH LLVM-exception"
# Debian's names of licences in copyright files, as SPDX names them.
SPDX = {"Expat": "MIT", "MIT": "MIT", "ISC": "ISC", "BSD-2-clause": "BSD-2-Clause",
        "BSD-3-clause": "BSD-3-Clause", "BSD-2-clause-NetBSD": "BSD-2-Clause-NetBSD",
        "Apache-2.0": "Apache-2.0", "CC0-1.0": "CC0-1.0", "Zlib": "Zlib",
        "GPL-2+": "GPL-2.0-or-later", "GPL-3+": "GPL-3.0-or-later",
        "LGPL-2+": "LGPL-2.0-or-later", "LGPL-2.1+": "LGPL-2.1-or-later", "ZPL-2.1": "ZPL-2.1"}


@functools.lru_cache(maxsize=None)
def licences(package):
    """The licences of a package, as its Debian copyright file names them: in a machine-readable
    file the License of each Files paragraph (Debian's own packaging left out); the files of GCC
    and of the GNU C library are not machine-readable, and their licences are known."""
    text = open(copyright_file(package)).read()
    if not text.startswith("Format:"):
        name = package.split(":")[0]
        if re.match(r"(lib)?gcc", name):
            return [{"expression": LIBGCC}]
        if re.match(r"libc6", name):
            return [{"expression": GLIBC}]
        raise SystemExit("sbom.py: %s's copyright file is not machine-readable" % package)
    names = set()
    for paragraph in re.split(r"\n\s*\n", text):
        files = re.search(r"^Files:(.*(?:\n[ \t].*)*)", paragraph, re.M)
        licence = re.search(r"^License: *(.+)", paragraph, re.M)
        if not files or not licence or files.group(1).split() == ["debian/*"]:
            continue
        for name in re.split(r" (?:and|or) |, ", licence.group(1).strip()):
            names.add(name.strip())
    spdx = {k.lower(): v for k, v in SPDX.items()}
    return [{"license": {"id": spdx[n.lower()]}} if n.lower() in spdx else {"license": {"name": n}}
            for n in sorted(names, key=str.lower)]


BUILD_OF = {"deb-amd64": "linux", "rpm-amd64": "linux", "deb-arm64": "aarch64",
            "rpm-arm64": "aarch64", "static-amd64": "static", "static-arm64": "aarch64-static",
            "win32-zip": "win32", "win32-msi": "win32", "win64-zip": "win64", "win64-msi": "win64",
            "wasm": "wasi", "npm": "wasi", "web": "wasi"}
# The artifacts whose program carries its C library inside: each holds the notices of what its
# link took (cmake/notices.cmake). The module alone (.wasm) is one file, with no room for one.
NOTICED = ("static-amd64", "static-arm64", "win32-zip", "win64-zip", "win32-msi", "win64-msi",
           "npm", "web")


def link_map(build):
    return os.path.join(args.builds, build, "matice.map")


@functools.lru_cache(maxsize=None)
def map_files(build):
    """{object or archive: {members}} that the link map of a build names outside the build."""
    with open(link_map(build)) as f:
        text = f.read()
    files = {}
    for match in re.finditer(r"(?<![^\s(])(/[^\s():]+?\.(?:a|o|obj|lo))(?:\(([^)\s]+)\))?", text):
        file = os.path.normpath(match.group(1))
        if match.group(2):
            files.setdefault(file, set()).add(match.group(2))
        elif not file.endswith(".a"):
            files.setdefault(file, set())
    return files


@functools.lru_cache(maxsize=None)
def taken(build):
    """{package: [objects and archive members]} that the link of a build took."""
    try:
        files = map_files(build)
    except OSError:
        raise SystemExit("sbom.py: no link map %s" % link_map(build))
    found = {}
    for file, members in sorted(files.items()):
        package = file_owner(file)
        if not package:
            raise SystemExit(no_package(file, "the link of %s took" % build))
        name = os.path.basename(file)
        found.setdefault(package, []).extend(
            ["%s(%s)" % (name, m) for m in sorted(members)] if members else [name])
    return found


def linked(kind):
    libs = []
    for package, parts in sorted(taken(BUILD_OF[kind]).items()):
        d = deb(package)
        c = {"type": "library", "bom-ref": "linked:%s:%s" % (d["name"], d["arch"]),
             "name": d["name"], "version": d["version"], "purl": d["purl"],
             "description": "linked into the program: " + " ".join(parts),
             "licenses": licences(package),
             "properties": [{"name": "matice:debian-package", "value": d["name"]},
                            {"name": "matice:bundled", "value": "true"}]}
        if kind in NOTICED:
            # The notice in the artifact is this file's text (check.py finds it by its hash).
            c["properties"].append({"name": "matice:notice-sha256",
                                    "value": file_sha256(copyright_file(package))})
        libs.append(c)
    return libs


def offered_wasi():
    """What the module's link is given but takes nothing from: toolchain, not contents."""
    found = []
    for package, name, what in (
            ("libc++-14-dev-wasm32", "libc++", "LLVM's C++ standard library"),
            ("libc++abi-14-dev-wasm32", "libc++abi", "LLVM's C++ ABI library"),
            ("libclang-rt-14-dev-wasm32", "compiler-rt", "LLVM's compiler runtime (builtins)")):
        d = deb(package)
        found.append({
            "type": "library", "bom-ref": "offered:" + name, "name": name,
            "version": d["version"], "purl": d["purl"],
            "description": what + ", given to the module's link, which takes nothing from it: "
                           "none of its code is in the module",
            "licenses": [{"expression": LLVM}],
            "properties": [{"name": "matice:debian-package", "value": d["name"]},
                           {"name": "matice:bundled", "value": "false"}]})
    return found


def runtime_dependency(package, constraint):
    d = deb(package)
    return {"type": "library", "bom-ref": "needs:" + package, "name": package,
            "version": d["version"], "purl": d["purl"], "scope": "required",
            "description": "Not in this package: the system provides it (%s); the version is "
                           "the one this build was made against" % constraint,
            "properties": [{"name": "matice:bundled", "value": "false"},
                           {"name": "matice:requires", "value": constraint}]}


def rpm_need(path):
    """What the RPM needs, in RPM's terms: the C library as RPM-based systems name its package
    (glibc), at the least version that its Requires' symbol versions ask for; no Debian package
    is installed where the RPM is."""
    requires = [r for r in run("rpm", "-qp", "--requires", path, text=True).split("\n")
                if r.startswith(("libc.", "ld-"))]
    wanted = [tuple(int(n) for n in m.split(".")) for r in requires
              for m in re.findall(r"GLIBC_(\d+(?:\.\d+)*)", r)]
    least = ".".join(str(n) for n in max(wanted)) if wanted else None
    need = {"type": "library", "bom-ref": "needs:glibc", "name": "glibc", "scope": "required",
            "description": "Not in this package: the system provides it (Requires: %s)" %
                           ", ".join(requires),
            "properties": [{"name": "matice:bundled", "value": "false"},
                           {"name": "matice:requires", "value": "Requires: " + ", ".join(requires)}]}
    if least:
        need["properties"].append({"name": "matice:least-version", "value": least})
    return need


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
WEB_PACKAGES = {  # the page's folders and files, by the npm packages they come from
    "xterm/LICENSE-addon-fit": ["@xterm/addon-fit"], "xterm/": ["@xterm/xterm"],
    "wasi-shim/": ["@bjorn3/browser_wasi_shim"],
    # One script that the build bundles: the page's own code, the terminal, its fitting add-on
    # and the WASI host; and one stylesheet, the page's and the terminal's.
    "page.js": ["@bjorn3/browser_wasi_shim", "@xterm/addon-fit", "@xterm/xterm"],
    "page.css": ["@xterm/xterm"]}
WEB_BUNDLES = {"page.js", "page.css"}  # files with the page's own code in them too


def web_packages(path):
    for prefix, packages in WEB_PACKAGES.items():
        if path == prefix or (prefix.endswith("/") and path.startswith(prefix)):
            return packages
    return []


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


def all_of(choices):
    """Licences that all hold, as one SPDX expression (a list may not mix ids and expressions)."""
    terms = []
    for choice in choices:
        licence = choice.get("license", {})
        term = licence.get("id") or ("(%s)" % choice["expression"] if "expression" in choice
                                     else "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-",
                                                                 licence.get("name", "unknown")))
        if term not in terms:
            terms.append(term)
    return [{"expression": " AND ".join(terms)}]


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

    libs = linked(kind)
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
            needed = runtime_dependency("libc6:" + arch if arch == "arm64" else "libc6",
                                        constraint)
        else:
            needed = rpm_need(path)
        components.append(needed)
        top_needs.append(needed["bom-ref"])
        dependencies[0]["dependsOn"].append(needed["bom-ref"])

    if kind != "wasm":
        npm_refs = []
        if kind == "web":
            for name in sorted({p for ps in WEB_PACKAGES.values() for p in ps}):
                c = npm_component(name)
                components.append(c)
                npm_refs.append(c["bom-ref"])
        for inside, data in sorted(contents(path).items()):
            packages = web_packages(inside.split("/", 1)[1]) if kind == "web" else []
            bundle = kind == "web" and inside.split("/", 1)[1] in WEB_BUNDLES
            entry = {"type": "file", "bom-ref": "file:" + inside, "name": inside,
                     "hashes": [{"alg": "SHA-256", "content": sha256(data)}],
                     "licenses": MATICE_LICENCE}
            notice = [l for l in libs if {"name": "matice:notice-sha256", "value": sha256(data)}
                      in l["properties"]]
            if notice:  # a notice of what the link took: the text of that package's licences
                entry["licenses"] = notice[0]["licenses"]
                entry["properties"] = [{"name": "matice:notice-of", "value": notice[0]["bom-ref"]}]
            elif packages:
                choices = [l for p in packages for l in licences_of(npm_components[p])]
                # A bundle is the page's code and the packages' together: all their licences.
                entry["licenses"] = all_of(MATICE_LICENCE + choices) if bundle else choices
                entry["properties"] = [{"name": "matice:from-npm-package",
                                        "value": npm_components[p]["bom-ref"]}
                                       for p in packages]
                dependencies.append({"ref": entry["bom-ref"], "dependsOn": (
                    ["matice"] if bundle else []) + [npm_components[p]["bom-ref"]
                                                     for p in packages]})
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

# The programs that made the rest of the folder.
# The signing keys' programs and git, which makes the source archive, are the host's: they make
# no byte of what the root builds.
OTHER_PROGRAMS = ("lintian", "apt-ftparchive", "msiextract", "rpm2cpio", "cpio", "osslsigncode")


def program_names(program):
    """The names that dpkg may know a program on PATH by, for the package of the name itself."""
    found = shutil.which(program)
    return (found, re.sub("^/usr/", "/", found)) if found else ()


def provenance(subjects):
    # The packages of the SBOMs (tools, what was linked, what the packages need), and those of
    # the programs that made the rest of the folder.
    for program in TOOLS:
        tool_component(program)
    for program in OTHER_PROGRAMS:
        if owner(program):
            deb(owner(program))
        else:
            UNPACKAGED[program] = {"name": program, "version": own_version(
                program, shutil.which(program)), "sha256": files_sha256(shutil.which(program))}
    deb("python3")  # /usr/bin/python3 with its whole library, which the release runs
    # The packages of the names themselves, where a name is a link into another package's file
    # (g++ to g++-12): a root without them has no g++.
    for program in list(TOOLS) + list(OTHER_PROGRAMS):
        for candidate in program_names(program):
            line = dpkg_query("-S", candidate).split("\n")[0]
            if ": " in line and not line.startswith("diversion "):
                deb(line.split(": ")[0])
                break
    deb("ca-certificates")  # which Python checks the registry with when it fetches Node and npm
    resolved = [{"uri": "git+%s@%s" % (args.homepage, args.commit),
                 "digest": {"gitCommit": args.commit}, "name": "matice"}]
    for _, d in sorted(USED.items()):
        resolved.append({"uri": d["purl"], "name": d["name"],
                         "annotations": {"version": d["version"], "architecture": d["arch"],
                                         "source": "dpkg-query"}})
    # Every other package of the root the build ran in, as its own dpkg status records it.
    named = {(d["name"], d["arch"]) for d in USED.values()}
    for line in sorted(run("dpkg-query", "-W", "-f",
                           "${db:Status-Status} ${Package} ${Architecture} ${Version}\n",
                           text=True).splitlines()):
        status, name, arch, installed = line.split(" ")
        if status != "installed" or (name, arch) in named:
            continue
        resolved.append({"uri": "pkg:deb/debian/%s@%s?arch=%s&distro=%s" % (
                             name, urllib.parse.quote(installed, safe=".-_~"), arch, distro),
                         "name": name,
                         "annotations": {"version": installed, "architecture": arch,
                                         "source": "dpkg-query, the root"}})
    for _, u in sorted(UNPACKAGED.items()):  # of no package: its version and its file's hash
        resolved.append({"uri": "pkg:generic/%s@%s" % (
                             u["name"], urllib.parse.quote(u["version"], safe=".-_~")),
                         "name": u["name"], "digest": {"sha256": u["sha256"]},
                         "annotations": {"version": u["version"],
                                         "source": "its own --version; no Debian package",
                                         "digestOf": hashed(tool_path(u["name"]))}})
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
                                       "umask": "022",
                                       "rootLock": {"path": "tools/release/root.lock",
                                                    "sha256": file_sha256(args.root_lock)}},
                "resolvedDependencies": resolved,
            },
            "runDetails": {
                "builder": {"id": args.homepage + "/release-command"},
                "metadata": {"invocationId": "matice-%s-%s" % (version, args.commit)},
                # Each Windows file as it was before it was signed: a rebuilder's unsigned build
                # has these bytes, and with the published signature attached, the release's.
                "byproducts": [{"name": name, "digest": {"sha256": digest},
                                "annotations": {"authenticode": "unsigned"}}
                               for digest, name in sorted(
                                   (line.split("  ", 1) for line in
                                    open(args.unsigned).read().splitlines()),
                                   key=lambda pair: pair[1])],
            },
        },
    }
    out = os.path.join(args.out, "matice-%s.provenance.intoto.json" % version)
    with open(out, "w") as f:
        json.dump(statement, f, indent=2)
        f.write("\n")
    return out


def foresee():
    """Asks dpkg-query beforehand, in few calls, what the SBOMs and the provenance will ask of it:
    the owners of every path that they look up (the link maps' files, the libraries that cmake
    loads, the programs), then about each package found, side by side. It decides nothing: what is
    not foreseen here is asked when it is needed, and what fails here fails again there."""
    paths = []
    for artifact in args.artifacts:
        try:
            paths += map_files(BUILD_OF[kind_of(artifact)])
        except (OSError, SystemExit):
            pass
    programs = [t for t in TOOLS if t != "python3"] + list(OTHER_PROGRAMS)
    found = [shutil.which(p) for p in programs]
    paths += [p for p in found if p] + [os.path.realpath(sys.executable)]
    if shutil.which("cmake"):
        try:
            paths += re.findall(r"(?:=> |^\s*)(/\S+)", ldd(os.path.realpath(shutil.which("cmake"))),
                                re.M)
        except subprocess.CalledProcessError:
            pass
    names = [n for p in paths for n in owner_names(p)]
    names += [n for p in programs for n in program_names(p)]
    ask_owners(names)
    packages = set()
    for name in names:
        line = dpkg_query("-S", name).split("\n")[0]
        if ": " in line:
            packages.update((line.split(": ")[0], line.split(": ")[0].split(", ")[0]))
    ask_apart([q for p in sorted(packages)
               for q in (deb_question(p), ("--control-path", p, "md5sums"))])
    named = set()
    for p in packages:
        status, said = ASKED[deb_question(p)]
        if not status and said:
            named.add(said.split("\n")[0].split(" ")[0])
    ask_apart([source_question(p) for p in sorted(named)])


foresee()
sboms = [os.path.basename(sbom(artifact)) for artifact in args.artifacts]
provenance(list(args.artifacts) + args.signature + sboms)
print("sbom.py: %d SBOMs and the provenance" % len(sboms))
