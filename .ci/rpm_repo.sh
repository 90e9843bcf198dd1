#!/usr/bin/env bash
# CI step rpm_repo: the release's RPM repository (rpm/ of the folder that .ci/packages.sh keeps in
# out/ci-release, signed with that run's apt key, whose public half its clone out/ci-release.git
# holds) as a dnf user meets it:
# - README's matice.repo is the release's, but for the address;
# - dnf installs matice from it into a root of its own (--installroot), with gpgcheck=1,
#   repo_gpgcheck=1 and skip_if_unavailable=False, the key imported from the file matice.repo
#   names, and the program it installed runs;
# - each RPM and repomd.xml verify with the tree's key; two signings of one RPM give one file;
# - dnf refuses, each in a copy of the repository: an RPM without its signature (the indexes made
#   again around it and signed, as a release makes them), a changed repomd.xml, and a changed RPM.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
cd "$source"
# shellcheck source=.ci/install_missing.sh
source .ci/install_missing.sh
missing=()
command -v dnf >/dev/null || missing+=(dnf)
command -v rpmsign >/dev/null || missing+=(rpm)
command -v gpg >/dev/null || missing+=(gnupg)
command -v mmdebstrap >/dev/null || missing+=(mmdebstrap)
command -v newuidmap >/dev/null || missing+=(uidmap)
install_missing "${missing[@]}"
export MATICE_BUILD_USER=${MATICE_BUILD_USER:-matice-build}

step() { echo; echo "=== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
say() { echo "$*"; }

release=$source/out/ci-release
[ -d "$release/rpm/repodata" ] || fail "$release holds no RPM repository: run .ci/packages.sh first"
version=$(sed -n 's/^project(matice VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
# shellcheck source=tools/release/sealed.sh
source tools/release/sealed.sh
# shellcheck source=tools/release/rpm_repo.sh
source tools/release/rpm_repo.sh
work=$(mktemp -d)
cleanup() {
  [ ! -d "$work/gnupg" ] || gpgconf --homedir "$work/gnupg" --kill gpg-agent
  sealed_cleanup
  rm -rf "$work"
}
trap cleanup EXIT
git -C "$source/out/ci-release.git" show HEAD:doc/release/matice-archive-keyring.gpg \
  >"$work/keyring.gpg"
cp README.md "$work/README.md"
# The released commit's time, as the release dates its repository.
SOURCE_DATE_EPOCH=$(git -C "$source/out/ci-release.git" log -1 --format=%ct HEAD)

step "README's matice.repo, and the release's"
# The block that follows README's mark, as a user copies it.
awk '$0 == "<!-- rpm repo -->" {on = 1; next} on && /^```/ {if (inside) exit; inside = 1; next}
  on && inside {print}' "$work/README.md" >"$work/readme.repo"
cat "$work/readme.repo"
placeholder=$(sed -n 's/^set(MATICE_HOMEPAGE "\([^"]*\)" CACHE.*/\1/p' cmake/cpack.cmake)
homepage=$(sed -n 's|^baseurl=\(.*\)/release/rpm$|\1|p' "$release/rpm/matice.repo")
[ -n "$homepage" ] || fail "the release's matice.repo has no baseurl under the project's address"
diff <(sed "s|^baseurl=$placeholder/|baseurl=$homepage/|" "$work/readme.repo") \
  "$release/rpm/matice.repo" || fail "README's matice.repo is not the release's"

# dnf solves what matice needs from the root's own packages: the root gets a stand-in, in its rpm
# database alone, that provides what the RPM requires of the system (the C library), as a Fedora
# system's glibc does; the program then runs with this machine's C library.
rpm=matice-$version-1.x86_64.rpm
mkdir -p "$work/stand-in"
{
  printf '%s\n' "Name: system-libraries" "Version: 1" "Release: 1" "License: none" \
    "Summary: what a Fedora system provides" "BuildArch: noarch"
  rpm -qp --requires "$release/rpm/$rpm" 2>/dev/null | grep -v '^rpmlib(' | sed 's/^/Provides: /'
  printf '%s\n' "%description" "The system's libraries, as installed." "%files"
} >"$work/stand-in/stand-in.spec"
rpmbuild -bb --quiet --define "_topdir $work/stand-in" "$work/stand-in/stand-in.spec" >/dev/null
stand_in=$work/stand-in/RPMS/noarch/system-libraries-1-1.noarch.rpm
# ROOT: an installroot holding the stand-in alone.
new_root() {
  rm -rf "$1" && mkdir -p "$1"
  rpm --root "$1" --justdb --nosignature -i "$stand_in" 2>/dev/null
}
# REPO [KEY]: dnf installs matice from the repository folder REPO into a root of its own, with
# README's matice.repo but for where the repository and the key are: file:// of REPO, and KEY
# (the tree's key).
# Prints what dnf said; its status is dnf's.
root=$work/installroot
dnf_install() {
  new_root "$root"
  rm -rf "$work/repos" "$work/dnf-cache" && mkdir -p "$work/repos"
  sed -e "s|^baseurl=.*|baseurl=file://$1|" \
    -e "s|^gpgkey=.*|gpgkey=file://${2:-$work/keyring.gpg}|" \
    "$work/readme.repo" >"$work/repos/matice.repo"
  echo "skip_if_unavailable=False" >>"$work/repos/matice.repo"
  dnf -y --installroot="$root" --releasever=38 --setopt=reposdir="$work/repos" \
    --setopt=cachedir="$work/dnf-cache" --setopt=install_weak_deps=False \
    --disablerepo='*' --enablerepo=matice install matice 2>&1
}
# WHAT SAID REPO [KEY]: dnf must refuse to install from REPO, saying SAID.
dnf_refuses() {
  if dnf_install "$3" "${4:-}" >"$work/refused" 2>&1; then
    cat "$work/refused"; fail "$1: dnf installed it"
  fi
  grep -qF "$2" "$work/refused" || { cat "$work/refused"; fail "$1: dnf does not say \"$2\""; }
  echo "$1: refused, dnf saying:"
  grep -F "$2" "$work/refused" | head -n 2 | sed 's/^/    /'
  [ ! -e "$root/usr/bin/matice" ] || fail "$1: the program was installed all the same"
}

step "dnf installs matice from the release's repository, and it runs"
dnf_install "$release/rpm" | tee "$work/installed"
rpm --root "$root" -q matice
printf '1\n1\n\n' | "$root/usr/bin/matice" >"$work/ran" || fail "the installed program fails"
cat "$work/ran"
grep -q '[0-9]' "$work/ran" || fail "the installed program printed no matrix"

step "the release's RPMs and repomd.xml verify with the tree's key; two signings, one file"
rpm_verify "$work/keyring.gpg" "$release/rpm"/*.rpm
gpgv --keyring "$work/keyring.gpg" "$release/rpm/repodata/repomd.xml.asc" \
  "$release/rpm/repodata/repomd.xml"
for arch in x86_64 aarch64; do
  rpm_same_but_signature "$release/rpm/matice-$version-1.$arch.rpm" \
    "$release/matice-$version-1.$arch.rpm" ||
    fail "the signed $arch RPM is not the built one with a signature"
done
# Keys of this run's own, as keys.sh holds them, sign the built RPM twice.
mkdir -m 700 "$work/gnupg"
gpg=(gpg --batch --quiet --homedir "$work/gnupg")
"${gpg[@]}" --passphrase '' --quick-gen-key 'matice CI RPM key' ed25519 sign never
apt_fingerprint=$("${gpg[@]}" --with-colons --list-keys | awk -F: '$1 == "fpr" {print $10; exit}')
"${gpg[@]}" --export "$apt_fingerprint" >"$work/own.gpg"
real=0 keys=$work
detached() { setsid -w "$@" </dev/null; }
time=$(rpm_signing_time)
for i in 1 2; do
  # In two seconds of the clock: a signature dated when it is made would differ.
  second=$(date +%s)
  cp "$release/$rpm" "$work/signed-$i.rpm"
  rpm_sign "$time" "$work/signed-$i.rpm" >/dev/null 2>&1 || fail "rpmsign"
  while [ "$(date +%s)" = "$second" ]; do sleep 0.1; done
done
cmp "$work/signed-1.rpm" "$work/signed-2.rpm" || fail "two signings give two RPMs"
echo "two signings at $time: $(sha256sum "$work/signed-1.rpm" | cut -c1-64), both"

step "dnf refuses an unsigned RPM, a changed repomd.xml and a changed RPM"
sealed_check
sealed_root tools/release/root.lock
# KEY RPM...: a repository of the RPMs made as the release makes one, signed with this run's key.
own_repo() {
  rm -rf "$work/own" && mkdir -p "$work/own/repodata"
  cp "$@" "$work/own/"
  sealed_rpm_indexes "$work/own" "$SOURCE_DATE_EPOCH" tools/release "$work/own/repodata"
  "${gpg[@]}" --local-user "$apt_fingerprint!" --detach-sign --armor \
    -o "$work/own/repodata/repomd.xml.asc" "$work/own/repodata/repomd.xml"
}
# With the RPM signed, the repository takes it: what fails below fails for the fault alone.
own_repo "$work/signed-1.rpm"
dnf_install "$work/own" "$work/own.gpg" >"$work/own.log" ||
  { cat "$work/own.log"; fail "this run's repository around the signed RPM"; }
echo "this run's repository around the signed RPM: installed"
own_repo "$release/$rpm"
dnf_refuses "an unsigned RPM" "is not signed" "$work/own" "$work/own.gpg"
rm -rf "$work/changed" && cp -r "$release/rpm" "$work/changed"
sed -i 's|<revision>|<revision>1|' "$work/changed/repodata/repomd.xml"
dnf_refuses "a changed repomd.xml" "repomd.xml GPG signature verification error" "$work/changed"
rm -rf "$work/changed" && cp -r "$release/rpm" "$work/changed"
printf 'x' | dd of="$work/changed/$rpm" bs=1 conv=notrunc status=none \
  seek=$(($(stat -c %s "$work/changed/$rpm") - 100))
dnf_refuses "a changed RPM" "has incorrect checksum" "$work/changed"
