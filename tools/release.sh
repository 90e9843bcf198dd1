#!/usr/bin/env bash
# Makes a whole release of the commit checked out, into one folder, with one command:
#   bash tools/release.sh [--overwrite] FOLDER
# The folder then holds every package (the .deb and the RPM of amd64 and arm64, the static
# tarballs of x86_64 and aarch64, the zip and the MSI of each Windows exe, the module, the npm
# tarball, the page's zip), an SBOM beside each (ARTIFACT.cdx.json, CycloneDX 1.6), the source
# archive (matice-VERSION.tar.gz), the build's provenance (in-toto, SLSA provenance v1), lintian's
# report, SHA256SUMS over the packages, the source, the SBOMs and the provenance, its OpenSSH
# signature SHA256SUMS.sig with the allowed_signers file that verifies it, and an apt repository
# (Packages, Release, InRelease, the archive's key).
#
# Keys come from the environment, never from the tree:
#   MATICE_SIGNING_KEY  an OpenSSH private key file that signs SHA256SUMS
#   MATICE_APT_KEY      an armoured OpenPGP secret key file that signs the apt repository
# With either missing, a key is made for this run alone, and the signature says that it is a test
# signature, not a release.
#
# Everything is checked before anything is built: a clean tree, every tool, the same version in
# project() and in the changelog, an empty folder (--overwrite empties one that is not).
# Two runs of one commit with the same tools give the same bytes in whatever folder, but for the
# signatures (SHA256SUMS.sig, InRelease, Release.gpg) and the keys of a test run.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
tools=$source/tools/release

fail() { echo "release: $*" >&2; exit 1; }
say() { echo "release: $*"; }

overwrite=0
out=
for argument in "$@"; do
  case $argument in
    --overwrite) overwrite=1 ;;
    -*) fail "unknown option $argument (usage: bash tools/release.sh [--overwrite] FOLDER)" ;;
    *) [ -z "$out" ] || fail "one folder only (usage: bash tools/release.sh [--overwrite] FOLDER)"
       out=$argument ;;
  esac
done
[ -n "$out" ] || fail "no folder given (usage: bash tools/release.sh [--overwrite] FOLDER)"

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

signing_key=${MATICE_SIGNING_KEY:-}
apt_key=${MATICE_APT_KEY:-}
[ -z "$signing_key" ] || [ -r "$signing_key" ] ||
  fail "MATICE_SIGNING_KEY names $signing_key, which cannot be read"
[ -z "$apt_key" ] || [ -r "$apt_key" ] || fail "MATICE_APT_KEY names $apt_key, which cannot be read"

if [ -e "$out" ] && [ ! -d "$out" ]; then fail "$out is not a folder"; fi
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ]; then
  [ "$overwrite" = 1 ] || fail "$out already holds files; give --overwrite to empty it first"
  # A release folder holds files alone: one with a folder in it (a source tree, a home) is left be.
  [ -z "$(find "$out" -mindepth 1 -type d -print -quit)" ] ||
    fail "$out holds folders, so it is no release folder: --overwrite empties only those"
  find "$out" -mindepth 1 -delete
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

# --- The builds ---------------------------------------------------------------------------------

export SOURCE_DATE_EPOCH
export LC_ALL=C TZ=UTC
umask 022
started=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

# The Node and npm of tools/release/node/'s lockfile, and Debian's Python, first on PATH: another
# Node, npm or Python of this machine would name itself in the SBOMs, and a rebuild elsewhere
# could not run it.
/usr/bin/python3 "$tools/pinned_node.py" "$tools/node/package-lock.json" "$work/pinned" \
  >/dev/null ||
  fail "the Node and npm of tools/release/node/package-lock.json could not be fetched"
ln -s /usr/bin/python3 "$work/pinned/bin/python3"
export PATH=$work/pinned/bin:$PATH
say "matice $version, commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, into $out"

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
  say "building $name"
  if [ "$preset" = default ]; then
    cmake -S . -B "$folder" -DMATICE_TESTS=OFF -DPython3_EXECUTABLE=/usr/bin/python3 \
      >"$work/$name.log" 2>&1
  else
    cmake --preset "$preset" -B "$folder" -DMATICE_TESTS=OFF \
      -DPython3_EXECUTABLE=/usr/bin/python3 --no-warn-unused-cli >"$work/$name.log" 2>&1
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
for name in win32 win64; do
  cmake --build "$work/build/$name" --target msi >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "the MSI of $name"; }
  ls "$work/build/$name"/matice-*.msi >>"$made"
done
build wasi wasi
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
  --tools-lock "$tools/package-lock.json" "${artifacts[@]}"
(cd "$out" && node "$work/validate.mjs" ./*.cdx.json) || fail "an SBOM is not valid CycloneDX 1.6"

# --- SHA256SUMS, signed -------------------------------------------------------------------------

bash "$source/.ci/checksums.sh" "$out" >/dev/null
python3 "$tools/check.py" "$out" --path "$source" --path "$work" >"$work/check.log" ||
  { cat "$work/check.log"; fail "the folder fails tools/release/check.py"; }
identity=release@matice
if [ -n "$signing_key" ]; then
  namespace=matice-release
  cp "$signing_key" "$work/signing_key"
  chmod 600 "$work/signing_key"
  ssh-keygen -y -f "$work/signing_key" >"$work/signing_key.pub"
else
  namespace=matice-test-signature-not-a-release
  ssh-keygen -q -t ed25519 -N '' -C "matice TEST signature, not a release" -f "$work/signing_key"
fi
ssh-keygen -Y sign -q -f "$work/signing_key" -n "$namespace" "$out/SHA256SUMS"
public_key=$(cut -d' ' -f1,2 "$work/signing_key.pub")
printf '%s namespaces="%s" %s\n' "$identity" "$namespace" "$public_key" >"$out/allowed_signers"
ssh-keygen -Y verify -f "$out/allowed_signers" -I "$identity" -n "$namespace" \
  -s "$out/SHA256SUMS.sig" <"$out/SHA256SUMS" >/dev/null || fail "the signature does not verify"

# --- The apt repository -------------------------------------------------------------------------

export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
if [ -n "$apt_key" ]; then
  gpg --batch --quiet --import "$apt_key"
else
  gpg --batch --quiet --passphrase '' --quick-gen-key \
    "matice TEST archive key, not a release <test@matice.invalid>" ed25519 sign never
fi
fingerprint=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null |
  awk -F: '$1 == "fpr" {print $10; exit}')
gpg --batch --export "$fingerprint" >"$out/matice-archive-keyring.gpg"
(
  cd "$out"
  apt-ftparchive packages . >Packages 2>"$work/apt.err"
  gzip -n -9 -k Packages
  date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
  apt-ftparchive -o APT::FTPArchive::Release::Origin=matice \
    -o APT::FTPArchive::Release::Label=matice -o APT::FTPArchive::Release::Suite=stable \
    -o APT::FTPArchive::Release::Architectures="amd64 arm64" \
    release . >"$work/Release"
  # The commit's time, not the time of this run, so that Release is the same for every run.
  sed "s/^Date: .*/Date: $date/" "$work/Release" >Release
  sign=(gpg --batch --quiet --local-user "$fingerprint" --digest-algo SHA512)
  "${sign[@]}" --clearsign -o InRelease Release
  "${sign[@]}" --detach-sign --armor -o Release.gpg Release
)
[ "$(grep -c '^Package: matice$' "$out/Packages")" = 2 ] || fail "the apt repository lacks a .deb"

# --- Done ---------------------------------------------------------------------------------------

say "the folder $out:"
(cd "$out" && find . -maxdepth 1 -type f -printf '%f %s\n' | LC_ALL=C sort |
  awk '{printf "  %-48s %9d bytes\n", $1, $2}')
if [ -z "$signing_key" ] || [ -z "$apt_key" ]; then
  say "TEST SIGNATURE, NOT A RELEASE: signed with keys made for this run alone" \
    "(MATICE_SIGNING_KEY, MATICE_APT_KEY unset); do not publish this folder"
fi
say "done in $((SECONDS - started)) s"
