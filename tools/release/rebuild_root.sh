#!/usr/bin/env bash
# Run by tools/rebuild.sh as mmdebstrap's customize hook, outside the root it is given:
#   bash rebuild_root.sh ROOT WORK
# WORK holds packages (one NAME[:ARCH]=VERSION a line, from the provenance), release (VERSION
# COMMIT HOMEPAGE) and source.tar.gz. The hook installs exactly those versions in ROOT, unpacks the source
# there, runs its tools/release.sh, and leaves in WORK: gone (the versions Debian's archive no
# longer has; then nothing is installed), root-size (MB), build.log, build-status (the build's exit
# status) and rebuilt/ (the folder, as far as the build came).
set -euo pipefail
root=$1
work=$2
read -r version _ homepage <"$work/release"
in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
  NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt "$@"; }

mapfile -t packages <"$work/packages"
: >"$work/gone"
for pin in "${packages[@]}"; do
  name=${pin%%=*}
  has=$(in_root apt-cache madison "$name" 2>/dev/null | awk -F'|' '{gsub(/ /, "", $2); print $2}' |
    sort -u | xargs)
  [[ " $has " == *" ${pin#*=} "* ]] ||
    echo "$name ${pin#*=} (the archive has ${has:-no version of it})" >>"$work/gone"
done
[ ! -s "$work/gone" ] || exit 0

in_root apt-get install -y -q --no-install-recommends --allow-downgrades \
  -o Dpkg::Options::=--force-unsafe-io "${packages[@]}" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
# Each named package at its version, whatever apt resolved.
for pin in "${packages[@]}"; do
  name=${pin%%=*}
  arch=${name#*:}
  [ "$arch" != "$name" ] || arch="amd64|all"
  installed=$(in_root dpkg-query -W -f='${Architecture} ${Version}\n' "${name%%:*}" |
    awk -v arch="^($arch)\$" '$1 ~ arch {print $2}')
  [ "$installed" = "${pin#*=}" ] ||
    { echo "$name is $installed in the root, not ${pin#*=}"; exit 1; }
done
du -sxm "$root" | cut -f1 >"$work/root-size"
# The certificate authorities this machine adds to Debian's (a proxy's, say), so that the root
# reaches npm's registry as the machine does; they make no byte of the release.
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  in_root update-ca-certificates >/dev/null 2>&1
fi

mkdir "$root/src"
tar -xzf "$work/source.tar.gz" -C "$root/src"
# What a failed build made is compared all the same: the rest is not made.
status=0
in_root MATICE_HOMEPAGE="$homepage" bash "/src/matice-$version/tools/release.sh" /rebuilt \
  >"$work/build.log" 2>&1 || status=$?
echo "$status" >"$work/build-status"
mkdir -p "$root/rebuilt"
cp -a "$root/rebuilt" "$work/rebuilt"
