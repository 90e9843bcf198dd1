# Sourced by tools/release.sh, tools/rebuild.sh and tools/release/lock.sh: the sealed Debian root
# that a release is built in, and the one way into it.
#
# The root is made by mmdebstrap in its unshare mode, by a user that is not root, over that user's
# subordinate ids (/etc/subuid, /etc/subgid): root inside is an unprivileged id outside. It holds
# exactly the packages of tools/release/root.lock, at their versions, and is kept under the
# builder's cache folder by the lock's SHA-256, checked against the lock (dpkg's status) before
# each use. Run as root, the commands make and enter it as MATICE_BUILD_USER, never as root.
#
# sealed_run enters it: a user, mount, pid, network, ipc and uts namespace of its own; the kept
# root read-only under an overlay whose writes go to memory; the root made the namespace's whole
# file system (pivot_root), so no chroot inside leads out of it; no /sys, no device but null,
# zero, full, random and urandom, no terminal; only the loopback device, down, unless the run is
# one that fetches. Three folders of the host are seen inside: in/ at /in, read-only; fetched/ at
# /fetched, written only by the run that fetches; and out/ at /out, where the build writes. What
# it leaves there is taken as regular files alone (sealed_take), once every process of the run
# has ended.
#
# The sourcing script defines fail and say.
# shellcheck shell=bash

sealed_suite=bookworm
sealed_architectures=amd64,arm64
# The command prefix that runs as the builder (runuser when run as root), without what the
# caller preloads: a clock moved by faketime, say, stays outside.
sealed_builder=()
sealed_cache=       # the builder's cache of roots and runs
sealed_runs=()      # the runs' folders of this process, removed by sealed_cleanup
sealed_fresh=0      # 1: a kept root is not used, and a new one replaces it
# The caller's lock on its release folder, which no run inherits (9, none, unless it has one).
release_lock_fd=${release_lock_fd:-9}
# A file name that a release's folder may hold: no folder, no .., no blank, no leading dash.
sealed_plain_name='[A-Za-z0-9][A-Za-z0-9._+-]*'

# Whether this machine can make and enter a root without privilege, and as whom; says how to
# allow it where it cannot.
sealed_check() {
  local missing=() user home
  command -v mmdebstrap >/dev/null || missing+=("mmdebstrap (package mmdebstrap)")
  command -v newuidmap >/dev/null || missing+=("newuidmap (package uidmap)")
  command -v unshare >/dev/null || missing+=("unshare (package util-linux)")
  [ ${#missing[@]} = 0 ] || fail "missing: ${missing[*]}: install it, then run this again"
  if [ "$(id -u)" = 0 ]; then
    user=${MATICE_BUILD_USER:-}
    [ -n "$user" ] || fail "run as root, this builds as a user that is not root: make one" \
      "(useradd -m matice-build gives it subordinate ids) and set MATICE_BUILD_USER=matice-build"
    id -u "$user" >/dev/null 2>&1 || fail "MATICE_BUILD_USER=$user: no such user"
    [ "$(id -u "$user")" != 0 ] || fail "MATICE_BUILD_USER=$user is root: name a user that is not"
    home=$(getent passwd "$user" | cut -d: -f6)
    sealed_builder=(env -u LD_PRELOAD runuser -u "$user" -- env HOME="$home"
      XDG_CACHE_HOME="$home/.cache")
    sealed_cache=$home/.cache/matice
  else
    user=$(id -un)
    sealed_builder=(env -u LD_PRELOAD)
    sealed_cache=${XDG_CACHE_HOME:-$HOME/.cache}/matice
  fi
  grep -q "^\($user\|$(id -u "$user")\):" /etc/subuid 2>/dev/null &&
    grep -q "^\($user\|$(id -u "$user")\):" /etc/subgid 2>/dev/null ||
    fail "$user has no subordinate ids: add a range to /etc/subuid and /etc/subgid" \
      "(usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user)"
  "${sealed_builder[@]}" unshare --user --map-root-user true 2>/dev/null ||
    fail "this machine lets no user that is not root make a user namespace: allow it" \
      "(sysctl -w kernel.unprivileged_userns_clone=1, or user.max_user_namespaces above 0, or" \
      "kernel.apparmor_restrict_unprivileged_userns=0), then run this again"
  "${sealed_builder[@]}" mkdir -p "$sealed_cache/roots"
  # Others may pass through, to reach a run's folders by their unguessable names, but not list.
  "${sealed_builder[@]}" chmod 711 "$sealed_cache"
  # Root inside is another id outside: it must reach the cache through every folder above it.
  sealed_helper test -x "$sealed_cache/roots" ||
    fail "$sealed_cache cannot be reached by the builder's subordinate ids: let others pass" \
      "through each folder above it (chmod o+x), or set XDG_CACHE_HOME to a folder they reach"
}

# COMMAND...: runs as the builder in a user namespace over its subordinate ids, where the root's
# files are its own.
sealed_helper() { "${sealed_builder[@]}" mmdebstrap --unshare-helper "$@"; }

# LOCK: the pins of a lock, NAME:ARCH=VERSION a line, sorted.
sealed_pins() { awk '$1 == "package" {print $2 "=" $3}' "$1" | LC_ALL=C sort; }

# ROOT: the packages that dpkg's status in ROOT holds installed, as sealed_pins writes them.
sealed_installed() {
  awk -v RS= '/\nStatus: install ok installed\n/ {
      match($0, /(^|\n)Package: [^\n]*/); p = substr($0, RSTART, RLENGTH)
      match($0, /\nArchitecture: [^\n]*/); a = substr($0, RSTART, RLENGTH)
      match($0, /\nVersion: [^\n]*/); v = substr($0, RSTART, RLENGTH)
      sub(/.*Package: /, "", p); sub(/.*Architecture: /, "", a); sub(/.*Version: /, "", v)
      print p ":" a "=" v }' "$1/var/lib/dpkg/status" | LC_ALL=C sort
}

# DIR LOG MIRROR... -- APT_NAME...: mmdebstrap makes a root in DIR holding those packages.
sealed_make() {
  local dir=$1 log=$2 mirrors=() includes
  shift 2
  while [ "$1" != -- ]; do mirrors+=("$1"); shift; done
  shift
  includes=$(printf '%s\n' "$@" | paste -sd,)
  "${sealed_builder[@]}" env TMPDIR="$sealed_cache" mmdebstrap --mode=unshare --variant=apt \
    --architectures="$sealed_architectures" --format=directory --include="$includes" \
    --skip=cleanup/apt/lists --aptopt='Acquire::Languages "none"' \
    --dpkgopt=force-unsafe-io "$sealed_suite" "$dir" "${mirrors[@]}" >"$log" 2>&1
}

# DIR: removes a root or a run's folder, files of the subordinate ids and all.
sealed_remove() {
  [ -e "$1" ] || return 0
  sealed_helper rm -rf --one-file-system "$1" 2>/dev/null || true
  "${sealed_builder[@]}" rm -rf --one-file-system "$1" 2>/dev/null || rm -rf "$1" 2>/dev/null ||
    true
}

# LOCK [MIRROR...]: sets sealed_root to the kept root of LOCK, made first if there is none (or
# with --fresh), and checked against the lock. A version the archive no longer has is named.
sealed_root() {
  local lock=$1 hash dir new started
  shift
  hash=$(sha256sum <"$lock" | cut -c1-64)
  dir=$sealed_cache/roots/$hash
  sealed_lock_roots
  if [ "$sealed_fresh" = 1 ] && [ -e "$dir" ]; then
    say "--fresh: the kept root $hash is made anew"
    sealed_remove "$dir"
  fi
  if [ ! -d "$dir" ]; then
    started=$SECONDS
    new=$("${sealed_builder[@]}" mktemp -d "$sealed_cache/roots/$hash.new-XXXXXX")
    sealed_remove "$new" # mmdebstrap makes the folder itself
    # As apt names them: the native and the all architectures unqualified.
    mapfile -t pins < <(sealed_pins "$lock" | sed 's/:\(amd64\|all\)=/=/')
    [ ${#pins[@]} -gt 0 ] || fail "$lock pins no package"
    say "making the root of ${lock##*/} (${#pins[@]} packages, kept by its hash $hash)"
    if ! sealed_make "$new" "$sealed_cache/roots/$hash.log" "$@" -- "${pins[@]}"; then
      sealed_remove "$new"
      sealed_gone "$sealed_cache/roots/$hash.log" >&2 && exit 2
      tail -n 20 "$sealed_cache/roots/$hash.log" >&2
      fail "mmdebstrap could not make the root (above)"
    fi
    "${sealed_builder[@]}" mv -T "$new" "$dir"
    say "the root made in $((SECONDS - started)) s"
  fi
  local differs
  differs=$(diff <(sealed_pins "$lock") <(sealed_installed "$dir") | grep '^[<>]' || true)
  if [ -n "$differs" ]; then
    echo "$differs" | sed 's/^</  the lock:/; s/^>/  the root:/' >&2
    fail "the kept root $dir is not what ${lock##*/} pins (above): run again with --fresh"
  fi
  sealed_root=$dir
  exec {sealed_roots_fd}>&-
}

# The roots' folder, locked while this process makes or checks a root (sealed_root lets it go):
# two runs at once make one root, the second waiting for the first.
sealed_lock_roots() {
  exec {sealed_roots_fd}>>"$sealed_cache/roots/.lock"
  flock "$sealed_roots_fd"
}

# LOG: names, from mmdebstrap's log, the pinned versions that apt could not find (gone from the
# archive); fails when there are none.
sealed_gone() {
  local gone
  gone=$(sed -n "s/^E: Version '\([^']*\)' for '\([^']*\)' was not found$/\2 \1/p" "$1")
  [ -n "$gone" ] || return 1
  echo "gone from Debian's archive, so the root of this lock cannot be made from it:"
  echo "$gone" | sed 's/^/  /'
  echo "that is no fault of the release: give --mirror Debian's snapshot archive as of the" \
    "lock's date, which keeps every version, or write the lock anew (bash tools/release/lock.sh)"
}

# Sets sealed_run_dir to a new run's folder: in/ (read by the run, at /in), fetched/ (written by
# the run that fetches, read by the others, at /fetched) and out/ (written by it, at /out).
sealed_new_run() {
  sealed_run_dir=$("${sealed_builder[@]}" mktemp -d "$sealed_cache/run.XXXXXXXXXXXX")
  sealed_runs+=("$sealed_run_dir")
  "${sealed_builder[@]}" chmod 711 "$sealed_run_dir"
  "${sealed_builder[@]}" mkdir -m 755 "$sealed_run_dir/in"
  "${sealed_builder[@]}" mkdir -m 777 "$sealed_run_dir/fetched" "$sealed_run_dir/out"
}

sealed_cleanup() {
  local run
  for run in "${sealed_runs[@]}"; do sealed_remove "$run"; done
  sealed_runs=()
}

# RUN NETWORK COMMAND...: runs COMMAND in the root, with RUN's in/, fetched/ and out/, its
# standard input /dev/null. NETWORK is none (only lo, down; fetched/ read-only) or host (a fetch:
# the host's network, its resolver and certificate authorities). Returns the command's status.
sealed_run() {
  local run=$1 network=$2 net=--net
  shift 2
  [ "$network" = none ] || net=
  : >"$run/in/.resolv.conf"
  : >"$run/in/.ca.crt"
  if [ "$network" = host ]; then
    cp /etc/resolv.conf "$run/in/.resolv.conf" 2>/dev/null || true
    cp /etc/ssl/certs/ca-certificates.crt "$run/in/.ca.crt" 2>/dev/null || true
  fi
  chmod 644 "$run/in/.resolv.conf" "$run/in/.ca.crt"
  # shellcheck disable=SC2016 # the script is the inner shell's
  "${sealed_builder[@]}" mmdebstrap --unshare-helper unshare --mount --pid --ipc --uts \
    $net --fork --kill-child --mount-proc=/proc -- /bin/bash -c '
set -e
root=$1 run=$2 network=$3
shift 3
# The root: the kept one read-only below, the writes of this run in memory above.
# /tmp of this mount namespace alone, in memory: the run writes nothing to the host there.
layer=/tmp
mount -t tmpfs -o mode=755 sealed "$layer"
mkdir "$layer/upper" "$layer/work" "$layer/root"
mount -t overlay overlay -o "lowerdir=$root,upperdir=$layer/upper,workdir=$layer/work,userxattr" \
  "$layer/root"
new=$layer/root
mount -t proc proc "$new/proc"
mount -t tmpfs -o mode=755 sealed "$new/dev"
for device in null zero full random urandom; do
  : >"$new/dev/$device"
  mount --bind "/dev/$device" "$new/dev/$device"
done
ln -s /proc/self/fd "$new/dev/fd"
ln -s /proc/self/fd/0 "$new/dev/stdin"
ln -s /proc/self/fd/1 "$new/dev/stdout"
ln -s /proc/self/fd/2 "$new/dev/stderr"
mkdir -m 1777 "$new/dev/shm"
mount -t tmpfs -o mode=1777 sealed "$new/tmp"
mkdir -p "$new/in" "$new/out"
mount --bind "$run/in" "$new/in"
mount -o remount,bind,ro "$new/in"
mount --bind "$run/out" "$new/out"
mkdir -p "$new/fetched"
mount --bind "$run/fetched" "$new/fetched"
if [ "$network" != host ]; then mount -o remount,bind,ro "$new/fetched"; fi
if [ "$network" = host ]; then cp "$run/in/.resolv.conf" "$new/etc/resolv.conf"; fi
mkdir "$new/.host"
cd "$new"
pivot_root . .host
umount -l /.host
rmdir /.host
cd /
exec /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  SSL_CERT_FILE=/in/.ca.crt NODE_EXTRA_CA_CERTS=/in/.ca.crt "$@"
' sealed "$sealed_root" "$run" "$network" "$@" </dev/null {release_lock_fd}>&-
}

# RUN NAME...: copies each NAME of RUN's out/ into the current folder, each a regular file (no
# link, no folder, no device), read once the run has ended; fails naming what is not.
sealed_take() {
  local run=$1 name
  shift
  [ -d "$run/out" ] && [ ! -L "$run/out" ] || fail "the run's out/ is not a folder"
  for name in "$@"; do
    [[ "$name" =~ ^$sealed_plain_name$ ]] || fail "$name is no plain file name"
    if [ -L "$run/out/$name" ] || [ ! -f "$run/out/$name" ]; then
      fail "the sealed build left no regular file $name"
    fi
    cp --no-dereference --no-preserve=all "$run/out/$name" "./$name"
  done
}
