#!/usr/bin/env bash
# Writes tools/release/root.lock anew from Debian's archive as it is today: the root that the
# release builds in, made from tools/release/root.packages, every package it then holds at its
# exact version and architecture, and the date of each suite's Release that they came from.
#   bash tools/release/lock.sh [--mirror MIRROR]...
# Review the lock's diff like code, then commit it. Runs as a user with subordinate ids, or as
# root with MATICE_BUILD_USER (tools/release/sealed.sh); needs mmdebstrap.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "lock: $*" >&2; exit 1; }
say() { echo "lock: $*"; }
mirrors=()
while [ $# -gt 0 ]; do
  case $1 in
    --mirror) [ $# -ge 2 ] || fail "--mirror needs a mirror"; mirrors+=("$2"); shift ;;
    *) fail "usage: bash tools/release/lock.sh [--mirror MIRROR]..." ;;
  esac
  shift
done
# shellcheck source=tools/release/sealed.sh
source "$here/sealed.sh"
sealed_check
mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/root.packages")
new=$("${sealed_builder[@]}" mktemp -d "$sealed_cache/lock.XXXXXX")
trap 'sealed_remove "$new"' EXIT
sealed_remove "$new"
say "making a root of ${#wanted[@]} packages from today's archive"
sealed_make "$new" "$sealed_cache/lock.log" "${mirrors[@]}" -- "${wanted[@]}" ||
  { tail -n 20 "$sealed_cache/lock.log" >&2; fail "mmdebstrap could not make the root"; }
{
  echo "# The Debian root that the release builds in: written by tools/release/lock.sh from"
  echo "# root.packages; do not edit. Each package at its version and architecture, and the"
  echo "# suites' Release dates, as the archive gave them when this was written."
  echo "suite $sealed_suite"
  echo "architectures ${sealed_architectures//,/ }"
  for release in "$new"/var/lib/apt/lists/*_InRelease "$new"/var/lib/apt/lists/*_Release; do
    [ -f "$release" ] || continue
    printf 'archive %s %s\n' "$(sed -n 's/^Codename: //p' "$release")" \
      "$(date -u -d "$(sed -n 's/^Date: //p' "$release")" +%Y-%m-%dT%H:%M:%SZ)"
  done | LC_ALL=C sort -u
  sealed_installed "$new" | sed 's/^\([^=]*\)=\(.*\)$/package \1 \2/'
} >"$here/root.lock.new"
mv "$here/root.lock.new" "$here/root.lock"
say "$here/root.lock: $(grep -c '^package ' "$here/root.lock") packages; review its diff, commit it"
