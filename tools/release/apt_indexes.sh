#!/usr/bin/env bash
# Run inside the sealed root, by tools/release/build.sh and by tools/release.sh --resign: the apt
# repository's indexes of the .debs in DEBS, written into OUT: Packages, Packages.gz, and Release,
# which the release dates and signs outside. Suite and codename are the project's own, so that no
# pin on a distribution's suite (a=stable) takes it in.
#   bash apt_indexes.sh DEBS OUT
set -euo pipefail
debs=$1
out=$2
(cd "$debs" && apt-ftparchive packages .) >"$out/Packages"
gzip -n -9 -c "$out/Packages" >"$out/Packages.gz"
(cd "$out" && apt-ftparchive -o APT::FTPArchive::Release::Origin=matice \
  -o APT::FTPArchive::Release::Label=matice -o APT::FTPArchive::Release::Suite=matice \
  -o APT::FTPArchive::Release::Codename=matice \
  -o APT::FTPArchive::Release::Architectures="amd64 arm64" release .) >"/tmp/Release"
mv /tmp/Release "$out/Release"
[ "$(grep -c '^Package: matice$' "$out/Packages")" = 2 ] || {
  echo "apt_indexes: the apt repository lacks a .deb" >&2
  exit 1
}
