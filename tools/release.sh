#!/usr/bin/env bash
# Makes a whole release of the commit checked out, into one folder, with one command:
#   bash tools/release.sh [--overwrite] FOLDER
#   bash tools/release.sh --resign FOLDER   (a release's apt repository, dated and signed anew)
# The folder then holds every package (the .deb and the RPM of amd64 and arm64, the static
# tarballs of x86_64 and aarch64, the zip and the MSI of each Windows exe, the module, the npm
# tarball, the page's zip), an SBOM beside each (ARTIFACT.cdx.json, CycloneDX 1.6), the source
# archive (matice-VERSION.tar.gz), the build's provenance (in-toto, SLSA provenance v1), lintian's
# report, SHA256SUMS over the packages, the source, the SBOMs and the provenance, its OpenSSH
# signature SHA256SUMS.sig, and an apt repository (Packages, Release, InRelease, Release.gpg).
# The public keys that verify it are the tree's, in doc/release/, never the folder's.
#
# Each SBOM (tools/release/sbom.py) gives the artifact's SHA-256; the files in it with theirs; what
# the build linked into the program, as its link map shows it (the C library's start files, musl,
# mingw-w64's runtime, libgcc, wasi-libc: each object taken), and under which licences; the page's
# npm packages with the registry's integrity; what the program needs installed (libc6 for the .deb,
# glibc for the RPM); and in formulation the compilers and tools at their exact versions. A package
# whose program carries its C library inside holds, beside LICENSE, the notice of each library
# linked in (cmake/notices.cmake): LICENSE.musl and LICENSE.libgcc in the static tarballs,
# LICENSE.mingw-w64 and LICENSE.libgcc in the Windows zips and MSIs, LICENSE.wasi-libc in the npm
# package and the page's zip, which also holds its npm packages' own licences. The provenance gives
# the commit, SOURCE_DATE_EPOCH, each Debian package (as dpkg's status records it) and npm package
# the build used, each tool of no package by its own version and its file's SHA-256, and the
# SHA-256 of every package and SBOM. It meets SLSA Build Level 1: the build is scripted and its
# provenance is published with it, signed through SHA256SUMS. It does not meet Level 2, which asks
# for a hosted build service that signs the provenance itself: the release is built and signed on
# a maintainer's machine.
#
# Keys come from the environment, never from the tree (tools/release/keys.sh checks them):
#   MATICE_SIGNING_KEY  an OpenSSH key file that signs SHA256SUMS: a private key, or a public one
#                       whose private half ssh-agent holds (a token's, say)
#   MATICE_APT_KEY      the fingerprint of the OpenPGP key in GnuPG's keyring that signs the apt
#                       repository, its secret half in gpg-agent
# Both or neither: with neither, keys are made for this run alone, and the signature says that it
# is a test signature, not a release.
# The project's address, which the packages, the SBOMs and the provenance name, is
# MATICE_HOMEPAGE; a release signed with the project's keys refuses the placeholder.
#
# Everything is checked before anything is built: a clean tree, every tool, the same version in
# project() and in the changelog, each key signing a probe that verifies with the tree's public
# half, an empty folder (--overwrite: a folder that a release made). The release is made in a
# folder beside FOLDER and takes its place only once signed and checked; a run that fails or is
# stopped leaves nothing. Two runs of one commit with the same tools give the same bytes in
# whatever folder, but for the files tools/release/unreproducible names: the signatures, and
# Release, dated when it is signed.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
tools=$source/tools/release

fail() { echo "release: $*" >&2; exit 1; }
say() { echo "release: $*"; }

# Each step's time, as it ends, and all of them at the end.
step_name=
step_times=()
step_started=${EPOCHREALTIME/./}
step() {
  local now=${EPOCHREALTIME/./} tenths
  if [ -n "$step_name" ]; then
    tenths=$(((now - step_started + 50000) / 100000))
    step_times+=("$(printf '%-38s %4d.%d s' "$step_name" $((tenths / 10)) $((tenths % 10)))")
  fi
  step_name=$1
  step_started=$now
  [ -z "$step_name" ] || say "$step_name"
}

usage="usage: bash tools/release.sh [--overwrite] FOLDER, or --resign FOLDER"
overwrite=0
resign=0
target=
for argument in "$@"; do
  case $argument in
    --overwrite) overwrite=1 ;;
    --resign) resign=1 ;;
    -*) fail "unknown option $argument ($usage)" ;;
    *) [ -z "$target" ] || fail "one folder only ($usage)"
       target=$argument ;;
  esac
done
[ -n "$target" ] || fail "no folder given ($usage)"
[ "$overwrite$resign" != 11 ] || fail "--overwrite or --resign, not both ($usage)"
# FOLDER as the caller named it, from the folder the command was started in, not the tree's.
case $target in /*) ;; *) target=$PWD/$target ;; esac

# Removed on any exit the shell can catch: the builds, the run's keys, the unfinished folder.
work=
staging=
old=
# shellcheck source=tools/release/keys.sh
source "$tools/keys.sh"
cleanup() {
  keys_remove
  rm -rf "$work" "$staging" "$old"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# DIR: made by a release. It holds files alone, SHA256SUMS and no file but those SHA256SUMS names
# and those a release writes beside them (allowed_signers and the keyring too, which releases
# made before the keys lived in doc/release/ held): a user's folder is never taken for one.
release_folder() {
  local file
  [ -f "$1/SHA256SUMS" ] || return 1
  [ -z "$(find "$1" -mindepth 1 ! -type f -print -quit)" ] || return 1
  for file in "$1"/* "$1"/.[!.]*; do
    [ -e "$file" ] || continue
    file=${file##*/}
    case $file in
      SHA256SUMS | SHA256SUMS.sig | lintian.txt | Packages | Packages.gz | Release | InRelease | \
        Release.gpg | allowed_signers | matice-archive-keyring.gpg) ;;
      *) cut -d' ' -f3- "$1/SHA256SUMS" | grep -qxF "$file" || return 1 ;;
    esac
  done
}

step "checks before the build"
# --- Checked before anything is built -----------------------------------------------------------

# Every tool, each with the Debian package that has it; all the missing ones named at once.
missing=()
need() { command -v "$1" >/dev/null || missing+=("$1 (package $2)"); }
need git git
need cmake cmake
need g++ g++
[ -x /usr/bin/python3 ] || missing+=("Debian's Python, /usr/bin/python3 (package python3)")
need dpkg-parsechangelog dpkg-dev
need dpkg-shlibdeps dpkg-dev
need lintian lintian
need rpmbuild rpm
need rpm2cpio rpm2cpio
need cpio cpio
need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need i686-w64-mingw32-g++-win32 g++-mingw-w64-i686
need x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64
need wixl wixl
need msiextract msitools
need clang-14 clang-14
need wasm-ld-14 lld-14
need llvm-ar-14 llvm-14
need wasm-opt binaryen
need apt-ftparchive apt-utils
need gpg gnupg
need gpg-agent gnupg
need ssh-keygen openssh-client
need dpkg-query dpkg
[ "$(id -u)" = 0 ] || need fakeroot fakeroot
[ -f /usr/lib/x86_64-linux-musl/rcrt1.o ] || missing+=("musl for x86_64 (package musl-tools)")
[ -f /usr/lib/aarch64-linux-musl/rcrt1.o ] ||
  missing+=("musl for arm64 (package musl-dev:arm64, after dpkg --add-architecture arm64)")
[ -f /lib/aarch64-linux-gnu/libc.so.6 ] || missing+=("the arm64 C library (package libc6:arm64)")
[ -f /usr/lib/wasm32-wasi/libc.a ] || missing+=("wasi-libc (package wasi-libc)")
[ -f /usr/lib/wasm32-wasi/libc++.a ] ||
  missing+=("libc++ for wasm32 (package libc++-14-dev-wasm32)")
compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a' >/dev/null ||
  missing+=("compiler-rt for wasm32 (package libclang-rt-14-dev-wasm32)")
need gpgv gpgv
need setsid util-linux
if [ ${#missing[@]} -gt 0 ]; then
  printf 'release: missing tool: %s\n' "${missing[@]}" >&2
  fail "nothing was built; install what is missing first"
fi

cd "$source"
# A git checkout, clean; or the unpacked source archive of a release, which a rebuild starts from:
# tools/release/commit then holds the commit and its time (git archive writes them in).
from_archive=0
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$source" ]; then
  git rev-parse --verify -q HEAD >/dev/null || fail "$source is a git checkout with no commit"
  dirty=$(git status --porcelain)
  [ -z "$dirty" ] || fail "the tree is not clean (a release is made from a commit alone):
$dirty"
  commit=$(git rev-parse HEAD)
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
else
  read -r commit SOURCE_DATE_EPOCH <"$tools/commit" || true
  [[ "$commit" =~ ^[0-9a-f]{40}$ && "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] ||
    fail "$source is neither a git checkout nor the unpacked source archive of a release"
  from_archive=1
fi

version=$(sed -n 's/^project(matice VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "CMakeLists.txt: no version in project(matice VERSION ...)"
logged=$(dpkg-parsechangelog -l doc/debian/changelog -S Version)
[ "$version" = "$logged" ] ||
  fail "project() says version $version, doc/debian/changelog's last entry $logged: make them one"

# The folder: FOLDER itself is written once, when the release in its staging folder is whole.
if [ -e "$target" ] && [ ! -d "$target" ]; then fail "$target is not a folder"; fi
if [ "$resign" = 1 ]; then
  [ -d "$target" ] && release_folder "$target" || fail "$target is not a folder that a release made"
elif [ -d "$target" ] && [ -n "$(ls -A "$target")" ]; then
  [ "$overwrite" = 1 ] || fail "$target already holds files; give --overwrite to replace it"
  # A folder that a release made, and nothing else: a source tree, a home or a user's own files
  # are left be.
  release_folder "$target" ||
    fail "$target holds files that no release writes, so it is no release folder: --overwrite" \
      "replaces only those"
fi
mkdir -p "$(dirname "$target")"
parent=$(cd "$(dirname "$target")" && pwd)
target=$parent/$(basename "$target")

# The project's address, which the packages and the record name: MATICE_HOMEPAGE, else the cache
# variable's placeholder (cmake/cpack.cmake), which a release signed with a real key refuses.
placeholder=$(sed -n 's/^set(MATICE_HOMEPAGE "\([^"]*\)" CACHE.*/\1/p' cmake/cpack.cmake)
homepage_setting=()
[ -z "${MATICE_HOMEPAGE:-}" ] || homepage_setting=(-DMATICE_HOMEPAGE="$MATICE_HOMEPAGE")
if [ "$resign" = 0 ] && [ -n "${MATICE_SIGNING_KEY:-}" ] &&
  [ "${MATICE_HOMEPAGE:-$placeholder}" = "$placeholder" ]; then
  fail "MATICE_SIGNING_KEY makes this a real release, which cannot name the placeholder" \
    "address $placeholder: set MATICE_HOMEPAGE to the project's own"
fi

keys_check
if [ "$resign" = 1 ]; then
  [ "$real" = 1 ] || fail "--resign signs with the project's keys: give MATICE_SIGNING_KEY and" \
    "MATICE_APT_KEY"
  sums_verify "$target" && (cd "$target" && sha256sum -c --quiet --strict SHA256SUMS) ||
    fail "$target does not verify with the project's key, so it is not re-signed"
fi
staging=$(mktemp -d "$parent/$(basename "$target").unfinished-XXXXXX")
chmod 755 "$staging"
# Everything below writes into $out, the staging folder, until move_into_place.
out=$staging

# STAGING: takes the place of FOLDER, once whole; an old release there is removed only then.
move_into_place() {
  step "moving the release into place"
  if [ -d "$target" ] && [ -n "$(ls -A "$target")" ]; then
    release_folder "$target" || fail "$target no longer holds a release alone; it is left as it is"
    old=$staging.old
    mv -T "$target" "$old"
  elif [ -d "$target" ]; then
    rmdir "$target"
  fi
  mv -T "$staging" "$target"
  staging=
  out=$target
  rm -rf "$old"
  old=
}

# --resign: the same folder with its apt repository dated and signed now, nothing rebuilt.
if [ "$resign" = 1 ]; then
  step "signing the apt repository"
  cp -p "$target"/* "$out/"
  apt_repository "$out"
  move_into_place
  step ""
  printf 'release:   %s\n' "${step_times[@]}"
  say "$target: the apt repository signed anew, $(sed -n 's/^Valid-Until: /valid until /p' \
    "$target/Release")"
  exit 0
fi

# --- The builds ---------------------------------------------------------------------------------

export SOURCE_DATE_EPOCH
export LC_ALL=C TZ=UTC
umask 022
started=$SECONDS
work=$(mktemp -d)
jobs=$(nproc)

# The Node and npm of tools/release/node/'s lockfile, and Debian's Python, first on PATH: another
# Node, npm or Python of this machine would name itself in the SBOMs, and a rebuild elsewhere
# could not run it.
/usr/bin/python3 "$tools/pinned_node.py" "$tools/node/package-lock.json" "$work/pinned" \
  >/dev/null ||
  fail "the Node and npm of tools/release/node/package-lock.json could not be fetched"
ln -s /usr/bin/python3 "$work/pinned/bin/python3"
export PATH=$work/pinned/bin:$PATH
say "matice $version, commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, into $target"

# The packages record the user who made them: as root, or under fakeroot, they are the same.
cpack_as_root=()
[ "$(id -u)" = 0 ] || cpack_as_root=(fakeroot)
made=$work/made
: >"$made"
# NAME PRESET [CPACK GENERATOR...]: configures a build folder of $work from a preset (none: the
# default build), builds it and makes its packages.
build() {
  local name=$1 preset=$2 generator
  shift 2
  local folder=$work/build/$name
  step "building $name"
  if [ "$preset" = default ]; then
    cmake -S . -B "$folder" -DMATICE_TESTS=OFF -DPython3_EXECUTABLE=/usr/bin/python3 \
      "${homepage_setting[@]}" >"$work/$name.log" 2>&1
  else
    cmake --preset "$preset" -B "$folder" -DMATICE_TESTS=OFF \
      -DPython3_EXECUTABLE=/usr/bin/python3 "${homepage_setting[@]}" --no-warn-unused-cli \
      >"$work/$name.log" 2>&1
  fi || { cat "$work/$name.log"; fail "configuring $name"; }
  cmake --build "$folder" -j "$jobs" >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "building $name"; }
  for generator in "$@"; do
    (cd "$folder" && "${cpack_as_root[@]}" cpack -G "$generator") >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log"; fail "cpack -G $generator in $name"; }
    sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$work/cpack.log" >>"$made"
  done
}
build linux default DEB RPM
build static linux-static TGZ
build aarch64 linux-aarch64 DEB RPM
build aarch64-static linux-aarch64-static TGZ
build win32 windows-i686 ZIP
build win64 windows-x86_64 ZIP
step "the MSIs"
for name in win32 win64; do
  cmake --build "$work/build/$name" --target msi >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "the MSI of $name"; }
  ls "$work/build/$name"/matice-*.msi >>"$made"
done
build wasi wasi
step "the npm package and the page's zip"
cmake --build "$work/build/wasi" --target npm web-zip >>"$work/wasi.log" 2>&1 ||
  { cat "$work/wasi.log"; fail "the npm package and the page's zip"; }
cp "$work/build/wasi/matice.wasm" "$work/build/wasi/matice-$version.wasm"
ls "$work/build/wasi/matice-$version.wasm" "$work/build/wasi/matice-app-matice-$version.tgz" \
  "$work/build/wasi/matice-$version-web.zip" >>"$made"

# Every artifact by its name: one left out fails the release, whatever the globs above found.
artifacts=(
  "matice_${version}_amd64.deb" "matice_${version}_arm64.deb"
  "matice-${version}-1.x86_64.rpm" "matice-${version}-1.aarch64.rpm"
  "matice-${version}-Linux-x86_64.tar.gz" "matice-${version}-Linux-aarch64.tar.gz"
  "matice-${version}-win32.zip" "matice-${version}-win64.zip"
  "matice-${version}-win32.msi" "matice-${version}-win64.msi"
  "matice-${version}.wasm" "matice-app-matice-${version}.tgz" "matice-${version}-web.zip"
)
for artifact in "${artifacts[@]}"; do
  file=$(grep "/$artifact\$" "$made" || true)
  [ -n "$file" ] && [ -f "$file" ] ||
    fail "no $artifact was made (made: $(xargs -n1 basename <"$made" | xargs))"
  cp "$file" "$out/$artifact"
done
[ "$(wc -l <"$made")" = ${#artifacts[@]} ] ||
  fail "more was made than the release names: $(xargs -n1 basename <"$made" | xargs)"

# The source archive: the commit alone, modes 0644 and 0755, every file at the commit's time, and
# compressed with no name or time of its own. A rebuild starts from it and the provenance; one
# that runs from it cannot make it again, and compares the one it was given.
if [ "$from_archive" = 0 ]; then
  git -c tar.umask=022 archive --format=tar --prefix="matice-$version/" "$commit" |
    gzip -n -9 >"$out/matice-$version.tar.gz"
fi
say "built in $((SECONDS - started)) s"

# --- lintian ------------------------------------------------------------------------------------

step "lintian"
for deb in "matice_${version}_amd64.deb" "matice_${version}_arm64.deb"; do
  echo "lintian --pedantic -I -E $deb"
  lintian --pedantic -I -E --fail-on error,warning "$out/$deb" 2>"$work/lintian.err" || {
    cat "$work/lintian.err"; echo "FAILED"; }
done >"$out/lintian.txt"
! grep -q FAILED "$out/lintian.txt" ||
  { cat "$out/lintian.txt"; fail "lintian finds errors or warnings"; }
! grep -q '^[EWO]: ' "$out/lintian.txt" || { cat "$out/lintian.txt"; fail "lintian: see above"; }
say "lintian: no error, no warning"

# --- SBOMs and provenance -----------------------------------------------------------------------

step "SBOMs and provenance"
# CycloneDX's generator and validator, at the versions of the lockfile, outside the tree.
cp "$tools/package.json" "$tools/package-lock.json" "$tools/validate.mjs" "$work/"
npm ci --prefix "$work" --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null
# The page's npm packages as CycloneDX's generator sees them, from the installed lockfile.
npm_sbom=$work/web-packages.cdx.json
(cd "$work/build/wasi/web-packages" &&
  node "$work/node_modules/@cyclonedx/cyclonedx-npm/bin/cyclonedx-npm-cli.js" --omit dev \
    --spec-version 1.6 --output-format JSON --output-reproducible --output-file "$npm_sbom" \
    >"$work/cyclonedx-npm.log" 2>&1) || { cat "$work/cyclonedx-npm.log"; fail "cyclonedx-npm"; }
homepage=$(sed -n 's/^MATICE_HOMEPAGE:STRING=//p' "$work/build/linux/CMakeCache.txt")
python3 "$tools/sbom.py" --out "$out" --version "$version" --commit "$commit" \
  --source "$source" --homepage "$homepage" --npm-sbom "$npm_sbom" \
  --web-lock "$source/web/package-lock.json" \
  --tools-lock "$tools/package-lock.json" --builds "$work/build" "${artifacts[@]}" ||
  fail "sbom.py could not write the SBOMs and the provenance"
(cd "$out" && node "$work/validate.mjs" ./*.cdx.json) || fail "an SBOM is not valid CycloneDX 1.6"

# --- SHA256SUMS, signed -------------------------------------------------------------------------

step "SHA256SUMS and check.py"
bash "$source/.ci/checksums.sh" "$out" >/dev/null
python3 "$tools/check.py" "$out" --path "$source" --path "$work" --path "$target" \
  >"$work/check.log" ||
  { cat "$work/check.log"; fail "the folder fails tools/release/check.py"; }
step "signing SHA256SUMS"
sign_sums "$out"

# --- The apt repository -------------------------------------------------------------------------

step "the apt repository"
apt_repository "$out"

# --- Done ---------------------------------------------------------------------------------------

move_into_place
step ""
say "the folder $target:"
(cd "$target" && find . -maxdepth 1 -type f -printf '%f %s\n' | LC_ALL=C sort |
  awk '{printf "  %-48s %9d bytes\n", $1, $2}')
say "the steps' times:"
printf 'release:   %s\n' "${step_times[@]}"
if [ "$real" = 0 ]; then
  say "TEST SIGNATURE, NOT A RELEASE: signed with keys made for this run alone" \
    "(MATICE_SIGNING_KEY, MATICE_APT_KEY unset); do not publish this folder. They were:"
  sed 's/^/release:   /' "$anchor_signers"
  say "  and OpenPGP key $apt_fingerprint"
fi
say "done in $SECONDS s"
