#!/usr/bin/env bash
# CI: the release that packages.sh made (kept in out/ci-release) rebuilt by tools/rebuild.sh from
# its folder alone, in a clean Debian 12 root, from a clone whose doc/release/allowed_signers holds
# the key of this run (out/ci-release.allowed_signers): every file must be the same, and the
# rebuilder's signature must verify as README checks it. Then the command must fail on each of
# these, re-signed with a test key so that only what it checks can catch them:
# - one byte of an artifact changed (compared with the rebuild above, kept, with no second root);
# - a provenance that names another version of a package than the SBOMs say was used;
# - a provenance that names a version Debian's archive no longer has: reported as gone;
# and tools/release/pinned_node.py must refuse a Node that is not the lockfile's.
# A package of this machine that the archive has since replaced makes the release's record name
# a version no root can have: the step says so, brings those packages up to the archive's
# versions, and makes the release again. Installs what it lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
source .ci/install_missing.sh
missing=()
command -v mmdebstrap >/dev/null || missing+=(mmdebstrap)
command -v diffoscope >/dev/null || missing+=(diffoscope-minimal)
command -v ssh-keygen >/dev/null || missing+=(openssh-client)
install_missing "${missing[@]}"

release=$source/out/ci-release
[ -f "$release/SHA256SUMS" ] ||
  { echo "FAILED: no $release: .ci/packages.sh keeps it" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every rebuild's own temporary folder, the root among them, goes here: it must be empty at the end.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
step() { echo; echo "=== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
# COMMAND...: must end with the status given; what it said is in $work/said.
must_end() {
  local expected=$1 status=0
  shift
  "$@" >"$work/said" 2>&1 || status=$?
  grep -v '^I: ' "$work/said" | sed 's/^/  /' || true
  [ "$status" = "$expected" ] || fail "exit status $status, not $expected: $*"
}
# FOLDER: SHA256SUMS written again over the folder's files and signed with a key made now, as a
# test signature.
resign() {
  (cd "$1" && awk '{print $2}' SHA256SUMS | xargs sha256sum >SHA256SUMS.new &&
    mv SHA256SUMS.new SHA256SUMS)
  rm -f "$work/test_key" "$work/test_key.pub" "$1/SHA256SUMS.sig"
  ssh-keygen -q -t ed25519 -N '' -C 'CI test key' -f "$work/test_key"
  ssh-keygen -Y sign -q -f "$work/test_key" -n matice-test-signature-not-a-release "$1/SHA256SUMS"
}

step "must fail: a Node whose tarball is not the one the release's lockfile pins"
sed 's/"integrity": "sha512-[A-Za-z0-9+\/]\{8\}/"integrity": "sha512-AAAAAAAA/' \
  tools/release/node/package-lock.json >"$work/altered-lock.json"
! cmp -s tools/release/node/package-lock.json "$work/altered-lock.json" || fail "nothing altered"
must_end 1 /usr/bin/python3 tools/release/pinned_node.py "$work/altered-lock.json" "$work/node"
grep -q "does not have the lockfile's integrity" "$work/said" || fail "the tarball was not refused"
[ ! -e "$work/node/bin/node" ] || fail "a Node was laid out all the same"

step "the rebuilder's checkout: this commit, the release's key as the tree's anchor"
git clone -q "$source" "$work/tree"
mkdir -p "$work/tree/doc/release"
grep 'namespaces="matice-release"' "$release.allowed_signers" \
  >"$work/tree/doc/release/allowed_signers" ||
  fail "no $release.allowed_signers: packages.sh writes it with the key it signs with"
# The rebuilder's key, as CONTRIBUTING has a rebuilder add it.
ssh-keygen -q -t ed25519 -N '' -C 'CI rebuilder' -f "$work/rebuilder_key"
echo "ci-rebuilder namespaces=\"matice-rebuild\" $(cut -d' ' -f1,2 "$work/rebuilder_key.pub")" \
  >>"$work/tree/doc/release/rebuilders"
git -C "$work/tree" add doc/release
git -C "$work/tree" -c user.name=ci -c user.email=ci@example.org commit -qm "the keys of this run"

step "the release rebuilt from its folder, in a clean root"
cp -a "$release" "$work/release"
started=$SECONDS
status=0
bash "$work/tree/tools/rebuild.sh" --keep "$work/rebuilt" --sign "$work/rebuilder_key" \
  "$work/release" >"$work/said" 2>&1 || status=$?
if [ "$status" = 2 ] && grep -q "gone from Debian's archive" "$work/said"; then
  sed 's/^/  /' "$work/said"
  gone=$(sed -n 's/^  \([^ ]*\) .* (the archive has .*/\1/p' "$work/said" | sed 's/:amd64$//')
  echo "this machine's packages that the archive has replaced, brought up to its versions: $gone"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --only-upgrade $gone
  git clone -q "$source" "$work/clone"
  rm -rf "$work/release"
  bash "$work/clone/tools/release.sh" "$work/release" >"$work/release.log" 2>&1 ||
    { cat "$work/release.log"; fail "the release, made again"; }
  started=$SECONDS
  status=0
  bash "$work/tree/tools/rebuild.sh" --keep "$work/rebuilt" --sign "$work/rebuilder_key" \
    "$work/release" >"$work/said" 2>&1 || status=$?
fi
grep -v '^I: ' "$work/said" | sed 's/^/  /' || true
[ "$status" = 0 ] || fail "the rebuild: exit status $status"
echo "the rebuild took $((SECONDS - started)) s"
! grep -qv -e '^same ' -e '^source ' -e '^rebuild: ' -e '^I: ' -e '^W: ' "$work/said" ||
  fail "a line of the table is neither same nor the source"
[ "$(grep -c '^same ' "$work/said")" = "$(($(wc -l <"$work/release/SHA256SUMS") - 1))" ] ||
  fail "not every file but the source is in the table as the same"

step "the rebuilder's signature, checked as README checks it"
(cd "$work/release" && ssh-keygen -Y verify -f "$work/tree/doc/release/rebuilders" \
  -I ci-rebuilder -n matice-rebuild -s SHA256SUMS.ci-rebuilder.sig <SHA256SUMS) ||
  fail "SHA256SUMS.ci-rebuilder.sig does not verify"

step "must fail: one byte of an artifact changed, SHA256SUMS signed again with a test key"
cp -a "$work/release" "$work/byte"
printf '\x00' | dd of="$work/byte/matice-$(sed -n 's/.*matice-\([0-9.]*\)-win64\.msi$/\1/p' \
  "$work/release/SHA256SUMS")-win64.msi" bs=1 seek=4000 conv=notrunc status=none
resign "$work/byte"
must_end 1 bash "$work/tree/tools/rebuild.sh" --rebuilt "$work/rebuilt" "$work/byte"
grep -q 'TEST SIGNATURE' "$work/said" || fail "the test signature is not said to be one"
grep -q '^DIFFERS  *matice-.*-win64\.msi$' "$work/said" || fail "the changed MSI is not found"
[ "$(grep -c '^DIFFERS' "$work/said")" = 1 ] || fail "more than the changed MSI differs"

# FOLDER NAME ARCH VERSION: the provenance names that version of the package.
plant_version() {
  /usr/bin/python3 - "$1"/*.provenance.intoto.json "$2" "$3" "$4" <<'EOF'
import json, sys, urllib.parse
path, name, arch, version = sys.argv[1:]
statement = json.load(open(path))
for entry in statement["predicate"]["buildDefinition"]["resolvedDependencies"]:
    notes = entry.get("annotations", {})
    if entry.get("name") == name and notes.get("architecture") == arch:
        old = urllib.parse.quote(notes["version"], safe=".-_~")
        entry["uri"] = entry["uri"].replace("@" + old + "?",
                                            "@" + urllib.parse.quote(version, safe=".-_~") + "?")
        notes["version"] = version
        break
else:
    sys.exit("no %s:%s in the provenance" % (name, arch))
with open(path, "w") as f:
    json.dump(statement, f, indent=2)
    f.write("\n")
EOF
}

step "must fail: the provenance names another version of a package than the one used"
cp -a "$work/release" "$work/version"
plant_version "$work/version" cmake amd64 3.25.1-2
resign "$work/version"
must_end 1 bash "$work/tree/tools/rebuild.sh" "$work/version"
grep -q 'cmake:amd64 3.25.1-1, where the provenance says 3.25.1-2' "$work/said" ||
  fail "the version that differs is not named"

step "must fail, as gone and not as a difference: a version the archive no longer has"
cp -a "$work/release" "$work/gone"
plant_version "$work/gone" lintian all 2.116.3
resign "$work/gone"
must_end 2 bash "$work/tree/tools/rebuild.sh" "$work/gone"
grep -q '^  lintian 2.116.3 (the archive has ' "$work/said" || fail "lintian is not named as gone"
! grep -q -e '^DIFFERS' -e '^NOT MADE' "$work/said" || fail "a gone version is called a difference"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a rebuild left behind: $(ls -A "$TMPDIR")"
