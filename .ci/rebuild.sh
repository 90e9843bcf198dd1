#!/usr/bin/env bash
# CI: the release that packages.sh made (kept in out/ci-release, with the clone it was made from
# in out/ci-release.git) rebuilt by tools/rebuild.sh from its folder, in the same sealed root as
# the release, from a clone of that commit with a rebuilder's key: every file must be the same,
# and the rebuilder's signature must verify as README checks it; so must the RPM repository's
# files, each RPM the same but for its signature, which must verify. Then:
# - an RPM of rpm/ signed with another key, and one changed after its signature header, each
#   found;
# - a folder signed with a test key is refused without --untrusted; with it, one byte of an
#   artifact changed is found (compared with the rebuild above, kept: no second root);
# - refused before anything runs: a name in SHA256SUMS that leaves the folder, a blank line in
#   it, a source archive with one file changed (re-hashed and signed), a commit the clone lacks;
# - a hostile folder, test-signed, whose source's build tries a double-chroot escape, writes to
#   host paths, a network fetch, and links for its output and its output folder: without
#   --untrusted it is refused before anything runs, and with it every attempt is refused, nothing
#   is called the same and nothing is signed;
# - a lock that names a version the archive no longer has is reported as gone;
# and tools/release/pinned_node.py must refuse a Node that is not the lockfile's. Installs what it
# lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
source .ci/install_missing.sh
missing=()
command -v mmdebstrap >/dev/null || missing+=(mmdebstrap)
command -v newuidmap >/dev/null || missing+=(uidmap)
command -v diffoscope >/dev/null || missing+=(diffoscope-minimal)
command -v ssh-keygen >/dev/null || missing+=(openssh-client)
command -v rpmsign >/dev/null || missing+=(rpm)
install_missing "${missing[@]}"
# The sealed root is made and entered by a user that is not root, whom packages.sh makes.
export MATICE_BUILD_USER=${MATICE_BUILD_USER:-matice-build}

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

# The release's commit, as the rebuilder's clone has it: packages.sh keeps the clone it released.
step "the rebuilder's checkout: the release's commit, the release's key as the tree's anchor"
git clone -q "$source/out/ci-release.git" "$work/tree" ||
  fail "no $source/out/ci-release.git: packages.sh keeps the clone it released"
grep -q 'namespaces="matice-release[,"]' "$work/tree/doc/release/allowed_signers" ||
  fail "the release's commit has no key in doc/release/allowed_signers"
# The rebuilder's key, as CONTRIBUTING has a rebuilder add it.
ssh-keygen -q -t ed25519 -N '' -C 'CI rebuilder' -f "$work/rebuilder_key"
echo "ci-rebuilder namespaces=\"matice-rebuild\" $(cut -d' ' -f1,2 "$work/rebuilder_key.pub")" \
  >>"$work/tree/doc/release/rebuilders"
git -C "$work/tree" add doc/release
git -C "$work/tree" -c user.name=ci -c user.email=ci@example.org commit -qm "the rebuilder's key"
version=$(sed -n 's/^project(matice VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
released=$(git -C "$work/tree" rev-parse HEAD~1)

step "the release rebuilt from its folder, in the sealed root"
cp -a "$release" "$work/release"
started=$SECONDS
must_end 0 bash "$work/tree/tools/rebuild.sh" --keep "$work/rebuilt" --sign "$work/rebuilder_key" \
  "$work/release"
echo "the rebuild took $((SECONDS - started)) s"
[ "$(grep '^same ' "$work/said" | grep -vc ' rpm/')" = \
  "$(($(wc -l <"$work/release/SHA256SUMS") - 1))" ] ||
  fail "not every file but the source is in the table as the same"
# rpm/: the two RPMs, matice.repo, repomd.xml, its signature and each index it names.
[ "$(grep -c '^same  *rpm/' "$work/said")" = \
  "$((5 + $(grep -c '<location href="repodata/' "$release/rpm/repodata/repomd.xml")))" ] ||
  fail "not every file of rpm/ is in the table as the same"
! grep -q -e '^DIFFERS' -e '^NOT MADE' "$work/said" || fail "a file is not the same"

step "the rebuilder's signature, checked as README checks it"
(cd "$work/release" && ssh-keygen -Y verify -f "$work/tree/doc/release/rebuilders" \
  -I ci-rebuilder -n matice-rebuild -s SHA256SUMS.ci-rebuilder.sig <SHA256SUMS) ||
  fail "SHA256SUMS.ci-rebuilder.sig does not verify"

step "rpm/: an RPM signed with another key, one unsigned, one changed after its signature header"
mkdir -m 700 "$work/gnupg-other"
gpg --batch --quiet --homedir "$work/gnupg-other" --passphrase '' --quick-gen-key 'another key' \
  ed25519 sign never
rpm=matice-$version-1.x86_64.rpm
# FAULT: plants it in the x86_64 RPM of rpm/ in $work/rpm-fault.
plant() {
  local file=$work/rpm-fault/rpm/$rpm
  case $1 in
    "another key")
      setsid -w rpmsign --addsign --define "__gpg $(command -v gpg)" \
        --define "_gpg_name another key" --define "_gpg_path $work/gnupg-other" "$file" \
        </dev/null >/dev/null 2>&1 ;;
    unsigned) rpmsign --delsign "$file" >/dev/null ;;
    # In its payload, past the signature header and its reserved space.
    "a byte changed")
      printf 'x' | dd of="$file" bs=1 conv=notrunc status=none \
        seek=$(($(stat -c %s "$file") - 100)) ;;
  esac
}
for fault in "another key|its signature does not verify with doc/release/'s apt key" \
  "unsigned|its signature does not verify with doc/release/'s apt key" \
  "a byte changed|after its signature header"; do
  rm -rf "$work/rpm-fault" && cp -a "$release" "$work/rpm-fault"
  plant "${fault%%|*}"
  echo "the RPM of rpm/, ${fault%%|*}:"
  must_end 1 bash "$work/tree/tools/rebuild.sh" --rebuilt "$work/rebuilt" "$work/rpm-fault"
  grep -qxF "DIFFERS   rpm/$rpm (${fault#*|})" "$work/said" || fail "${fault%%|*}: not found"
  [ "$(grep -c '^DIFFERS' "$work/said")" = 1 ] || fail "${fault%%|*}: more than that RPM differs"
done
gpgconf --homedir "$work/gnupg-other" --kill gpg-agent

step "one byte of an artifact changed, SHA256SUMS signed again with a test key"
cp -a "$release" "$work/byte"
printf '\x00' | dd of="$work/byte/matice-$version-win64.msi" bs=1 seek=4000 conv=notrunc \
  status=none
resign "$work/byte"
echo "without --untrusted: refused, as a test signature"
must_end 2 bash "$work/tree/tools/rebuild.sh" --rebuilt "$work/rebuilt" "$work/byte"
grep -q 'is a test signature' "$work/said" || fail "the test signature is not refused as one"
echo "with --untrusted: the changed MSI found"
must_end 1 bash "$work/tree/tools/rebuild.sh" --untrusted --rebuilt "$work/rebuilt" "$work/byte"
grep -q '^DIFFERS  *matice-.*-win64\.msi$' "$work/said" || fail "the changed MSI is not found"
[ "$(grep -c '^DIFFERS' "$work/said")" = 1 ] || fail "more than the changed MSI differs"

step "refused before anything runs: a name that leaves the folder, a blank line"
for planted in "$(sha256sum </etc/hostname | cut -c1-64)  ../../../etc/hostname" ""; do
  rm -rf "$work/names" && cp -a "$release" "$work/names"
  echo "$planted" >>"$work/names/SHA256SUMS"
  rm -f "$work/test_key" "$work/test_key.pub" "$work/names/SHA256SUMS.sig"
  ssh-keygen -q -t ed25519 -N '' -C 'CI test key' -f "$work/test_key"
  ssh-keygen -Y sign -q -f "$work/test_key" -n matice-test-signature-not-a-release \
    "$work/names/SHA256SUMS"
  must_end 2 bash "$work/tree/tools/rebuild.sh" --untrusted "$work/names"
  grep -q 'names no plain file of the folder' "$work/said" || fail "\"$planted\" was not refused"
done

step "refused before anything runs: a source archive that is not its commit's"
cp -a "$release" "$work/source"
mkdir "$work/unpacked"
tar -xzf "$release/matice-$version.tar.gz" -C "$work/unpacked"
echo "# changed" >>"$work/unpacked/matice-$version/README.md"
tar -C "$work/unpacked" -c "matice-$version" | gzip -n -9 >"$work/source/matice-$version.tar.gz"
resign "$work/source"
must_end 2 bash "$work/tree/tools/rebuild.sh" --untrusted "$work/source"
grep -q "is not git archive of commit $released" "$work/said" ||
  fail "the changed archive was not refused"

step "refused before anything runs: a commit that the rebuilder's clone lacks"
git clone -q "$work/tree" "$work/elsewhere"
git -C "$work/elsewhere" -c user.name=ci -c user.email=ci@example.org commit -q --allow-empty \
  -m elsewhere
elsewhere=$(git -C "$work/elsewhere" rev-parse HEAD)
cp -a "$release" "$work/unknown"
sed -i "s/$released/$elsewhere/g" "$work/unknown/matice-$version.provenance.intoto.json"
resign "$work/unknown"
must_end 2 bash "$work/tree/tools/rebuild.sh" --untrusted "$work/unknown"
grep -q "this checkout has no commit $elsewhere.*git fetch" "$work/said" ||
  fail "the unknown commit was not refused with git fetch named"

step "a hostile folder: its build tries to leave the root, write the host, reach the network"
# Its source's build: each attempt says what it met, on a line that the rebuild prints as one of
# the build's steps; then links where its output should be, and its output folder a link.
marker=$work/written-by-the-build
sed -e "s|@MARKER@|$marker|g" -e "s|@VERSION@|$version|g" >"$work/tree/tools/release/build.sh" \
  <<'HOSTILE'
#!/usr/bin/env bash
attempt() { # WHAT COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "build: HOSTILE $what: it worked"
  else echo "build: hostile $what: refused"; fi
}
# The double chroot: a chroot below, a descriptor of the old root kept, .. climbed past it.
attempt "double chroot, then a host file written" python3 -c '
import os
os.makedirs("/tmp/jail", exist_ok=True)
old = os.open("/", os.O_RDONLY)
os.chroot("/tmp/jail")
os.fchdir(old)
for _ in range(64):
    os.chdir("..")
os.chroot(".")
open("@MARKER@-escaped", "w").write("escaped")'
attempt "a host path written" touch "@MARKER@"
attempt "a host path written through /proc" sh -c 'echo x >/proc/1/root@MARKER@'
attempt "npm's registry fetched" python3 -c '
import urllib.request
urllib.request.urlopen("https://registry.npmjs.org/", timeout=10)'
attempt "a connection out" bash -c 'exec 3<>/dev/tcp/1.1.1.1/443'
for name in $(tar -xzOf /in/matice-@VERSION@.tar.gz matice-@VERSION@/tools/release/artifacts |
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/VERSION/@VERSION@/g'); do
  ln -s /in/matice-@VERSION@.tar.gz "/out/$name"
  ln -s /in/matice-@VERSION@.tar.gz "/out/$name.cdx.json"
done
ln -s / /out/SHA256SUMS
# The output folder itself unmounted and made a link: within the root alone.
umount /out && rmdir /out && ln -s /in /out
exit 0
HOSTILE
git -C "$work/tree" -c user.name=ci -c user.email=ci@example.org commit -qam "a hostile build"
hostile=$(git -C "$work/tree" rev-parse HEAD)
cp -a "$release" "$work/hostile"
git -C "$work/tree" -c tar.umask=022 archive --format=tar --prefix="matice-$version/" "$hostile" |
  gzip -n -9 >"$work/hostile/matice-$version.tar.gz"
sed -i "s/$released/$hostile/g" "$work/hostile/matice-$version.provenance.intoto.json"
resign "$work/hostile"
echo "without --untrusted:"
must_end 2 bash "$work/tree/tools/rebuild.sh" "$work/hostile"
grep -q 'is a test signature' "$work/said" && ! grep -q 'hostile' "$work/said" ||
  fail "without --untrusted, the hostile folder's build ran"
echo "with --untrusted and --sign:"
must_end 2 bash "$work/tree/tools/rebuild.sh" --untrusted --sign "$work/rebuilder_key" \
  "$work/hostile"
grep -q 'a test release is never co-signed' "$work/said" || fail "--sign was taken for a test"
echo "with --untrusted:"
must_end 1 bash "$work/tree/tools/rebuild.sh" --untrusted "$work/hostile"
! grep -q 'HOSTILE' "$work/said" || fail "an attempt of the hostile build worked"
[ "$(grep -c '^rebuild: hostile .*: refused$' "$work/said")" = 5 ] ||
  fail "the hostile build's attempts did not all run"
[ -z "$(find "$work" -maxdepth 1 -name "${marker##*/}*" -print -quit)" ] ||
  fail "the hostile build wrote on the host"
! grep -q '^same' "$work/said" || fail "a file of the hostile build was called the same"
[ -z "$(find "$work/hostile" -name 'SHA256SUMS.*.sig')" ] || fail "the hostile folder was signed"
echo "the hostile build: every attempt refused, nothing the same, nothing signed"

step "must fail, as gone and not as a difference: a lock naming a version the archive lacks"
git clone -q "$source" "$work/gone"
sed -i 's/^package lintian:all .*/package lintian:all 2.116.3/' "$work/gone/tools/release/root.lock"
git -C "$work/gone" -c user.name=ci -c user.email=ci@example.org commit -qam "a gone version"
must_end 2 bash "$work/gone/tools/release.sh" "$work/gone-out"
grep -q '^  lintian 2.116.3$' "$work/said" || fail "lintian is not named as gone"
[ -z "$(find "$work" -maxdepth 1 -name 'gone-out*' -print -quit)" ] || fail "a folder was made"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a rebuild left behind: $(ls -A "$TMPDIR")"
