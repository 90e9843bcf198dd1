#!/usr/bin/env bash
# Rebuilds a release from its folder and says, file by file, whether the bytes are the same:
#   bash tools/rebuild.sh [--untrusted] [--sign KEY [--name NAME]] [--mirror MIRROR]... [--fresh]
#                         [--keep FOLDER] [--rebuilt FOLDER] RELEASE_FOLDER
# The folder is another's and may be hostile: nothing in it runs on this machine, and nothing of
# it is believed before it is checked.
# 1. Before anything runs: SHA256SUMS names plain file names alone, one a line, and its signature
#    verifies with doc/release/allowed_signers of this checkout. A test signature (a key made for
#    one run) is refused unless --untrusted is given; such a folder is rebuilt all the same, and
#    never co-signed. The named files are copied out of the folder, as regular files, and their
#    hashes checked there. --sign KEY is resolved: the key must sign.
# 2. The provenance names the commit: this checkout must have it (else git fetch), and the source
#    archive must be byte for byte git archive of that commit, as the release makes it. The
#    sealed root's lock is that commit's tools/release/root.lock, whose hash the provenance names.
# 3. The release's own build runs in the same sealed root as the release (tools/release/sealed.sh),
#    made without privilege and offline while it builds: the packages are fetched first by this
#    checkout's tools/release/fetch.sh, then the archive's tools/release/build.sh builds. Only
#    regular files come out of it. It has no Authenticode key: it makes each Windows file
#    unsigned and attaches the release's detached signature of it (.sig), as the release's own
#    files are then made from the signed ones.
# 4. Every file of SHA256SUMS is compared with what the build made: one line each, same,
#    DIFFERS (with diffoscope's first lines, for a folder signed with the project's key, where
#    diffoscope is installed) or NOT MADE.
# 5. The RPM repository, rpm/ (tools/release/rpm_repo.sh): each signed RPM is the rebuilt one but
#    for its signature header, and its signature verifies with doc/release/'s apt key; repodata/
#    is made again from those RPMs in the sealed root and compared, and its repomd.xml.asc
#    verified; matice.repo is compared with what the release writes.
# With --sign KEY, and every file the same, the rebuilder's own key signs the folder's SHA256SUMS
# as SHA256SUMS.NAME.sig (namespace matice-rebuild); NAME is the key's principal in
# doc/release/rebuilders, or --name's. --keep FOLDER keeps the rebuilt folder; --rebuilt FOLDER
# compares with one kept so (another rebuild of the same release) and makes no root.
#
# Exit status: 0 every file the same; 1 a file differs or was not made; 2 nothing was compared
# (a signature, a name, a hash, the source, a gone package, the root or the command line).
# Needs git, mmdebstrap (with uidmap) and ssh-keygen, and rpm and gnupg for rpm/; runs as a user
# with subordinate ids, or as root through MATICE_BUILD_USER, as the release does.
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bash tools/rebuild.sh [--untrusted] [--sign KEY [--name NAME]] [--mirror MIRROR]... \
[--fresh] [--keep FOLDER] [--rebuilt FOLDER] RELEASE_FOLDER"
say() { echo "rebuild: $*"; }
stop() { echo "rebuild: $*" >&2; exit 2; }
fail() { stop "$@"; }
step() { [ -z "$1" ] || say "$1"; }

# shellcheck source=tools/release/sealed.sh
source "$tree/tools/release/sealed.sh"
# shellcheck source=tools/release/sealed_build.sh
source "$tree/tools/release/sealed_build.sh"
# shellcheck source=tools/release/rpm_repo.sh
source "$tree/tools/release/rpm_repo.sh"
# shellcheck source=tools/release/authenticode.sh
source "$tree/tools/release/authenticode.sh"

sign_key=
sign_name=
folder=
mirrors=()
keep=
rebuilt=
untrusted=0
while [ $# -gt 0 ]; do
  case $1 in
    --untrusted) untrusted=1 ;;
    --fresh) sealed_fresh=1 ;;
    --sign) [ $# -ge 2 ] || stop "--sign needs a key ($usage)"; sign_key=$2; shift ;;
    --name) [ $# -ge 2 ] || stop "--name needs a name ($usage)"; sign_name=$2; shift ;;
    --mirror) [ $# -ge 2 ] || stop "--mirror needs a mirror ($usage)"; mirrors+=("$2"); shift ;;
    --keep) [ $# -ge 2 ] || stop "--keep needs a folder ($usage)"; keep=$2; shift ;;
    --rebuilt) [ $# -ge 2 ] || stop "--rebuilt needs a folder ($usage)"; rebuilt=$2; shift ;;
    -*) stop "unknown option $1 ($usage)" ;;
    *) [ -z "$folder" ] || stop "one folder only ($usage)"; folder=$1 ;;
  esac
  shift
done
[ -n "$folder" ] || stop "no folder given ($usage)"
[ -d "$folder" ] || stop "$folder is not a folder"
folder=$(cd "$folder" && pwd)
[ -z "$sign_name" ] || [ -n "$sign_key" ] || stop "--name goes with --sign"
[ -z "$keep" ] || [ ! -e "$keep" ] || stop "--keep $keep: it exists already"
[ -z "$keep" ] || [ -z "$rebuilt" ] || stop "--keep and --rebuilt: one or the other"
[ -z "$rebuilt" ] || [ -d "$rebuilt" ] || stop "--rebuilt $rebuilt is not a folder"
[ -z "$rebuilt" ] || rebuilt=$(cd "$rebuilt" && pwd)
[ -z "$keep" ] || keep=$(cd "$(dirname "$keep")" && pwd)/$(basename "$keep")
[[ -z "$sign_name" || "$sign_name" =~ ^[A-Za-z0-9._@-]+$ ]] ||
  stop "--name $sign_name: letters, digits and . _ @ - only, as it goes into a file's name"

missing=()
command -v git >/dev/null || missing+=("git (package git)")
command -v ssh-keygen >/dev/null || missing+=("ssh-keygen (package openssh-client)")
if [ -e "$folder/$rpm_folder" ]; then
  command -v rpmkeys >/dev/null || missing+=("rpmkeys (package rpm)")
  command -v gpg >/dev/null || missing+=("gpg (package gnupg)")
  command -v gpgv >/dev/null || missing+=("gpgv (package gpgv)")
fi
[ ${#missing[@]} = 0 ] || stop "missing: ${missing[*]}"
[ -n "$rebuilt" ] || sealed_check

tmp=$(mktemp -d "${TMPDIR:-/tmp}/matice-rebuild.XXXXXX")
cleanup() {
  trap - EXIT INT TERM HUP
  sealed_cleanup
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 2' INT TERM HUP

# --sign's key, resolved before anything is built: it must sign, and have a name.
if [ -n "$sign_key" ]; then
  [ -f "$sign_key" ] || stop "--sign $sign_key: no such key file"
  echo "matice rebuild probe" >"$tmp/probe"
  env SSH_ASKPASS_REQUIRE=never setsid -w ssh-keygen -Y sign -q -f "$sign_key" \
    -n matice-rebuild "$tmp/probe" </dev/null 2>"$tmp/sign.err" ||
    stop "--sign $sign_key does not sign: $(tail -n 1 "$tmp/sign.err")"
  # The principal comes from the tree when the key is a rebuilder's there.
  public=$(ssh-keygen -y -f "$sign_key" 2>/dev/null || cut -d' ' -f1,2 "$sign_key")
  public=$(echo "$public" | cut -d' ' -f1,2)
  listed=$(grep -v '^#' "$tree/doc/release/rebuilders" 2>/dev/null |
    awk -v key="$public" '{k = $(NF-1) " " $NF; if (k == key) {print $1; exit}}' || true)
  [ -n "$sign_name" ] || sign_name=$listed
  [ -n "$sign_name" ] ||
    stop "--sign: the key is not in doc/release/rebuilders; give --name NAME (CONTRIBUTING.md)"
fi

# --- The names, the signature, then every hash, before anything runs -----------------------------

for file in SHA256SUMS SHA256SUMS.sig; do
  [ -f "$folder/$file" ] && [ ! -L "$folder/$file" ] ||
    stop "$folder has no $file: it is no release folder"
done
cp "$folder/SHA256SUMS" "$folder/SHA256SUMS.sig" "$tmp/"
# One line a file: its hash, two blanks and a plain name of the folder; no other line.
bad=$(grep -Evn "^[0-9a-f]{64}  $sealed_plain_name\$" "$tmp/SHA256SUMS" | head -n 3 || true)
[ -z "$bad" ] || stop "SHA256SUMS holds a line that names no plain file of the folder:
$(echo "$bad" | LC_ALL=C tr -cd '\n -~' | sed 's/^/  line /')"
[ -s "$tmp/SHA256SUMS" ] || stop "SHA256SUMS names no file"
[ -z "$(cut -c67- "$tmp/SHA256SUMS" | sort | uniq -d)" ] || stop "SHA256SUMS names a file twice"

signers=$tree/doc/release/allowed_signers
verify() { # ALLOWED_SIGNERS NAMESPACE
  local principal
  principal=$(grep -v '^#' "$1" 2>/dev/null | awk 'NF {print $1; exit}')
  [ -n "$principal" ] &&
    ssh-keygen -Y verify -f "$1" -I "$principal" -n "$2" -s "$tmp/SHA256SUMS.sig" \
      <"$tmp/SHA256SUMS" >"$tmp/verify.log" 2>&1
}
if verify "$signers" matice-release; then
  say "SHA256SUMS: signed with the project's key ($(sed 's/ with .*//' "$tmp/verify.log"))"
  test_signature=0
elif ssh-keygen -Y check-novalidate -n matice-test-signature-not-a-release \
  -s "$tmp/SHA256SUMS.sig" <"$tmp/SHA256SUMS" >/dev/null 2>&1; then
  # A test signature's key was made for one run and kept nowhere: anyone can make one.
  [ "$untrusted" = 1 ] ||
    stop "SHA256SUMS.sig is a test signature, made with a key made for one run, not the" \
      "project's: it says nothing of who made this folder, and nothing was run. To rebuild it" \
      "all the same, in the sealed root, give --untrusted"
  [ -z "$sign_key" ] || stop "--sign: a test release is never co-signed; nothing was run"
  say "SHA256SUMS: A TEST SIGNATURE (--untrusted): it says nothing of who made this folder;" \
    "the rebuild shows only whether its bytes come from its source"
  test_signature=1
elif [ ! -f "$signers" ]; then
  stop "SHA256SUMS.sig does not verify, and $signers does not exist: this checkout has no key" \
    "to check it with"
else
  stop "SHA256SUMS.sig does not verify with $signers: nothing was rebuilt"
fi

# The folder's files, copied once, as regular files: what is checked is what is compared.
copy=$tmp/release
mkdir "$copy"
while read -r _ name; do
  [ -f "$folder/$name" ] && [ ! -L "$folder/$name" ] ||
    stop "$name, which SHA256SUMS names, is not a regular file of the folder"
  cp --no-preserve=all "$folder/$name" "$copy/$name"
done <"$tmp/SHA256SUMS"
(cd "$copy" && sha256sum -c --quiet --strict "$tmp/SHA256SUMS") >"$tmp/sums.log" 2>&1 ||
  stop "the folder does not hold what SHA256SUMS names:
$(grep -v ': OK$' "$tmp/sums.log")"

# --- What the provenance says, and the source it names ---------------------------------------------

provenance=$(cut -c67- "$tmp/SHA256SUMS" | grep -x 'matice-[0-9.]*\.provenance\.intoto\.json' ||
  true)
[ "$(echo "$provenance" | wc -w)" = 1 ] || stop "SHA256SUMS names no single provenance"
/usr/bin/python3 - "$copy/$provenance" "$tmp/release.txt" <<'EOF' ||
import json, re, sys
build = json.load(open(sys.argv[1]))["predicate"]["buildDefinition"]
version = build["externalParameters"]["version"]
commit = build["externalParameters"]["source"]["digest"]["gitCommit"]
homepage = build["externalParameters"]["source"]["uri"]
lock = build["internalParameters"]["rootLock"]["sha256"]
# Only a plain web address, version, commit and hash are taken from the download.
assert homepage.startswith("git+"), homepage
homepage = homepage[len("git+"):]
address = r"https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?"
assert re.fullmatch(r"[0-9]+(\.[0-9]+)*", version) and re.fullmatch(r"[0-9a-f]{40}", commit)
assert re.fullmatch(address, homepage) and re.fullmatch(r"[0-9a-f]{64}", lock)
open(sys.argv[2], "w").write("%s %s %s %s\n" % (version, commit, homepage, lock))
EOF
  stop "$provenance cannot be read, or names no version, commit, address and root lock"
read -r version commit homepage lock_hash <"$tmp/release.txt"
source_archive=matice-$version.tar.gz
[ -f "$copy/$source_archive" ] || stop "SHA256SUMS names no source archive $source_archive"
say "matice $version, commit $commit"

git -C "$tree" cat-file -e "$commit^{commit}" 2>/dev/null ||
  stop "this checkout has no commit $commit, which the provenance names: git fetch the" \
    "project's history into $tree first; nothing was rebuilt"
git -C "$tree" -c tar.umask=022 archive --format=tar --prefix="matice-$version/" "$commit" |
  gzip -n -9 >"$tmp/source.tar.gz"
cmp -s "$tmp/source.tar.gz" "$copy/$source_archive" ||
  stop "$source_archive is not git archive of commit $commit: it is not that commit's source;" \
    "nothing was rebuilt"
say "$source_archive: git archive of commit $commit, byte for byte"
git -C "$tree" show "$commit:tools/release/root.lock" >"$tmp/root.lock" 2>/dev/null ||
  stop "commit $commit has no tools/release/root.lock: it was not built in a sealed root"
[ "$(sha256sum <"$tmp/root.lock" | cut -c1-64)" = "$lock_hash" ] ||
  stop "the provenance names root lock $lock_hash, not the commit's tools/release/root.lock"

# --- The sealed root, and the release's own build in it --------------------------------------------

differ=0
if [ -n "$rebuilt" ]; then
  say "comparing with $rebuilt, rebuilt before: no root is made"
  made=$rebuilt
else
  made=$tmp/rebuilt
  mkdir "$made"
  started=$SECONDS
  sealed_root "$tmp/root.lock" "${mirrors[@]}"
  sealed_sums=0
  # The Windows files are made unsigned, and the release's detached signatures, which the
  # archive's list names, attached to them: signed so, each has the shipped file's bytes.
  mapfile -t published < <(tar -xzOf "$copy/$source_archive" \
    "matice-$version/tools/release/artifacts" | sed -e 's/#.*//' -e "s/VERSION/$version/g" |
    awk '$2 == "signature" {print $1}')
  sealed_build_in() { authenticode_in_signatures "$copy" "$1" "${published[@]}"; }
  sealed_build "$copy/$source_archive" "$version" "$homepage" "$tree/tools/release" "$made"
  if [ "$build_status" != 0 ]; then
    say "THE BUILD FAILED (exit status $build_status, above): what it made is compared"
    differ=1
  fi
  say "the rebuild took $((SECONDS - started)) s"
  [ -z "$keep" ] || { cp -r "$made" "$keep"; say "the rebuilt folder kept in $keep"; }
fi

# --- Every file, compared ------------------------------------------------------------------------

# STATUS NAME [WHY]: a line of the comparison, for a file of rpm/.
rpm_said() {
  printf '%-9s %s\n' "$1" "$rpm_folder/$2${3:+ ($3)}"
  [ "$1" = same ] || differ=1
}
# The folder's rpm/: its files copied out as regular files, by the names of what the build made
# and of what repomd.xml names, then compared.
rpm_compare() {
  local keyring=$tree/doc/release/matice-archive-keyring.gpg copy=$tmp/rpm built name names=()
  local signed_as="its signature verifies with doc/release/'s apt key"
  mkdir -p "$copy/repodata" "$tmp/repodata"
  [ -d "$folder/$rpm_folder" ] && [ ! -L "$folder/$rpm_folder" ] ||
    { rpm_said DIFFERS "" "not a folder"; return; }
  [ "$test_signature" = 0 ] || signed_as="a test release: its signature is not checked"
  # The RPMs of SHA256SUMS, as built; each signed one of rpm/ must be one of them, signed.
  mapfile -t names < <(cut -c67- "$tmp/SHA256SUMS" | grep '\.rpm$')
  local whole=1
  for name in "${names[@]}"; do
    built=$made/$name
    if [ -L "$built" ] || [ ! -f "$built" ]; then
      rpm_said "NOT MADE" "$name" "the build made no $name"
      whole=0
      continue
    elif [ -L "$folder/$rpm_folder/$name" ] || [ ! -f "$folder/$rpm_folder/$name" ]; then
      rpm_said "NOT MADE" "$name" "not in the folder"
      whole=0
      continue
    fi
    cp --no-preserve=all "$folder/$rpm_folder/$name" "$copy/$name"
    if ! rpm_same_but_signature "$copy/$name" "$built"; then
      rpm_said DIFFERS "$name" "after its signature header"
      whole=0
    elif [ "$test_signature" = 0 ] && ! rpm_verify "$keyring" "$copy/$name" >"$tmp/rpm.log" 2>&1
    then
      rpm_said DIFFERS "$name" "its signature does not verify with doc/release/'s apt key"
      whole=0
    else
      rpm_said same "$name" "but for its signature header; $signed_as"
    fi
  done
  # Its indexes and matice.repo only of RPMs that are the release's.
  if [ "$whole" = 0 ] || [ ${#names[@]} = 0 ]; then
    rpm_said "NOT MADE" "repodata/, matice.repo" "not compared, as an RPM above is not the same"
    return
  fi
  [ -f "$folder/$rpm_folder/matice.repo" ] && cmp -s <(rpm_repo_file "$homepage") \
    "$folder/$rpm_folder/matice.repo" && rpm_said same matice.repo || rpm_said DIFFERS matice.repo
  if [ -n "$rebuilt" ]; then
    say "$rpm_folder/repodata: not made again, as --rebuilt makes no root"
    return
  fi
  sealed_rpm_indexes "$copy" "$(git -C "$tree" log -1 --format=%ct "$commit")" \
    "$tree/tools/release" "$tmp/repodata"
  mapfile -t names < <(cd "$tmp/repodata" && ls)
  for name in "${names[@]}"; do
    if [ -f "$folder/$rpm_folder/repodata/$name" ] &&
      [ ! -L "$folder/$rpm_folder/repodata/$name" ] &&
      cmp -s "$folder/$rpm_folder/repodata/$name" "$tmp/repodata/$name"; then
      rpm_said same "repodata/$name"
    else
      rpm_said DIFFERS "repodata/$name"
    fi
  done
  [ "$test_signature" = 1 ] || gpgv --keyring "$keyring" \
    <(cat "$folder/$rpm_folder/repodata/repomd.xml.asc" 2>/dev/null) \
    "$tmp/repodata/repomd.xml" >/dev/null 2>&1 &&
    rpm_said same repodata/repomd.xml.asc "$signed_as" ||
    rpm_said DIFFERS repodata/repomd.xml.asc "it does not verify"
}

while read -r digest name; do
  if [ "$name" = "$source_archive" ]; then
    printf '%-9s %s (the source the rebuild started from)\n' source "$name"
  elif [ -L "$made/$name" ] || [ ! -f "$made/$name" ]; then
    printf '%-9s %s\n' "NOT MADE" "$name"
    differ=1
  elif [ "$(sha256sum <"$made/$name" | cut -c1-64)" = "$digest" ]; then
    printf '%-9s %s\n' same "$name"
  else
    printf '%-9s %s\n' DIFFERS "$name"
    differ=1
    if [ "$test_signature" = 0 ] && command -v diffoscope >/dev/null; then
      timeout 120 diffoscope --no-progress --text - "$copy/$name" "$made/$name" 2>&1 |
        head -n 12 | sed 's/^/          | /' || true
    fi
  fi
done <"$tmp/SHA256SUMS"
[ ! -e "$folder/$rpm_folder" ] || rpm_compare
if [ "$differ" = 1 ]; then
  say "NOT THE SAME: a file above differs or could not be made"
  exit 1
fi
say "every file is the same as the release's"

# --- The rebuilder's signature -------------------------------------------------------------------

if [ -n "$sign_key" ]; then
  mkdir "$tmp/cosign"
  cp "$tmp/SHA256SUMS" "$tmp/cosign/SHA256SUMS"
  ssh-keygen -Y sign -q -f "$sign_key" -n matice-rebuild "$tmp/cosign/SHA256SUMS" </dev/null ||
    stop "--sign: ssh-keygen could not sign with $sign_key"
  cmp -s "$tmp/SHA256SUMS" "$folder/SHA256SUMS" ||
    stop "$folder/SHA256SUMS changed while it was rebuilt: it is not signed"
  mv "$tmp/cosign/SHA256SUMS.sig" "$folder/SHA256SUMS.$sign_name.sig"
  say "signed: $folder/SHA256SUMS.$sign_name.sig (namespace matice-rebuild)"
fi
