#!/usr/bin/env bash
# The release's build, run inside the sealed root (tools/release/sealed.sh) with no network, by
# tools/release.sh and by tools/rebuild.sh alike, from the unpacked source archive it is part of:
#   bash tools/release/build.sh
# /in holds homepage (the project's address) and /fetched the pinned Node and npm, and npm's
# cache of every package the lockfiles name, fetched before the network was cut); the build
# writes to /out every artifact, its SBOM, the source's provenance, lintian.txt, SHA256SUMS and
# the apt repository's Packages, Packages.gz and Release (dated and signed outside).
# Prints each step's name as it starts: "build: STEP".
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
tools=$source/tools/release
out=/out
fail() { echo "build: $*" >&2; exit 1; }
step() { echo "build: $*"; }

read -r commit SOURCE_DATE_EPOCH <"$tools/commit" || true
[[ "$commit" =~ ^[0-9a-f]{40}$ && "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] ||
  fail "$source is not the unpacked source archive of a release (tools/release/commit)"
cd "$source"
version=$(sed -n 's/^project(matice VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "CMakeLists.txt: no version in project(matice VERSION ...)"
homepage=$(cat /in/homepage)
export SOURCE_DATE_EPOCH
export LC_ALL=C TZ=UTC HOME=/tmp/home
umask 022
mkdir -p "$HOME"
work=$(mktemp -d)
jobs=$(nproc)

# The pinned Node and npm first on PATH; npm takes every package from the cache fetched before.
cp -a /fetched/npm-cache "$work/npm-cache"
export PATH=/fetched/node/bin:$PATH
export npm_config_cache=$work/npm-cache npm_config_offline=true npm_config_audit=false \
  npm_config_fund=false npm_config_update_notifier=false
homepage_setting=(-DMATICE_HOMEPAGE="$homepage")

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
    (cd "$folder" && cpack -G "$generator") >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log"; fail "cpack -G $generator in $name"; }
    sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$work/cpack.log" >>"$made"
  done
}
build linux default DEB RPM
build static linux-static TGZ
build aarch64 linux-aarch64 DEB RPM
build aarch64-static linux-aarch64-static TGZ
# Each exe is signed before its zip and its MSI are made, and each MSI once made
# (tools/release/authenticode_build.sh).
build win32 windows-i686
build win64 windows-x86_64
# shellcheck source=tools/release/authenticode_build.sh
source "$tools/authenticode_build.sh"
step "signing the exes, their zips"
for name in win32 win64; do
  authenticode_sign "$work/build/$name/matice.exe" "matice-$version-$name.exe"
  (cd "$work/build/$name" && cpack -G ZIP) >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G ZIP in $name"; }
  sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$work/cpack.log" >>"$made"
done
step "the MSIs, signed"
for name in win32 win64; do
  cmake --build "$work/build/$name" --target msi >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "the MSI of $name"; }
  authenticode_sign "$work/build/$name/matice-$version-$name.msi" "matice-$version-$name.msi"
  ls "$work/build/$name"/matice-*.msi >>"$made"
done
build wasi wasi
step "the npm package and the page's zip"
cmake --build "$work/build/wasi" --target npm web-zip >>"$work/wasi.log" 2>&1 ||
  { cat "$work/wasi.log"; fail "the npm package and the page's zip"; }
cp "$work/build/wasi/matice.wasm" "$work/build/wasi/matice-$version.wasm"
ls "$work/build/wasi/matice-$version.wasm" "$work/build/wasi/matice-app-matice-$version.tgz" \
  "$work/build/wasi/matice-$version-web.zip" >>"$made"

# Every artifact by its name (tools/release/artifacts): one left out fails the release, whatever
# the globs above found. The manifests are written last, from SHA256SUMS.
listed() { # KIND: the names of that kind (package, signature, manifest)
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e "s/VERSION/$version/g" "$tools/artifacts" |
    awk -v kind="$1" '($2 == "" ? "package" : $2) == kind {print $1}'
}
mapfile -t artifacts < <(listed package)
mapfile -t signatures < <(listed signature)
mapfile -t manifests < <(listed manifest)
for artifact in "${artifacts[@]}" "${signatures[@]}"; do
  file=$(grep "/$artifact\$" "$made" || true)
  [ -n "$file" ] && [ -f "$file" ] ||
    fail "no $artifact was made (made: $(xargs -n1 basename <"$made" | xargs))"
  cp "$file" "$out/$artifact"
done
[ "$(wc -l <"$made")" = $((${#artifacts[@]} + ${#signatures[@]})) ] ||
  fail "more was made than the release names: $(xargs -n1 basename <"$made" | xargs)"

step "lintian"
for deb in "matice_${version}_amd64.deb" "matice_${version}_arm64.deb"; do
  echo "lintian --pedantic -I -E $deb"
  lintian --pedantic -I -E --fail-on error,warning "$out/$deb" 2>"$work/lintian.err" || {
    cat "$work/lintian.err"; echo "FAILED"; }
done >"$out/lintian.txt"
! grep -q FAILED "$out/lintian.txt" ||
  { cat "$out/lintian.txt"; fail "lintian finds errors or warnings"; }
! grep -q '^[EWO]: ' "$out/lintian.txt" || { cat "$out/lintian.txt"; fail "lintian: see above"; }

step "SBOMs and provenance"
# CycloneDX's generator and validator, at the versions of the lockfile.
cp "$tools/package.json" "$tools/package-lock.json" "$tools/validate.mjs" "$work/"
npm ci --prefix "$work" --ignore-scripts --loglevel=error >/dev/null
# The page's npm packages as CycloneDX's generator sees them, from the installed lockfile.
npm_sbom=$work/web-packages.cdx.json
(cd "$work/build/wasi/web-packages" &&
  node "$work/node_modules/@cyclonedx/cyclonedx-npm/bin/cyclonedx-npm-cli.js" --omit dev \
    --spec-version 1.6 --output-format JSON --output-reproducible --output-file "$npm_sbom" \
    >"$work/cyclonedx-npm.log" 2>&1) || { cat "$work/cyclonedx-npm.log"; fail "cyclonedx-npm"; }
python3 "$tools/sbom.py" --out "$out" --version "$version" --commit "$commit" \
  --source "$source" --homepage "$homepage" --npm-sbom "$npm_sbom" \
  --web-lock "$source/web/package-lock.json" --tools-lock "$tools/package-lock.json" \
  --root-lock "$tools/root.lock" --builds "$work/build" --unsigned "$authenticode_unsigned" \
  "${signatures[@]/#/--signature=}" "${artifacts[@]}" ||
  fail "sbom.py could not write the SBOMs and the provenance"
(cd "$out" && node "$work/validate.mjs" ./*.cdx.json) || fail "an SBOM is not valid CycloneDX 1.6"

step "SHA256SUMS and check.py"
# The source archive that the build started from is the release's too.
cp "/in/matice-$version.tar.gz" "$out/"
bash "$source/.ci/checksums.sh" "$out" >/dev/null
python3 "$tools/windows_manifests.py" "$out" --version "$version" --homepage "$homepage" \
  "${manifests[@]}" || fail "the winget and Scoop manifests"
python3 "$tools/check.py" "$out" --path "$source" --path "$work" >"$work/check.log" ||
  { cat "$work/check.log"; fail "the folder fails tools/release/check.py"; }

step "the apt repository's indexes"
bash "$tools/apt_indexes.sh" "$out" "$out" || fail "the apt repository's indexes"
step "done"
