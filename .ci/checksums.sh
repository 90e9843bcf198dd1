#!/usr/bin/env bash
# Writes SHA256SUMS in a release folder, in the format that sha256sum -c reads: one line for each
# package (.deb, .rpm, .tar.gz, .zip, .msi, .wasm, the npm .tgz), each detached Authenticode
# signature (.exe.sig, .msi.sig), each SBOM (.cdx.json) and the provenance (.intoto.json) in the
# folder given, then checks it. tools/release.sh signs it.
# Usage: bash .ci/checksums.sh FOLDER
set -euo pipefail
cd "${1:?usage: bash .ci/checksums.sh FOLDER}"
shopt -s nullglob
files=(*.deb *.rpm *.tar.gz *.zip *.msi *.exe.sig *.msi.sig *.wasm *.tgz *.cdx.json *.intoto.json)
[ ${#files[@]} -gt 0 ] || { echo "no packages in $(pwd)" >&2; exit 1; }
mapfile -t files < <(printf '%s\n' "${files[@]}" | LC_ALL=C sort)
sha256sum -- "${files[@]}" >SHA256SUMS
sha256sum -c --quiet SHA256SUMS
echo "$(pwd)/SHA256SUMS: ${#files[@]} files"
