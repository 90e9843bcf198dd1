#!/usr/bin/env bash
# CI step packages: the release and its packages, as a maintainer makes them and a user meets
# them (tools/release.sh, whose opening comment says what a release holds):
# - the project's two keys made for the run, each behind a passphrase, as a maintainer keeps
#   them: the OpenSSH key held by an `ssh-agent` of the run and given by its public half, the
#   OpenPGP key in a GnuPG home of the run, unlocked in its `gpg-agent`; their public halves
#   committed (`tools/release/anchor.sh`) in a throwaway clone of `HEAD`, the only place they are
#   ever committed; and an Authenticode key, a code-signing certificate under a CA of the run,
#   which every release of the step signs the Windows files with;
# - `tools/release.sh` refusing, before it builds anything, a dirty tree, a missing tool (`wixl`
#   hidden from `PATH`), a version that `project()` and the changelog do not share, a folder
#   that holds a file, `--overwrite` on a folder that holds a file no release writes; and, each
#   in one line, one key without the other, a directory, a file that is no key, the same
#   passphrase key with no agent (as a private key file, and as a public one), another key than
#   the tree's (each of the two), an apt key given as a file or absent from the keyring, the apt
#   key in a copy of its GnuPG home whose agent does not have the passphrase, and real keys in a
#   tree without their public halves or whose README does not show them; and real keys with the
#   placeholder address (MATICE_HOMEPAGE unset);
# - the release made by that command in the throwaway clone (uncommitted changes are not in
#   it), with those keys, through the agents; then made again without keys, as a rebuilder
#   varies a build: a clone of that clone under umask 077 at a path with blanks, another HOME,
#   time zone and locale, the clock 400 days on (faketime), fewer CPUs and empty apt lists; it
#   must say it is a test signature and give the same bytes in every file but those
#   `tools/release/unreproducible` names (the signatures and the
#   dated `Release`): the reproducibility check of every package, SBOM, the provenance,
#   `SHA256SUMS` and `Packages`;
# - every SBOM validated against the CycloneDX 1.6 schema (`tools/release/validate.mjs`, the
#   library and `ajv` pinned in `tools/release/package-lock.json`, the schema from the library,
#   offline); `tools/release/check.py`: each artifact of `SHA256SUMS` with an SBOM whose top
#   hash is its own, each file of the page's zip in its SBOM with its hash and licence, the
#   notice of each library linked in (its Debian copyright file, as the SBOM names it) in each
#   package whose program carries its C library, each npm package's licence in the page's zip, the
#   provenance's subjects exactly the other entries of `SHA256SUMS`, and no path of the build
#   machine in any SBOM, the provenance or a package's file list; README's verify commands for
#   Linux and macOS (`shasum`, of `perl`), read from the throwaway clone's README and run as they
#   stand, with `matice.allowed_signers` saved from README's key paragraph;
# - each of those failing once: the `.deb` changed in one byte (the verify commands and
#   `check.py`), a forgery (the `.deb` changed, `SHA256SUMS` written again and signed with
#   another key, whose `allowed_signers` comes in the folder: README's commands say `Could not
#   verify signature`), an SBOM without `specVersion` (the validator), an SBOM missing from the
#   folder (`sha256sum -c`, `check.py`), a notice taken out of the static tarball (`check.py`),
#   and an `InRelease` signed with another key, which
#   `apt-get update` refuses;
# - the release whole or absent: `--overwrite` onto a copy of the release by a run whose build
#   fails, by one stopped (SIGTERM to its process group) while it builds, and by a `--resign`
#   stopped once its new `InRelease` is signed (a `gpg` on `PATH` that waits there says when):
#   each leaves the copy byte for byte as it was, nothing beside it and nothing in `TMPDIR`;
# - the apt repository: `Release` dated when it was signed, `Valid-Until` two weeks later, suite
#   and codename `matice`; a later release (its `.deb` made 1.0.1, `SHA256SUMS` signed, the
#   repository made by `--resign`) served at the same address is taken by the client that had
#   this one (`apt-cache policy`: candidate 1.0.1) and kept when the earlier one is served
#   again, and `apt-get update` under `faketime` two weeks and a day later says the repository
#   has expired (the client with `Acquire::Check-Valid-Until` and `Acquire::Check-Date` on, as
#   apt has them unless told otherwise);
# - the build configured as CMake 3.20 would configure it (the tests must be there) and as 3.19
#   would (a message must say that the tests are left out), and as on a machine without
#   GoogleTest, which must say that it leaves the tests out;
# - from the release folder: the `.deb`'s fields, `Depends` only on `libc6`, lintian's report
#   with no error, no warning and no override, its program under `hardening-check` (below) and
#   needing only `libc.so.6`; `matice` installed with `apt-get` from the release's repository
#   (a `file:` source with `signed-by`, in a sources list, lists and cache of the step's own),
#   run from `PATH` outside the source tree, `man matice` found, and purged with nothing left
#   behind;
# - the RPM (below);
# - the tarball unpacked, its program checked (static PIE, no interpreter, RELRO read-only when
#   running, stack protector, at most 100 KB) and run, and the end-to-end and system-call fault
#   tests run on it;
# - the zips and the MSIs listed and checked to hold `matice.exe`, `README.md` and `LICENSE`, the
#   same exe in both; the 64-bit exe built here, with the release's detached Authenticode
#   signature attached, the same as the release's, and from it the MSI made again with one of
#   vendor, summary, contact and home page changed at a time, and with its `PATH` row changed,
#   each with another package code, and twice from the same input, the same bytes
#   (`tests/win/test_msi_codes.sh`);
# - every size printed, and the release folder listed.
# The arm64 packages' own checks are arches.sh's. Installs what it lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)

source .ci/install_missing.sh
source .ci/package_checks.sh
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
[ -x /usr/bin/python3 ] || missing+=(python3)
# The release's own needs on the host: the sealed root's tools, and the keys'.
command -v mmdebstrap >/dev/null || missing+=(mmdebstrap)
command -v newuidmap >/dev/null || missing+=(uidmap)
command -v man >/dev/null || missing+=(man-db)
command -v gzip >/dev/null || missing+=(gzip)
command -v readelf >/dev/null || missing+=(binutils)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v lintian >/dev/null || missing+=(lintian)
command -v hardening-check >/dev/null || missing+=(devscripts)
[ -f /usr/lib/x86_64-linux-musl/rcrt1.o ] || missing+=(musl-tools)
command -v i686-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-i686)
command -v x86_64-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-x86-64)
missing_rpm_tools
command -v wixl >/dev/null || missing+=(wixl)
command -v msibuild >/dev/null || missing+=(msitools)
command -v osslsigncode >/dev/null || missing+=(osslsigncode)
command -v openssl >/dev/null || missing+=(openssl)
command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
missing_wasi_toolchain
command -v wasm-opt >/dev/null || missing+=(binaryen)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
command -v apt-ftparchive >/dev/null || missing+=(apt-utils)
command -v gpg >/dev/null || missing+=(gnupg)
command -v ssh-keygen >/dev/null || missing+=(openssh-client)
command -v shasum >/dev/null || missing+=(perl)
command -v git >/dev/null || missing+=(git)
command -v faketime >/dev/null || missing+=(faketime)
command -v taskset >/dev/null || missing+=(util-linux)
# The arm64 packages: musl for the static build, and the C library that dpkg-shlibdeps reads.
if [ ! -f /usr/lib/aarch64-linux-musl/rcrt1.o ] || [ ! -f /lib/aarch64-linux-gnu/libc.so.6 ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  missing+=(musl-dev:arm64 libc6:arm64)
fi
install_missing "${missing[@]}"
# Run as root, the release builds as a user that is not root, with subordinate ids (useradd
# gives them): the sealed root is made and entered through a user namespace over those ids.
export MATICE_BUILD_USER=${MATICE_BUILD_USER:-matice-build}
id -u "$MATICE_BUILD_USER" >/dev/null 2>&1 || useradd -m "$MATICE_BUILD_USER"

jobs=$(nproc)
work=$(mktemp -d)
planted=
cleanup() {
  [ -z "$planted" ] || umount -l "$planted" # lazily: a program still running may hold it
  [ -z "${SSH_AGENT_PID:-}" ] || ssh-agent -k >/dev/null
  for home in "$work"/gnupg-*; do
    [ ! -d "$home" ] || gpgconf --homedir "$home" --kill gpg-agent
  done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work" # apt reads the repository as its own user
step() { echo; echo "=== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
size() { echo "$1: $(stat -c %s "$1") bytes${2:+, $2}"; }
# COMMAND...: must fail; prints what it said.
must_fail() {
  if "$@" >"$work/refused" 2>&1; then cat "$work/refused"; fail "passed: $*"; fi
  echo "  failed as it must, saying:"
  grep -v -e '^$' -e ': OK$' "$work/refused" | tail -n 4 | sed 's/^/    /'
}
version=$(sed -n 's/^project(matice VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)

step "the project's keys, made for this run, their public halves committed in a throwaway clone"
# As a maintainer keeps them: the OpenSSH key behind a passphrase, held by an ssh-agent and given
# by its public half; the OpenPGP key behind a passphrase in a GnuPG home, unlocked in its agent.
mkdir -m 700 "$work/keys"
passphrase=ci-passphrase-$RANDOM$RANDOM
ssh-keygen -q -t ed25519 -N "$passphrase" -C 'matice CI key' -f "$work/keys/signing_key"
printf '#!/bin/sh\necho "%s"\n' "$passphrase" >"$work/keys/askpass"
chmod 700 "$work/keys/askpass"
eval "$(ssh-agent -s)" >/dev/null
SSH_ASKPASS=$work/keys/askpass SSH_ASKPASS_REQUIRE=force ssh-add -q "$work/keys/signing_key" \
  </dev/null
export GNUPGHOME=$work/gnupg-ci
mkdir -m 700 "$GNUPGHOME"
echo "default-cache-ttl 7200" >"$GNUPGHOME/gpg-agent.conf"
unlocked=(gpg --batch --quiet --pinentry-mode loopback --passphrase "$passphrase")
"${unlocked[@]}" --quick-gen-key 'matice CI archive key' ed25519 sign never
apt_key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" {print $10; exit}')
# The passphrase given once, which gpg-agent then keeps: the release's gpg asks the agent alone.
echo unlock | "${unlocked[@]}" --local-user "$apt_key" --clearsign >/dev/null
# A copy of the same home whose agent has never been given the passphrase.
mkdir -m 700 "$work/gnupg-locked"
tar -C "$GNUPGHOME" --exclude='S.*' -c . | tar -C "$work/gnupg-locked" -x
# Keys that are not the project's.
ssh-keygen -q -t ed25519 -N '' -C 'another key' -f "$work/keys/other_key"
mkdir -m 700 "$work/gnupg-other"
other=(gpg --batch --quiet --homedir "$work/gnupg-other")
"${other[@]}" --passphrase '' --quick-gen-key 'another key' ed25519 sign never
other_apt_key=$("${other[@]}" --with-colons --list-secret-keys |
  awk -F: '$1 == "fpr" {print $10; exit}')
"${other[@]}" --export-secret-keys "$other_apt_key" | gpg --batch --quiet --import
# The Authenticode key: a CA of the run's, a code-signing certificate under it and its key, given
# to every release of the step (kept for .ci/windows_release.sh, which checks against the CA),
# valid on the varied run's clock too.
mkdir -m 700 "$work/authenticode"
(source tools/release/authenticode.sh && authenticode_certificate "$work/authenticode" \
  "matice CI code-signing CA" "matice CI code signing" 800)
export MATICE_AUTHENTICODE_KEY=$work/authenticode/key.pem
export MATICE_AUTHENTICODE_CERTS=$work/authenticode/certs.pem
export MATICE_AUTHENTICODE_CA=$work/authenticode/ca.pem
git clone -q "$source" "$work/clone"
bash "$work/clone/tools/release/anchor.sh" "$work/keys/signing_key.pub" "$apt_key"
git -C "$work/clone" add doc/release README.md
git -C "$work/clone" -c user.name=ci -c user.email=ci@example.org commit -qm "The release keys"
keyring=$work/clone/doc/release/matice-archive-keyring.gpg
sed -n '/^<!-- release keys -->$/,/^<!-- end of release keys -->$/p' "$work/clone/README.md"
# The address a real release names; CI's stands for the project's own.
export MATICE_HOMEPAGE=https://matice.ci.invalid/matice

step "the release command refuses bad input, before it builds anything"
git clone -q "$source" "$work/bad"
# A file of the tree changed.
echo >>"$work/bad/README.md"
must_fail bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q 'the tree is not clean' "$work/refused" || fail "a dirty tree: $(cat "$work/refused")"
git -C "$work/bad" checkout -q README.md
# A version in project() that the changelog does not have.
sed -i "s/^project(matice VERSION $version /project(matice VERSION 9.9.9 /" "$work/bad/CMakeLists.txt"
git -C "$work/bad" -c user.name=ci -c user.email=ci@example.org commit -qam "another version"
must_fail bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q "project() says version 9.9.9, doc/debian/changelog's last entry $version" \
  "$work/refused" || fail "a version mismatch: $(cat "$work/refused")"
git -C "$work/bad" reset -q --hard HEAD~1
# A tool of the host missing: mmdebstrap, hidden from a PATH that has every other program.
mkdir "$work/path"
for program in /usr/local/bin/* /usr/bin/* /bin/* /usr/sbin/* /sbin/*; do
  [ "$(basename "$program")" = mmdebstrap ] || ln -sf "$program" "$work/path/"
done 2>/dev/null
must_fail env PATH="$work/path" bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q 'missing tool: mmdebstrap (package mmdebstrap)' "$work/refused" ||
  fail "a missing tool: $(cat "$work/refused")"
# A version released already: its tag names another commit, or a folder given with --previous.
git -C "$work/bad" tag "v$version" HEAD~1
must_fail bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q "version $version is released already, from commit .* (tag v$version)" "$work/refused" ||
  fail "a version tagged at another commit: $(cat "$work/refused")"
git -C "$work/bad" tag -d "v$version" >/dev/null
mkdir "$work/earlier"
printf '  "invocationId": "matice-%s-%s"\n' "$version" "$(git -C "$work/bad" rev-parse HEAD~1)" \
  >"$work/earlier/matice-$version.provenance.intoto.json"
must_fail bash "$work/bad/tools/release.sh" --previous "$work/earlier" "$work/bad-out"
grep -q "version $version is released already in $work/earlier" "$work/refused" ||
  fail "a version released in a folder given with --previous: $(cat "$work/refused")"
# As root without a user to build as: refused, with how to make one.
must_fail env -u MATICE_BUILD_USER bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q 'run as root, this builds as a user that is not root' "$work/refused" ||
  fail "root without MATICE_BUILD_USER: $(cat "$work/refused")"
# A folder that holds a file: refused, the file kept.
mkdir "$work/full" && echo keep >"$work/full/a-file"
must_fail bash "$work/bad/tools/release.sh" "$work/full"
grep -q 'already holds files; give --overwrite' "$work/refused" && [ -f "$work/full/a-file" ] ||
  fail "a folder holding files: $(cat "$work/refused")"
# --overwrite replaces a folder that a release made, never one that holds a file of its own (a
# user's, a source tree's, a home's).
must_fail bash "$work/bad/tools/release.sh" --overwrite "$work/full"
grep -q 'holds files that no release writes' "$work/refused" && [ -f "$work/full/a-file" ] ||
  fail "--overwrite on a folder holding a file of its own: $(cat "$work/refused")"
# The keys: refused at once, in one line, whatever is wrong with them. In the clone with the
# keys' public halves; the signing key is held by the agent, the apt key unlocked in its own.
# A case a line: what the command must say | the run's environment, where S= and A= stand for
# MATICE_SIGNING_KEY= and MATICE_APT_KEY=.
k=$work/keys
# Keys that cannot sign at all, without a passphrase in the run's GnuPG home beside the project's:
# one expired (made with the clock years back, for a day), one revoked, one that can only certify,
# and one that can only certify but has a signing subkey, which must be given instead.
spare=(gpg --batch --quiet --passphrase '')
fingerprint_of() { # USER ID: its key's fingerprint
  gpg --batch --with-colons --list-secret-keys "=$1" | awk -F: '$1 == "fpr" {print $10; exit}'
}
"${spare[@]}" --faked-system-time 20200101T000000 --quick-gen-key 'expired key' ed25519 sign 1d
expired_apt_key=$(fingerprint_of 'expired key')
"${spare[@]}" --quick-gen-key 'revoked key' ed25519 sign never
revoked_apt_key=$(fingerprint_of 'revoked key')
sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked_apt_key.rev" |
  gpg --batch --quiet --import
"${spare[@]}" --quick-gen-key 'certifying key' ed25519 cert never
certifying_apt_key=$(fingerprint_of 'certifying key')
"${spare[@]}" --quick-gen-key 'certifying key, signing subkey' ed25519 cert never
certifying_apt_key_with_subkey=$(fingerprint_of 'certifying key, signing subkey')
"${spare[@]}" --quick-add-key "$certifying_apt_key_with_subkey" ed25519 sign never
while IFS='|' read -r said settings; do
  settings=$(echo "$settings" | sed 's/\bS=/MATICE_SIGNING_KEY=/; s/\bA=/MATICE_APT_KEY=/')
  echo "$settings"
  # shellcheck disable=SC2086 # the settings are words without blanks
  must_fail env $settings bash "$work/clone/tools/release.sh" "$work/bad-out"
  grep -qF "$said" "$work/refused" || fail "expected \"$said\": $(cat "$work/refused")"
  [ "$(grep -vc '^release: checks before the build$' "$work/refused")" = 1 ] ||
    fail "more than one line: $(cat "$work/refused")"
done <<CASES
both of the project's keys|S=$k/signing_key.pub
both of the project's keys|A=$apt_key
which is not a file|S=$k A=$apt_key
holds no OpenSSH key|S=$k/askpass A=$apt_key
protected by a passphrase and no ssh-agent holds it|-u SSH_AUTH_SOCK S=$k/signing_key A=$apt_key
no ssh-agent is running|-u SSH_AUTH_SOCK S=$k/signing_key.pub A=$apt_key
not the project's key, doc/release/allowed_signers|S=$k/other_key A=$apt_key
give the fingerprint of a key in GnuPG's|S=$k/signing_key.pub A=$k/askpass
has no secret key|S=$k/signing_key.pub A=0123456789ABCDEF0123456789ABCDEF01234567
is its secret half in gpg-agent, unlocked|GNUPGHOME=$work/gnupg-locked S=$k/signing_key.pub A=$apt_key
not the project's apt key|S=$k/signing_key.pub A=$other_apt_key
has expired (on 2020-01-02)|S=$k/signing_key.pub A=$expired_apt_key
has been revoked|S=$k/signing_key.pub A=$revoked_apt_key
can only certify, it has no signing subkey|S=$k/signing_key.pub A=$certifying_apt_key
give its signing subkey instead|S=$k/signing_key.pub A=$certifying_apt_key_with_subkey
signs its Windows files too|S=$k/signing_key.pub A=$apt_key MATICE_AUTHENTICODE_KEY= MATICE_AUTHENTICODE_CERTS= MATICE_AUTHENTICODE_CA=
CASES
gpgconf --homedir "$work/gnupg-locked" --kill gpg-agent
# The keys given to a tree without their public halves, then with them but not in README.
echo "the keys given to a tree without their public halves:"
must_fail env MATICE_SIGNING_KEY="$work/keys/signing_key.pub" MATICE_APT_KEY="$apt_key" \
  bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q 'doc/release/allowed_signers is not in the tree' "$work/refused" ||
  fail "no public halves in the tree: $(cat "$work/refused")"
cp "$work/clone/doc/release/allowed_signers" "$keyring" "$work/bad/doc/release/"
git -C "$work/bad" add doc/release
git -C "$work/bad" -c user.name=ci -c user.email=ci@example.org commit -qm "keys, not in README"
echo "the keys in doc/release/, not in README:"
must_fail env MATICE_SIGNING_KEY="$work/keys/signing_key.pub" MATICE_APT_KEY="$apt_key" \
  bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q 'README.md does not show the keys of doc/release/' "$work/refused" ||
  fail "README without the keys: $(cat "$work/refused")"
git -C "$work/bad" reset -q --hard HEAD~1
# A real release (MATICE_SIGNING_KEY set) that would name the placeholder address.
ssh-keygen -q -t ed25519 -N '' -f "$work/refusal_key"
must_fail env -u MATICE_HOMEPAGE MATICE_SIGNING_KEY="$work/refusal_key" \
  bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q 'cannot name the placeholder address' "$work/refused" ||
  fail "a real release with the placeholder address: $(cat "$work/refused")"
! grep -q 'release: building' "$work/refused" || fail "the command built before it refused"
[ -z "$(find "$work" -maxdepth 1 -name 'bad-out*' -print -quit)" ] ||
  fail "a refused run made its folder"

step "the release, made by its command from the clone with the keys' public halves"
# A file of this machine that differs from what dpkg installed, as every maintainer's machine
# has some: a changed copy of a library that the host's cmake loads, bound over it until the
# step ends. The release must not care: it builds in its sealed root.
library=$(ldd "$(command -v cmake)" | sed -n 's/.*librtmp\.so\.1 => \(\S*\).*/\1/p')
[ -n "$library" ] || library=$(ldd "$(command -v cmake)" | awk '/=> \//{print $3; exit}')
library=$(readlink -f "$library") # the name dpkg knows it by, under /usr
cp "$library" "$work/changed-library"
printf '\0' >>"$work/changed-library"
mount --bind "$work/changed-library" "$library"
planted=$library
echo "planted: $library differs from its package's:"
dpkg --verify "$(dpkg -S "$library" | head -n 1 | cut -d: -f1-2)" | grep -F "$library" ||
  fail "dpkg --verify does not see the planted file"
started=$SECONDS
MATICE_SIGNING_KEY=$work/keys/signing_key.pub MATICE_APT_KEY=$apt_key \
  bash "$work/clone/tools/release.sh" "$work/release" | tee "$work/release.log"
echo "the release command took $((SECONDS - started)) s"
! grep -q 'TEST SIGNATURE' "$work/release.log" || fail "signed with keys given, it says TEST"
release=$work/release
# Kept for the rebuild step (.ci/rebuild.sh), which rebuilds it from its folder alone, with the
# allowed_signers line of this run's key, which its rebuilder's checkout takes as the tree's.
rm -rf "$source/out/ci-release" "$source/out/ci-release.git" && mkdir -p "$source/out"
cp -a "$release" "$source/out/ci-release"
git clone -q --bare "$work/clone" "$source/out/ci-release.git"
cp "$work/clone/doc/release/allowed_signers" "$source/out/ci-release.allowed_signers"
cp "$MATICE_AUTHENTICODE_CA" "$source/out/ci-release.authenticode-ca.pem"

step "reproducible: the release made again, without keys, as a rebuilder varies the build"
# What reprotest varies: the build path (another, longer, with blanks), the umask of the clone
# and the run, HOME, the time zone, the locale, the clock (faketime), the number of CPUs; and
# apt's lists, empty (a private lists folder: the machine's own are neither read nor changed).
varied="$work/a second/clone at a longer path"
mkdir -p "$work/other home" "$work/empty lists/partial"
(umask 077 && git clone -q "$work/clone" "$varied")
printf 'Dir::State::Lists "%s";\n' "$work/empty lists" >"$work/empty-lists.conf"
cpus=$(($(nproc) / 2))
[ "$cpus" -ge 1 ] || cpus=1
# A zone and a locale far from UTC and C: a half-hour offset, a decimal comma.
# (npm, finding no state in the new HOME, would look for a newer npm: it is told not to.)
(umask 077 && env HOME="$work/other home" TZ=America/St_Johns LC_ALL=de_DE.UTF-8 \
  npm_config_update_notifier=false \
  APT_CONFIG="$work/empty-lists.conf" taskset -c "0-$((cpus - 1))" faketime -f +400d \
  bash "$varied/tools/release.sh" "$work/again") >"$work/again.log" ||
  { cat "$work/again.log"; fail "the varied release run"; }
[ -z "$(APT_CONFIG="$work/empty-lists.conf" apt-cache madison dpkg)" ] ||
  fail "apt's lists were not empty for the varied run"
echo "the second run: umask 077, a path with blanks, another HOME, TZ=America/St_Johns," \
  "LC_ALL=de_DE.UTF-8, the clock 400 days on, $cpus of $(nproc) CPUs, empty apt lists"
grep 'TEST SIGNATURE, NOT A RELEASE' "$work/again.log" ||
  fail "signed with a key of its own, the run does not say it is a test"
grep -q 'namespaces="matice-test-signature-not-a-release"' "$work/again.log" ||
  fail "the test signature's namespace does not say it is a test"
# The signatures and the dated Release differ; every other file is the same.
signed=$(grep -v '^#' tools/release/unreproducible | paste -sd '|')
diff <(ls "$release") <(ls "$work/again") || fail "the two release folders hold other files"
compared=0
for file in "$release"/*; do
  file=$(basename "$file")
  [[ "$file" =~ ^($signed)$ ]] && continue
  cmp "$release/$file" "$work/again/$file" || fail "two runs of the release give two $file"
  compared=$((compared + 1))
done
echo "the two folders: the same bytes in all $compared files but the signatures and Release" \
  "($signed)"

step "the SBOMs against the CycloneDX 1.6 schema, with the pinned validator"
cp tools/release/package.json tools/release/package-lock.json tools/release/validate.mjs "$work/"
npm ci --prefix "$work" --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null
(cd "$release" && node "$work/validate.mjs" ./*.cdx.json) || fail "an SBOM is not valid"

step "each artifact's SBOM, the page's files, the provenance, no path of the build machine"
python3 tools/release/check.py "$release" --path "$work" --path "$source" ||
  fail "tools/release/check.py finds the release wanting"

step "README's verify commands, as they stand, on the folder (Linux, then macOS's), and its apt key"
# README as the clone with the keys has it: the lines of its block that follows MARK.
readme_block() { awk -v mark="$1" '$0 == mark {on = 1; next}
  on && /^```/ {if (inside) exit; inside = 1; next} on && inside {print}' "$work/clone/README.md"; }
# The project's key, saved from README as a user saves it, beside the download.
readme_block "<!-- release keys -->" >"$work/matice.allowed_signers"
grep -q '^release@matice namespaces="matice-release,matice-keys" ssh-ed25519 ' "$work/matice.allowed_signers" ||
  fail "README shows no allowed_signers line: $(cat "$work/matice.allowed_signers")"
# FOLDER SYSTEM: README's command for the system run in the folder as a user pastes it into a
# shell: bash -c, without -e, so that the status is the command's own.
readme_verify() { env -C "$1" bash -c "$(cat "$work/verify-$2.sh")"; }
for system in linux macos; do
  readme_block "<!-- verify: $system -->" >"$work/verify-$system.sh"
  [ -s "$work/verify-$system.sh" ] || fail "README has no verify commands for $system"
  cat "$work/verify-$system.sh"
  cp "$work/matice.allowed_signers" "$release/"
  cp "$work/clone/doc/release/revoked.krl" "$release/matice-revoked.krl"
  readme_verify "$release" "$system" >"$work/verified" 2>&1 ||
    { cat "$work/verified"; fail "README's $system commands fail"; }
  cat "$work/verified"
  grep -q '^Good "matice-release" signature for release@matice' "$work/verified" ||
    fail "README's $system commands print no good signature"
  grep -qx "matice_${version}_amd64.deb: OK" "$work/verified" ||
    fail "README's $system commands do not print the .deb's OK"
  rm "$release/matice.allowed_signers" "$release/matice-revoked.krl"
done
# README's check of the apt key, in a user's empty GnuPG home: what it prints must hold the
# fingerprint that README's key paragraph gives, for the project's key and, in a clone of the
# clone that anchor.sh gave it instead, for the signing subkey of a key that can only certify
# (made for the key cases above).
readme_block "<!-- verify: apt key -->" >"$work/verify-apt-key.sh"
[ -s "$work/verify-apt-key.sh" ] || fail "README has no command that shows the apt key"
cat "$work/verify-apt-key.sh"
git clone -q "$work/clone" "$work/subkey-clone"
signing_subkey=$(gpg --batch --with-colons --list-keys "$certifying_apt_key_with_subkey" |
  awk -F: '$1 == "sub" {sub_key = 1} sub_key && $1 == "fpr" {print $10; exit}')
bash "$work/subkey-clone/tools/release/anchor.sh" "$work/keys/signing_key.pub" "$signing_subkey" \
  >/dev/null
for tree in "$work/clone" "$work/subkey-clone"; do
  # shellcheck disable=SC2016 # Markdown's backquotes
  given=$(sed -n '/^<!-- release keys -->$/,/^<!-- end of release keys -->$/p' "$tree/README.md" |
    grep -o '`[0-9A-F]\{40\}`' | tr -d '`')
  mkdir -m 700 "$work/gnupg-user"
  env -C "$tree/doc/release" GNUPGHOME="$work/gnupg-user" \
    bash -c "$(cat "$work/verify-apt-key.sh")" >"$work/shown" 2>/dev/null ||
    fail "README's command to show the apt key fails"
  cat "$work/shown"
  [ -n "$given" ] || fail "README's key paragraph gives no apt key's fingerprint"
  grep -qF "$given" "$work/shown" ||
    fail "README gives the apt key's fingerprint as $given, which its command does not show"
  gpgconf --homedir "$work/gnupg-user" --kill gpg-agent
  rm -rf "$work/gnupg-user"
done
rm -rf "$work/subkey-clone"

step "each check failing once: a changed byte, a wrong key, a missing field or file, another key"
copy() {
  rm -rf "$work/broken" && cp -r "$release" "$work/broken"
  cp "$work/matice.allowed_signers" "$work/broken/"
  cp "$work/clone/doc/release/revoked.krl" "$work/broken/matice-revoked.krl"
}
# WHAT SAID: README's commands for Linux and macOS must fail on the broken folder, each saying
# SAID, ending with a status of 1 or more and printing no OK.
readme_refuses() {
  local system
  for system in linux macos; do
    echo "$1, README's $system command:"
    must_fail readme_verify "$work/broken" "$system"
    grep -qF "$2" "$work/refused" || fail "$1: README's $system command does not say \"$2\""
    ! grep -q ': OK$' "$work/refused" || fail "$1: README's $system command prints OK"
  done
}
copy
printf 'x' | dd of="$work/broken/matice_${version}_amd64.deb" bs=1 seek=1000 conv=notrunc \
  status=none
readme_refuses "an artifact changed in one byte" "matice_${version}_amd64.deb: FAILED"
must_fail python3 tools/release/check.py "$work/broken"
copy
echo >>"$work/broken/SHA256SUMS"
readme_refuses "SHA256SUMS with a blank line at its end" "Could not verify signature"
copy
# SHA256SUMS without the .deb's line, signed with the project's key: the command names a file that
# it does not hold.
sed -i "/  matice_${version}_amd64.deb\$/d" "$work/broken/SHA256SUMS"
rm "$work/broken/SHA256SUMS.sig"
ssh-keygen -Y sign -q -f "$work/keys/signing_key.pub" -n matice-release "$work/broken/SHA256SUMS"
readme_refuses "SHA256SUMS, signed, without the .deb" "no properly formatted"
copy
# A forgery: an artifact changed, SHA256SUMS written again and signed with another key, whose
# allowed_signers comes with it.
printf 'x' | dd of="$work/broken/matice_${version}_amd64.deb" bs=1 seek=1000 conv=notrunc \
  status=none
bash .ci/checksums.sh "$work/broken" >/dev/null
rm "$work/broken/SHA256SUMS.sig"
ssh-keygen -Y sign -q -f "$work/keys/other_key" -n matice-release "$work/broken/SHA256SUMS"
printf 'release@matice namespaces="matice-release" %s\n' \
  "$(cut -d' ' -f1,2 "$work/keys/other_key.pub")" >"$work/broken/allowed_signers"
ssh-keygen -Y verify -f "$work/broken/allowed_signers" -I release@matice -n matice-release \
  -s "$work/broken/SHA256SUMS.sig" <"$work/broken/SHA256SUMS" || fail "the forgery is not signed"
readme_refuses "a forgery with its own allowed_signers" "Could not verify signature"
copy
python3 - "$work/broken/matice_${version}_amd64.deb.cdx.json" <<'EOF'
import json, sys
bom = json.load(open(sys.argv[1]))
del bom["specVersion"]
json.dump(bom, open(sys.argv[1], "w"))
EOF
echo "an SBOM without its specVersion:"
must_fail node "$work/validate.mjs" "$work/broken/matice_${version}_amd64.deb.cdx.json"
copy
rm "$work/broken/matice-$version-web.zip.cdx.json"
echo "a file missing from the folder:"
must_fail bash -ec "cd '$work/broken' && sha256sum -c --quiet SHA256SUMS"
must_fail python3 tools/release/check.py "$work/broken"
copy
# The static tarball made again without musl's notice: the release's own check finds it out.
python3 - "$work/broken/matice-$version-Linux-x86_64.tar.gz" <<'EOF'
import io, sys, tarfile
with tarfile.open(sys.argv[1]) as tar:
    kept = [(m, tar.extractfile(m).read() if m.isfile() else None) for m in tar]
with tarfile.open(sys.argv[1], "w:gz") as tar:
    for member, data in kept:
        if not member.name.endswith("/LICENSE.musl"):
            tar.addfile(member, io.BytesIO(data) if data is not None else None)
EOF
echo "a static tarball without musl's notice:"
must_fail python3 tools/release/check.py "$work/broken"
grep -q 'tar.gz: no notice of musl-dev, which the link took' "$work/refused" ||
  fail "check.py does not say that musl's notice is missing"

# apt with a sources list, lists and cache of its own: the machine's are neither read nor changed.
# It checks the repository's dates, as apt does unless told not to (as a machine that installs
# from a frozen snapshot of an archive is told).
# The key is the tree's, as a user installs it.
apt_from() { # FOLDER [OPTION...]: apt-get update from the repository in the folder
  local folder=$1
  shift
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
  echo "deb [signed-by=$keyring] file:$folder ./" >"$work/apt/sources.list"
  apt_options=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
    -o DPkg::Lock::Timeout=900 -o APT::Get::List-Cleanup=false
    -o Acquire::Check-Valid-Until=true -o Acquire::Check-Date=true)
  apt-get "${apt_options[@]}" "$@" update
}
copy
"${other[@]}" --yes --clearsign -o "$work/broken/InRelease" "$work/broken/Release"
rm "$work/broken/Release.gpg"
echo "an InRelease signed with another key:"
must_fail apt_from "$work/broken"
grep -q 'NO_PUBKEY\|not signed\|signatures were invalid\|could not be verified' "$work/refused" ||
  fail "apt refused the other key's InRelease for another reason"
rm -rf "$work/apt"

step "a release whole or absent: a run that fails or is stopped leaves the folder as it was"
# Each run below replaces (--overwrite) a copy of the release, with a temporary folder of its own:
# afterwards the copy must be the release still, byte for byte, with nothing beside it, and the
# temporary folder empty. With the keys as above, in the clone with their public halves.
mkdir "$work/whole"
kept=$work/whole/release
cp -rp "$release" "$kept"
left_as_it_was() { # WHAT: the copy untouched, nothing beside it, no build or key left in TMPDIR
  diff -r "$release" "$kept" >/dev/null || fail "$1: the release it was to replace was changed"
  [ "$(ls "$work/whole")" = release ] || fail "$1: it left $(ls "$work/whole" | xargs)"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$1: it left $(ls -A "$work/tmp" | xargs) in TMPDIR"
  echo "$1: the release as it was, nothing beside it, nothing in TMPDIR"
}
release_in_background() { # LOG ARGUMENT...: the command in a process group of its own
  rm -rf "$work/tmp" && mkdir "$work/tmp"
  TMPDIR=$work/tmp MATICE_SIGNING_KEY=$work/keys/signing_key.pub MATICE_APT_KEY=$apt_key \
    setsid bash "$work/clone/tools/release.sh" "${@:2}" >"$1" 2>&1 &
  running=$!
}
wait_for() { # FILE TEXT: until the file holds the text, or the command has ended
  until grep -qF "$2" "$1"; do
    kill -0 "$running" 2>/dev/null || { cat "$1"; fail "the command ended before: $2"; }
    sleep 0.1
  done
}
# A run that fails: a build that breaks, committed in a clone of the clone.
git clone -q "$work/clone" "$work/failing"
echo '#error a build that fails' >>"$work/failing/src/dialogue/main.cpp"
git -C "$work/failing" -c user.name=ci -c user.email=ci@example.org commit -qam "a fault"
rm -rf "$work/tmp" && mkdir "$work/tmp"
must_fail env TMPDIR="$work/tmp" MATICE_SIGNING_KEY="$work/keys/signing_key.pub" \
  MATICE_APT_KEY="$apt_key" bash "$work/failing/tools/release.sh" --overwrite "$kept"
grep -q 'release: building linux' "$work/refused" || fail "the failing run did not build"
left_as_it_was "a run whose build fails"
# A run stopped while it builds (TERM to its process group, as a CI's time limit stops it: a shell
# starts its background commands with SIGINT ignored).
release_in_background "$work/stopped.log" --overwrite "$kept"
wait_for "$work/stopped.log" "release: building static"
kill -TERM -- "-$running"
wait "$running" || true
left_as_it_was "a run stopped while it builds"
# A run stopped once its folder is signed, but before it takes its place: gpg, made to wait after
# it has signed InRelease, tells when. The apt repository signed anew (--resign), as a release
# signs it at its end.
mkdir "$work/stopping"
cat >"$work/stopping/gpg" <<EOF
#!/bin/sh
/usr/bin/gpg "\$@" || exit
case " \$* " in *" --clearsign "*) echo \$\$ >"$work/stopping/signed"; exec sleep 600 ;; esac
EOF
chmod 755 "$work/stopping/gpg"
PATH=$work/stopping:$PATH release_in_background "$work/stopped.log" --resign "$kept"
until [ -s "$work/stopping/signed" ]; do
  kill -0 "$running" 2>/dev/null || { cat "$work/stopped.log"; fail "--resign ended unsigned"; }
  sleep 0.1
done
# Signed, yet the unfinished folder holds no signature under its own name until it is moved.
ls "$work/whole"/release.unfinished-*/
[ -z "$(find "$work/whole" -path '*unfinished*' \( -name InRelease -o -name Release.gpg -o \
  -name SHA256SUMS.sig \) -print -quit)" ] || fail "the unfinished folder holds a signature"
kill -TERM -- "-$running"
wait "$running" || true
# The gpg that waits is the release's to stop, in a session of its own as it is.
alive() { ps -o stat= -p "$1" | grep -qv "^Z"; } # PID: running, not a zombie
for _ in $(seq 100); do
  alive "$(cat "$work/stopping/signed")" || break
  sleep 0.1
done
! alive "$(cat "$work/stopping/signed")" || fail "the stopped run left gpg running"
left_as_it_was "a run stopped with its folder signed"
# SIGKILL, which no shell can catch, while it builds and once it has signed: what it leaves is no
# release that README's commands accept, and the copy it was to replace is as it was.
killed_leaves_nothing_accepted() { # WHAT
  local left
  for left in "$work/whole"/release.unfinished-*; do
    [ -d "$left" ] || continue
    cp "$work/matice.allowed_signers" "$left/"
    cp "$work/clone/doc/release/revoked.krl" "$left/matice-revoked.krl"
    if readme_verify "$left" linux >/dev/null 2>&1; then fail "$1: README accepts ${left##*/}"; fi
    echo "$1: it left ${left##*/}, which README's commands refuse"
    rm -rf "$left"
  done
  diff -r "$release" "$kept" >/dev/null || fail "$1: the release it was to replace was changed"
}
release_in_background "$work/killed.log" --overwrite "$kept"
wait_for "$work/killed.log" "release: building static"
kill -KILL -- "-$running"
wait "$running" || true
killed_leaves_nothing_accepted "a run killed while it builds"
rm -f "$work/stopping/signed"
PATH=$work/stopping:$PATH release_in_background "$work/killed.log" --overwrite "$kept"
until [ -s "$work/stopping/signed" ]; do
  kill -0 "$running" 2>/dev/null || { cat "$work/killed.log"; fail "the release ended unsigned"; }
  sleep 0.1
done
kill -KILL -- "-$running"
wait "$running" || true
kill "$(cat "$work/stopping/signed")" # the gpg that waits, in a session of its own
killed_leaves_nothing_accepted "a run killed once it has signed"
# Two runs at once into one folder: the second is refused while the first runs.
release_in_background "$work/first.log" --overwrite "$kept"
wait_for "$work/first.log" "release: the sealed root"
must_fail env MATICE_SIGNING_KEY="$work/keys/signing_key.pub" MATICE_APT_KEY="$apt_key" \
  bash "$work/clone/tools/release.sh" --overwrite "$kept"
grep -q 'another release is being made into' "$work/refused" || fail "two runs at once"
kill -TERM -- "-$running"
wait "$running" || true
left_as_it_was "the first of two runs at once, stopped"
rm -rf "$work/whole"

step "the apt repository: dated when signed, valid for two weeks, a suite of its own"
grep -E '^(Suite|Codename|Date|Valid-Until):' "$release/Release"
signed_at=$(date -d "$(sed -n 's/^Date: //p' "$release/Release")" +%s)
valid_until=$(date -d "$(sed -n 's/^Valid-Until: //p' "$release/Release")" +%s)
[ $((valid_until - signed_at)) = $((14 * 86400)) ] || fail "Valid-Until is not two weeks after Date"
[ $(($(date +%s) - signed_at)) -lt 3600 ] || fail "Release's Date is not the time it was signed"
grep -qx 'Suite: matice' "$release/Release" && grep -qx 'Codename: matice' "$release/Release" ||
  fail "the suite and codename are not matice"
# A later release, as the client that has this one meets it at the same address: its .deb
# matice 1.0.1, its SHA256SUMS signed, and its apt repository made by --resign.
later=$work/later
cp -rp "$release" "$later"
dpkg-deb -R "$later/matice_${version}_amd64.deb" "$work/later-deb"
sed -i "s/^Version: .*/Version: 1.0.1/" "$work/later-deb/DEBIAN/control"
dpkg-deb -b --root-owner-group "$work/later-deb" "$later/matice_1.0.1_amd64.deb" >/dev/null
rm "$later/matice_${version}_amd64.deb"
bash .ci/checksums.sh "$later" >/dev/null
echo "--resign on a folder whose SHA256SUMS its signature does not cover:"
must_fail env MATICE_SIGNING_KEY="$work/keys/signing_key.pub" MATICE_APT_KEY="$apt_key" \
  bash "$work/clone/tools/release.sh" --resign "$later"
grep -q 'does not verify with the project.s key, so it is not re-signed' "$work/refused" ||
  fail "--resign on a changed folder: $(cat "$work/refused")"
rm "$later/SHA256SUMS.sig"
ssh-keygen -Y sign -q -f "$work/keys/signing_key.pub" -n matice-release "$later/SHA256SUMS"
MATICE_SIGNING_KEY=$work/keys/signing_key.pub MATICE_APT_KEY=$apt_key \
  bash "$work/clone/tools/release.sh" --resign "$later"
ln -sfn "$release" "$work/served"
apt_from "$work/served" >/dev/null
ln -sfn "$later" "$work/served"
apt_from "$work/served"
apt-cache "${apt_options[@]}" policy matice | tee "$work/policy"
grep -q 'Candidate: 1.0.1$' "$work/policy" || fail "the client that had $version does not take 1.0.1"
# The earlier release served again, to the client that has the later one: it keeps the later.
ln -sfn "$release" "$work/served"
apt_from "$work/served" >/dev/null
apt-cache "${apt_options[@]}" policy matice >"$work/policy"
grep -q 'Candidate: 1.0.1$' "$work/policy" || fail "the client went back to $version"
echo "the earlier release served again: the client keeps 1.0.1"
ln -sfn "$later" "$work/served"
# Two weeks and a day later, the same repository is stale.
echo "apt-get update two weeks and a day later:"
must_fail faketime -f '+15d' apt-get "${apt_options[@]}" update
grep -q 'is expired' "$work/refused" || fail "apt took a stale InRelease"
rm -rf "$work/apt" "$later" "$work/later-deb" "$work/served"

step "the tests with the oldest CMake they take; the build without GoogleTest"
# CMake 3.20 has no PROJECT_IS_TOP_LEVEL, and 3.16 to 3.19 cannot run the tests: configured as
# each would be, the tests must be there with the first and left out with a message with the other.
build=$work/configured
printf 'unset(PROJECT_IS_TOP_LEVEL)\n' >"$work/cmake-3.20.cmake"
printf 'unset(PROJECT_IS_TOP_LEVEL)\nset(CMAKE_VERSION 3.19.8)\n' >"$work/cmake-3.19.cmake"
for version_as in 3.20 3.19; do
  rm -rf "$build"
  cmake -S . -B "$build" -DCMAKE_PROJECT_INCLUDE="$work/cmake-$version_as.cmake" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure as CMake $version_as"; }
  if [ "$version_as" = 3.20 ]; then
    [ -f "$build/tests/CTestTestfile.cmake" ] || fail "configured as CMake 3.20, the tests are left out"
  else
    [ ! -e "$build/tests" ] || fail "configured as CMake 3.19, the tests are configured"
    grep -q 'The tests need CMake 3.20' "$work/configure.log" ||
      fail "configured as CMake 3.19, nothing says that the tests are left out"
  fi
done
echo "the tests are configured as CMake 3.20, and left out with a message as 3.19"
rm -rf "$build"
# Configured as on a machine without GoogleTest: the program alone, and a message that says so.
cmake -S . -B "$build" -DMATICE_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure without GoogleTest"; }
grep -q 'GoogleTest was not found' "$work/configure.log" ||
  fail "configuring without GoogleTest says nothing of the tests left out"
echo "without GoogleTest: the program alone, and a message that says so"

step "the .deb: its fields, lintian's report"
deb=$release/matice_${version}_amd64.deb
size "$deb"
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Installed-Size
for field in Package Version Architecture Maintainer Section Description; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "$deb has no $field"
done
[ "$(dpkg-deb --field "$deb" Package)" = matice ] || fail "$deb is not the package matice"
[ "$(dpkg-deb --field "$deb" Section)" = utils ] || fail "$deb is not in the section utils"
check_depends "$deb"
cat "$release/lintian.txt"
! grep -q '^[EWO]: ' "$release/lintian.txt" || fail "lintian's report has errors, warnings or overrides"

step "the .deb's program: hardened, needing the C library alone"
mkdir "$work/deb" && dpkg-deb -x "$deb" "$work/deb"
check_hardening "$work/deb/usr/bin/matice"
needed=$(readelf -dW "$work/deb/usr/bin/matice" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
[ "$needed" = libc.so.6 ] || fail "the .deb's matice needs $needed, not libc.so.6 alone"
echo "needs: $needed"
size "$work/deb/usr/bin/matice" "stripped"

step "matice installed with apt from the release's repository (file:, signed-by)"
! dpkg -s matice >/dev/null 2>&1 || fail "matice is installed before the test"
cat "$release/Release"
apt_from "$release"
cat "$work/apt/sources.list"
DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y -q matice
dpkg -L matice >"$work/files"
cat "$work/files"
[ "$(dpkg-query -W -f '${Version}' matice)" = "$version" ] || fail "apt installed another matice"
[ "$(command -v matice)" = /usr/bin/matice ] || fail "matice on PATH is $(command -v matice)"
mkdir "$work/home" && cd "$work/home"
check_dialogue matice
echo "matice from PATH: the dialogue and the end-of-input report"
page=$(man -w matice) || fail "man -w matice finds no page"
echo "man -w matice: $page"
MANWIDTH=200 man -P cat matice 2>/dev/null | grep 'Zadej pocet radek' >/dev/null ||
  fail "man matice shows no dialogue"
cd "$source"

step "matice purged with apt"
DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" purge -y -q matice
! dpkg -s matice >/dev/null 2>&1 || fail "matice is still installed"
left=0
while read -r path; do
  # Folders that other packages share (/usr, /usr/bin, ...) stay; the package's own go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [ "$path" = /usr/share/doc/matice ]; }; then
    echo "left behind: $path"
    left=1
  fi
done <"$work/files"
[ "$left" = 0 ] || fail "apt purge left files of matice behind"
rm -rf "$work/apt"
echo "nothing of matice is left"

step "the RPM: its files, Requires and Provides"
rpm=$release/matice-${version}-1.x86_64.rpm
check_rpm "$rpm" x86_64 libc.so.6

step "the RPM under rpmlint"
lint_rpm "$rpm"

step "the RPM's changelog: a \"%\" in Debian's is text in the RPM's"
check_rpm_changelog "$source"

step "the RPM's program unpacked and run"
mkdir "$work/rpm" && (cd "$work/rpm" && rpm2cpio "$rpm" | cpio -idm --quiet)
cmp "$work/rpm/usr/bin/matice" "$work/deb/usr/bin/matice" ||
  fail "the RPM's matice is not the .deb's"
(cd "$work" && check_dialogue "$work/rpm/usr/bin/matice")
echo "its matice (the .deb's program): the dialogue and the end-of-input report"

step "the portable build's tarball: its program static, position independent, on musl"
tarball=$release/matice-${version}-Linux-x86_64.tar.gz
mkdir "$work/tar"
tar -xzf "$tarball" -C "$work/tar"
(cd "$work/tar" && find . -type f | sort)
unpacked=$(ls -d "$work"/tar/matice-*)
for file in bin/matice share/man/man1/matice.1.gz share/doc/matice/README.md \
    share/doc/matice/LICENSE share/doc/matice/copyright share/doc/matice/changelog.gz \
    share/doc/matice/LICENSE.musl share/doc/matice/LICENSE.libgcc; do
  [ -f "$unpacked/$file" ] || fail "$tarball holds no $file"
done
static=$unpacked/bin/matice
# The tarball's program is stripped: its symbols are read from the same build made here, whose
# stripped copy must be the tarball's program byte for byte.
cmake --preset linux-static -B "$work/build-static" -DMATICE_TESTS=OFF --no-warn-unused-cli >/dev/null
cmake --build "$work/build-static" -j "$jobs" >/dev/null
strip -o "$work/static-stripped" "$work/build-static/matice"
cmp "$work/static-stripped" "$static" || fail "the static build here, stripped, is not the tarball's"
check_static_pie "$work/build-static/matice" readelf nm
readelf -hlW "$static" >"$work/segments"
# At run time, after relocation, the RELRO part of its image is read-only: a program waiting for
# its first answer, blocked in a read of standard input (system call 0 on x86-64, descriptor 0),
# has no writable mapping of it.
python3 - "$static" "$work/segments" <<'EOF' || fail "$static leaves its RELRO part writable"
import re, subprocess, sys, time
relro = int(re.search(r"GNU_RELRO +\S+ +(0x[0-9a-f]+)", open(sys.argv[2]).read()).group(1), 16)
program = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
deadline = time.monotonic() + 60
while open("/proc/%d/syscall" % program.pid).read().split()[:2] != ["0", "0x0"]:
    if program.poll() is not None or time.monotonic() > deadline:
        sys.exit("%s did not wait for its first answer" % sys.argv[1])
    time.sleep(0.01)
maps = open("/proc/%d/maps" % program.pid).read().splitlines()
program.kill()
image = [m.split() for m in maps if m.endswith(sys.argv[1].rsplit("/", 1)[-1])]
base = int(image[0][0].split("-")[0], 16)
page = (base + relro) & ~4095
mode = [perms for span, perms, *_ in image if int(span.split("-")[0], 16) <= page < int(span.split("-")[1], 16)]
print("RELRO at %#x: mapped %s" % (relro, mode[0]))
sys.exit(0 if mode and "w" not in mode[0] else 1)
EOF
echo "$static: static PIE, no interpreter, no shared library, RELRO, BIND_NOW, stack protector"
echo "hardening-check on it (made for dynamic programs: it takes a static PIE for a library and"
echo "looks for the stack protector among the symbols it imports, so it judges it wrongly):"
hardening-check "$static" || true
size "$static" "as the tarball ships it"
[ "$(stat -c %s "$static")" -le 102400 ] || fail "$static is over 100 KB"
(cd "$work" && check_dialogue "$static")
echo "its matice: the dialogue and the end-of-input report"

step "the end-to-end tests on the tarball's program"
g++ -O2 -o "$work/seed_search" tests/e2e/seed_search.cpp
(cd tests/e2e && MATICE="$static" MATICE_SEED_SEARCH="$work/seed_search" \
  python3 -m unittest test_end_to_end test_system_call_faults 2>&1 | tail -n 3) ||
  fail "the end-to-end tests on $static"

step "the Windows zips and MSIs"
# msiextract writes the files under the name of their folder, which it knows in 32-bit MSIs only.
for machine in win32 win64; do
  zip=$release/matice-$version-$machine.zip
  msi=$release/matice-$version-$machine.msi
  python3 -m zipfile -l "$zip"
  mkdir "$work/$machine"
  python3 -m zipfile -e "$zip" "$work/$machine/zip"
  [ "$(cd "$work/$machine/zip" && find . -type f -printf '%P\n' | sed 's|^[^/]*/||' | sort | xargs)" = \
    "LICENSE LICENSE.libgcc LICENSE.mingw-w64 README.md matice.exe" ] ||
    fail "$zip: not matice.exe, README, LICENSE and the notices of mingw-w64 and libgcc"
  size "$msi"
  msiinfo suminfo "$msi" | grep -E '^(Subject|Template|Revision|Created)'
  msiinfo export "$msi" Environment | tail -n 1
  under="Program Files/"
  [ "$machine" = win32 ] || under=
  msiextract -C "$work/$machine/msi" "$msi" >/dev/null
  [ "$(find "$work/$machine/msi" -type f -printf '%P\n' | sort | xargs)" = \
    "$(printf "${under}matice/%s\n" LICENSE LICENSE.libgcc LICENSE.mingw-w64 README.md \
      matice.exe | xargs)" ] ||
    fail "$msi holds $(find "$work/$machine/msi" -type f -printf '%P ')"
  cmp "$work/$machine/msi/${under}matice/matice.exe" "$work/$machine"/zip/*/matice.exe ||
    fail "$msi and $zip hold two matice.exe"
  size "$work/$machine/msi/${under}matice/matice.exe"
done

step "the MSI's package code: another for any other package, the same MSI for the same input"
cmake --preset windows-x86_64 -B "$work/build-win64" >/dev/null
cmake --build "$work/build-win64" -j "$jobs" --target matice >/dev/null
# Built here unsigned, with the release's detached signature attached by this machine's
# osslsigncode: the release's signed exe.
osslsigncode attach-signature -CAfile "$MATICE_AUTHENTICODE_CA" \
  -sigin "$release/matice-$version-win64.exe.sig" -in "$work/build-win64/matice.exe" \
  -out "$work/matice-signed.exe" >/dev/null
cmp "$work/matice-signed.exe" "$work/win64/msi/matice/matice.exe" ||
  fail "the exe built here, with the release's signature attached, is not the release's"
bash tests/win/test_msi_codes.sh "$work/build-win64"

step "the release folder"
(cd "$release" && find . -maxdepth 1 -type f -printf '%f %s\n' | LC_ALL=C sort |
  awk '{printf "%-48s %9d bytes\n", $1, $2}')
