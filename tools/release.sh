#!/usr/bin/env bash
# Makes a whole release of the commit checked out, into one folder, with one command:
#   bash tools/release.sh [--overwrite] [--fresh] [--previous FOLDER]... [--mirror M]... FOLDER
#   bash tools/release.sh --resign FOLDER   (a release's apt repository, dated and signed anew)
# The folder then holds every package (the .deb and the RPM of amd64 and arm64, the static
# tarballs of x86_64 and aarch64, the zip and the MSI of each Windows exe, the module, the npm
# tarball, the page's zip), an SBOM beside each (ARTIFACT.cdx.json, CycloneDX 1.6), the source
# archive (matice-VERSION.tar.gz), the build's provenance (in-toto, SLSA provenance v1), lintian's
# report, SHA256SUMS over the packages, the source, the SBOMs and the provenance, its OpenSSH
# signature SHA256SUMS.sig, an apt repository (Packages, Release, InRelease, Release.gpg), and
# an RPM repository in rpm/ (tools/release/rpm_repo.sh: the RPMs signed, repodata/, matice.repo).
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
# is a test signature, not a release. The Windows exes and MSIs are signed with Authenticode in
# the build, by MATICE_AUTHENTICODE_KEY and its certificates (tools/release/authenticode.sh),
# which a release with the project's keys needs, or by a test certificate made for the run; their
# detached signatures (.sig) are published, and winget's and Scoop's manifests written.
# The project's address, which the packages, the SBOMs and the provenance name, is
# MATICE_HOMEPAGE; a release signed with the project's keys refuses the placeholder.
#
# The build runs in a sealed Debian root that the tree declares (tools/release/root.lock, made
# from root.packages by tools/release/lock.sh; tools/release/sealed.sh makes, keeps and enters
# it): no byte or record comes from this machine's own Python, Node, npm, cmake or libraries. The
# host needs git, mmdebstrap (with uidmap) for the root, ssh-keygen, gpg and rpmsign (rpm) for
# the keys. The root is made without privilege, by a user with subordinate ids (as root:
# MATICE_BUILD_USER), and kept by the lock's hash in that user's cache (--fresh makes it anew);
# the pinned Node and npm and every npm package are fetched into it first, and the build
# (tools/release/build.sh) then runs in it with no network, writing only inside it. What it made
# is taken out as regular files, then signed here.
#
# Everything is checked before anything is built: a clean tree, every tool, the same version in
# project() and in the changelog, a version not released before from another commit (a tag
# vVERSION, or --previous FOLDER, an earlier release's folder), each key signing a probe that
# verifies with the tree's public half, an empty folder (--overwrite: a folder that a release
# made). One release at a time goes into a folder's parent. The release is made in a folder
# beside FOLDER, which holds no signature until it takes FOLDER's place, once whole; a run that
# fails or is stopped leaves nothing that verifies. Two runs of one commit give the same bytes in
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

usage="usage: bash tools/release.sh [--overwrite] [--fresh] [--previous FOLDER]... \
[--mirror MIRROR]... FOLDER, or --resign FOLDER"
overwrite=0
resign=0
target=
previous=()
mirrors=()
# shellcheck source=tools/release/sealed.sh
source "$tools/sealed.sh"
# shellcheck source=tools/release/sealed_build.sh
source "$tools/sealed_build.sh"
# shellcheck source=tools/release/rpm_repo.sh
source "$tools/rpm_repo.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --overwrite) overwrite=1 ;;
    --resign) resign=1 ;;
    --fresh) sealed_fresh=1 ;;
    --previous) [ $# -ge 2 ] || fail "--previous needs a folder ($usage)"; previous+=("$2"); shift ;;
    --mirror) [ $# -ge 2 ] || fail "--mirror needs a mirror ($usage)"; mirrors+=("$2"); shift ;;
    -*) fail "unknown option $1 ($usage)" ;;
    *) [ -z "$target" ] || fail "one folder only ($usage)"
       target=$1 ;;
  esac
  shift
done
[ -n "$target" ] || fail "no folder given ($usage)"
[ "$overwrite$resign" != 11 ] || fail "--overwrite or --resign, not both ($usage)"
# FOLDER as the caller named it, from the folder the command was started in, not the tree's.
case $target in /*) ;; *) target=$PWD/$target ;; esac

# Removed on any exit the shell can catch: the run's keys and signatures, the sealed runs, the
# unfinished folder.
staging=
old=
# shellcheck source=tools/release/keys.sh
source "$tools/keys.sh"
# shellcheck source=tools/release/authenticode.sh
source "$tools/authenticode.sh"
cleanup() {
  keys_remove
  sealed_cleanup
  rm -rf "$staging" "$old"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The files a release writes beside those SHA256SUMS names (allowed_signers and the keyring too,
# which releases made before the keys lived in doc/release/ held).
signatures=(SHA256SUMS.sig InRelease Release.gpg)
indexes=(lintian.txt Packages Packages.gz Release)
# and the package managers' manifests, which tools/release/artifacts lists as such.
mapfile -t -O ${#indexes[@]} indexes < <(sed 's/#.*//' "$tools/artifacts" |
  awk '$2 == "manifest" {print $1}')
# DIR: made by a release. It holds files alone (and rpm/), SHA256SUMS and no file but those
# SHA256SUMS names and those a release writes beside them: a user's folder is never taken for one.
release_folder() {
  local file
  [ -f "$1/SHA256SUMS" ] || return 1
  [ -z "$(find "$1" -mindepth 1 ! -type f ! -path "$1/$rpm_folder" \
    ! -path "$1/$rpm_folder/repodata" -print -quit)" ] || return 1
  # rpm/: the RPMs, matice.repo and repodata/, nothing else.
  [ -z "$(find "$1" -mindepth 2 -maxdepth 2 -path "$1/$rpm_folder/*" ! -name '*.rpm' \
    ! -name matice.repo ! -name repodata -print -quit)" ] || return 1
  for file in "$1"/* "$1"/.[!.]*; do
    [ -e "$file" ] || continue
    file=${file##*/}
    case " SHA256SUMS ${signatures[*]} ${indexes[*]} $rpm_folder allowed_signers \
matice-archive-keyring.gpg " in
      *" $file "*) ;;
      *) cut -d' ' -f3- "$1/SHA256SUMS" | grep -qxF "$file" || return 1 ;;
    esac
  done
}

step "checks before the build"
# --- Checked before anything is built -----------------------------------------------------------

# The host's tools, each with the Debian package that has it; all the missing ones named at once.
# Everything else the build runs is the sealed root's.
missing=()
need() { command -v "$1" >/dev/null || missing+=("$1 (package $2)"); }
need git git
need mmdebstrap mmdebstrap
need newuidmap uidmap
need ssh-keygen openssh-client
need gpg gnupg
need gpg-agent gnupg
need gpgv gpgv
need rpmsign rpm
need rpmkeys rpm
need setsid util-linux
need flock util-linux
if [ ${#missing[@]} -gt 0 ]; then
  printf 'release: missing tool: %s\n' "${missing[@]}" >&2
  fail "nothing was built; install what is missing first"
fi

cd "$source"
git rev-parse --verify -q HEAD >/dev/null && [ "$(git rev-parse --show-toplevel)" = "$source" ] ||
  fail "$source is not a git checkout with a commit: a release is made from a commit"
dirty=$(git status --porcelain)
[ -z "$dirty" ] || fail "the tree is not clean (a release is made from a commit alone):
$dirty"
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)

version=$(sed -n 's/^project(matice VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "CMakeLists.txt: no version in project(matice VERSION ...)"
logged=$(sed -n '1s/^matice (\([^)]*\)).*/\1/p' doc/debian/changelog)
[ "$version" = "$logged" ] ||
  fail "project() says version $version, doc/debian/changelog's last entry $logged: make them one"
# A version is released once: from one commit, whatever folder it went to.
tagged=$(git rev-parse -q --verify "refs/tags/v$version^{commit}" || true)
[ -z "$tagged" ] || [ "$tagged" = "$commit" ] ||
  fail "version $version is released already, from commit $tagged (tag v$version): give this" \
    "commit a version of its own"
for folder in "${previous[@]}"; do
  made_from=$(sed -n 's/.*"invocationId": "matice-\([0-9.]*\)-\([0-9a-f]\{40\}\)".*/\1 \2/p' \
    "$folder"/matice-*.provenance.intoto.json 2>/dev/null | head -n 1)
  [ -n "$made_from" ] || fail "--previous $folder holds no release's provenance"
  [ "${made_from% *}" != "$version" ] || [ "${made_from#* }" = "$commit" ] ||
    fail "version $version is released already in $folder, from commit ${made_from#* }: give" \
      "this commit a version of its own"
done

# The folder: FOLDER itself is written once, when the release in its staging folder is whole.
if [ -e "$target" ] && [ ! -d "$target" ]; then fail "$target is not a folder"; fi
mkdir -p "$(dirname "$target")"
parent=$(cd "$(dirname "$target")" && pwd)
target=$parent/$(basename "$target")
# One release at a time into this parent: a second is refused while the first runs.
# The commands it starts do not inherit the lock (release_lock_fd, which sealed.sh and keys.sh
# close for them): one that outlives a killed run cannot hold it.
exec {release_lock_fd}<"$parent"
flock -n "$release_lock_fd" ||
  fail "another release is being made into $parent: wait for it to end"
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

# The project's address, which the packages and the record name: MATICE_HOMEPAGE, else the cache
# variable's placeholder (cmake/cpack.cmake), which a release signed with a real key refuses.
placeholder=$(sed -n 's/^set(MATICE_HOMEPAGE "\([^"]*\)" CACHE.*/\1/p' cmake/cpack.cmake)
homepage=${MATICE_HOMEPAGE:-$placeholder}
[[ "$homepage" =~ ^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$ ]] ||
  fail "MATICE_HOMEPAGE is $homepage, not a plain web address"
if [ "$resign" = 0 ] && [ -n "${MATICE_SIGNING_KEY:-}" ] && [ "$homepage" = "$placeholder" ]; then
  fail "MATICE_SIGNING_KEY makes this a real release, which cannot name the placeholder" \
    "address $placeholder: set MATICE_HOMEPAGE to the project's own"
fi

keys_check
[ "$resign" = 1 ] || authenticode_check
if [ "$resign" = 1 ]; then
  [ "$real" = 1 ] || fail "--resign signs with the project's keys: give MATICE_SIGNING_KEY and" \
    "MATICE_APT_KEY"
  sums_verify "$target" "$target/SHA256SUMS.sig" &&
    (cd "$target" && sha256sum -c --quiet --strict SHA256SUMS) ||
    fail "$target does not verify with the project's key, so it is not re-signed"
fi
sealed_check
staging=$(mktemp -d "$parent/$(basename "$target").unfinished-XXXXXX")
chmod 755 "$staging"

# STAGING: takes the place of FOLDER, once whole; its signatures, kept apart until now, go in
# last. An old release there loses its signatures first, so that no stop leaves two, or one
# that verifies beside the new.
move_into_place() {
  local signature
  step "moving the release into place"
  if [ -d "$target" ] && [ -n "$(ls -A "$target")" ]; then
    [ "$overwrite$resign" != 00 ] ||
      fail "$target was made meanwhile, and --overwrite was not given; it is left as it is"
    release_folder "$target" || fail "$target no longer holds a release alone; it is left as it is"
    for signature in "${signatures[@]}"; do rm -f "$target/$signature"; done
    rm -rf "${target:?}/$rpm_folder"
    old=$staging.old
    mv -T "$target" "$old"
  elif [ -d "$target" ]; then
    rmdir "$target"
  fi
  mv -T "$staging" "$target"
  staging=
  for signature in "${signatures[@]}"; do mv "$keys/signed/$signature" "$target/$signature"; done
  [ ! -d "$keys/signed/$rpm_folder" ] || mv "$keys/signed/$rpm_folder" "$target/$rpm_folder"
  rm -rf "$old"
  old=
}

# --resign: the same folder with its apt repository made again from its .debs in the sealed root,
# dated and signed now, nothing rebuilt.
if [ "$resign" = 1 ]; then
  step "the apt repository's indexes"
  find "$target" -mindepth 1 -maxdepth 1 -type f -exec cp -p -t "$staging" {} +
  rm -f "${signatures[@]/#/$staging/}"
  sealed_root "$tools/root.lock" "${mirrors[@]}"
  sealed_apt_indexes "$staging" "$tools"
  step "signing the apt repository"
  mkdir -p "$keys/signed"
  cp "$target/SHA256SUMS.sig" "$keys/signed/SHA256SUMS.sig"
  [ ! -d "$target/$rpm_folder" ] || cp -a "$target/$rpm_folder" "$keys/signed/"
  apt_sign "$staging"
  move_into_place
  step ""
  printf 'release:   %s\n' "${step_times[@]}"
  say "$target: the apt repository signed anew, $(sed -n 's/^Valid-Until: /valid until /p' \
    "$target/Release")"
  exit 0
fi

# --- The sealed root, and the build in it ------------------------------------------------------

step "the sealed root"
sealed_root "$tools/root.lock" "${mirrors[@]}"
say "matice $version, commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, into $target"
# The source archive: the commit alone, modes 0644 and 0755, every file at the commit's time, and
# compressed with no name or time of its own. The build starts from it, and so does a rebuild.
archive=matice-$version.tar.gz
git -c tar.umask=022 archive --format=tar --prefix="matice-$version/" "$commit" |
  gzip -n -9 >"$staging/$archive"
sealed_build_in() { authenticode_in "$1"; }
sealed_build "$staging/$archive" "$version" "$homepage" "$tools" "$staging"
[ "$build_status" = 0 ] || fail "the build in the sealed root failed (above; exit status" \
  "$build_status)"

# --- SHA256SUMS and the apt repository, signed --------------------------------------------------

step "signing SHA256SUMS and the apt repository"
sign_sums "$staging"
apt_sign "$staging"
step "signing the RPMs and their repository"
rpm_repo "$staging" "$homepage"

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
authenticode_said
say "done in $SECONDS s"
