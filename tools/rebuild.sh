#!/usr/bin/env bash
# Rebuilds a release from its folder alone and says, file by file, whether the bytes are the same:
#   bash tools/rebuild.sh [--sign KEY [--name NAME]] [--mirror MIRROR]... [--keep FOLDER]
#                         [--rebuilt FOLDER] RELEASE_FOLDER
# 1. SHA256SUMS' signature is checked with doc/release/allowed_signers of this checkout (a folder
#    signed with a key made for one run is rebuilt too, and said to be a test), then every file's
#    hash.
# 2. The provenance names the Debian packages, with their versions, that made the release.
#    mmdebstrap makes a clean Debian 12 root holding Debian's essential packages, apt, and those
#    packages at those versions with what they depend on, nothing else. A version that Debian's
#    archive no longer has is reported as gone, by name, and nothing is built.
# 3. The source archive (matice-VERSION.tar.gz) is unpacked in the root and its own
#    tools/release.sh runs there, fetching only the npm packages of its lockfiles.
# 4. Every artifact, SBOM and the provenance is compared with SHA256SUMS: one line each, same,
#    DIFFERS (with diffoscope's first lines, where diffoscope is installed) or NOT MADE.
# With --sign KEY, and every file the same, the rebuilder's own key signs the folder's SHA256SUMS
# as SHA256SUMS.NAME.sig (namespace matice-rebuild); NAME is the key's principal in
# doc/release/rebuilders, or --name's. --keep FOLDER keeps the rebuilt folder; --rebuilt FOLDER
# compares with one kept so (another rebuild of the same release) and makes no root.
#
# Exit status: 0 every file the same; 1 a file differs or was not made; 2 nothing was compared
# (a signature, a hash, a gone package, the root or the command line).
# Runs as root (mmdebstrap's root mode). Needs mmdebstrap (with the python3 and apt it depends
# on) and ssh-keygen (openssh-client), and reaches Debian's archive and npm's registry. The root
# lives in a temporary folder that is removed on any exit the shell can catch.
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bash tools/rebuild.sh [--sign KEY [--name NAME]] [--mirror MIRROR]... \
[--keep FOLDER] [--rebuilt FOLDER] RELEASE_FOLDER"
say() { echo "rebuild: $*"; }
stop() { echo "rebuild: $*" >&2; exit 2; }

sign_key=
sign_name=
folder=
mirrors=()
keep=
rebuilt=
while [ $# -gt 0 ]; do
  case $1 in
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
command -v mmdebstrap >/dev/null || missing+=("mmdebstrap (package mmdebstrap)")
command -v ssh-keygen >/dev/null || missing+=("ssh-keygen (package openssh-client)")
[ -x /usr/bin/python3 ] || missing+=("/usr/bin/python3 (package python3, which mmdebstrap needs)")
[ ${#missing[@]} = 0 ] || stop "missing: ${missing[*]}"
[ -n "$rebuilt" ] || [ "$(id -u)" = 0 ] ||
  stop "run it as root: mmdebstrap makes the root in its root mode"
if [ -n "$sign_key" ]; then
  [ -f "$sign_key" ] || stop "--sign $sign_key: no such key file"
  # The principal comes from the tree when the key is a rebuilder's there.
  public=$(ssh-keygen -y -f "$sign_key" 2>/dev/null || cut -d' ' -f1,2 "$sign_key")
  public=$(echo "$public" | cut -d' ' -f1,2)
  listed=$(grep -v '^#' "$tree/doc/release/rebuilders" 2>/dev/null |
    awk -v key="$public" '{k = $(NF-1) " " $NF; if (k == key) {print $1; exit}}' || true)
  [ -n "$sign_name" ] || sign_name=$listed
  [ -n "$sign_name" ] ||
    stop "--sign: the key is not in doc/release/rebuilders; give --name NAME (CONTRIBUTING.md)"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/matice-rebuild.XXXXXX")
mmdebstrap_pid=
cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$mmdebstrap_pid" ] && kill -0 "$mmdebstrap_pid" 2>/dev/null; then
    kill -TERM "$mmdebstrap_pid" 2>/dev/null || true
    wait "$mmdebstrap_pid" 2>/dev/null || true
  fi
  # mmdebstrap unmounts what it mounted; a root left mounted by a killed run is unmounted first,
  # and nothing is removed across a mount.
  { grep -o " $tmp/[^ ]*" /proc/self/mounts || true; } | sort -r |
    while read -r mounted; do umount -l "$mounted" 2>/dev/null || true; done
  rm -rf --one-file-system "$tmp" || true
}
trap cleanup EXIT
trap 'exit 2' INT TERM HUP

# --- The signature, then every hash -------------------------------------------------------------

cd "$folder"
for file in SHA256SUMS SHA256SUMS.sig; do
  [ -f "$file" ] || stop "$folder has no $file: it is no release folder"
done
signers=$tree/doc/release/allowed_signers
verify() { # ALLOWED_SIGNERS NAMESPACE
  local principal
  principal=$(grep -v '^#' "$1" 2>/dev/null | awk 'NF {print $1; exit}')
  [ -n "$principal" ] &&
    ssh-keygen -Y verify -f "$1" -I "$principal" -n "$2" -s SHA256SUMS.sig <SHA256SUMS \
      >"$tmp/verify.log" 2>&1
}
if verify "$signers" matice-release; then
  say "SHA256SUMS: signed with the project's key ($(sed 's/ with .*//' "$tmp/verify.log"))"
  test_signature=0
elif ssh-keygen -Y check-novalidate -n matice-test-signature-not-a-release -s SHA256SUMS.sig \
  <SHA256SUMS >"$tmp/verify.log" 2>&1; then
  # A test signature's key was made for one run and kept nowhere: the signature is checked to be
  # whole and of the test namespace, and says nothing of who made it.
  say "SHA256SUMS: A TEST SIGNATURE, made with a key made for one run, not the project's: it" \
    "says nothing of who made this folder; the rebuild still shows whether its bytes come from" \
    "its source"
  test_signature=1
elif [ ! -f "$signers" ]; then
  stop "SHA256SUMS.sig is no test signature, and $signers does not exist: this checkout has no" \
    "key to check it with"
else
  stop "SHA256SUMS.sig does not verify with $signers: nothing was rebuilt"
fi
sha256sum -c --quiet --strict SHA256SUMS >"$tmp/sums.log" 2>&1 ||
  stop "the folder does not hold what SHA256SUMS names:
$(grep -v ': OK$' "$tmp/sums.log")"

# --- What the provenance says -------------------------------------------------------------------

provenance=$(grep -o ' matice-[0-9.]*\.provenance\.intoto\.json$' SHA256SUMS | tr -d ' ' || true)
[ "$(echo "$provenance" | wc -w)" = 1 ] || stop "SHA256SUMS names no single provenance"
differ=0
status=0
/usr/bin/python3 - "$provenance" "$tmp" <<'EOF' || status=$?
import json, re, sys, urllib.parse
statement = json.load(open(sys.argv[1]))
build = statement["predicate"]["buildDefinition"]
version = build["externalParameters"]["version"]
commit = build["externalParameters"]["source"]["digest"]["gitCommit"]
# The project's address, which the packages name: the release was made with it, and so is the
# rebuild. Only a plain web address is taken from the download.
homepage = build["externalParameters"]["source"]["uri"]
assert homepage.startswith("git+"), homepage
homepage = homepage[len("git+"):]
assert re.fullmatch(r"[0-9.]+", version) and re.fullmatch(r"[0-9a-f]{40}", commit)
address = r"https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?"
assert re.fullmatch(address, homepage), homepage
pins = set()
for entry in build["resolvedDependencies"]:
    notes = entry.get("annotations", {})
    # A package of dpkg's database: Debian's (pkg:deb) or one the maker's apt did not know.
    if not entry.get("uri", "").startswith(("pkg:deb/", "pkg:generic/")) or \
            "architecture" not in notes:
        continue
    name, arch, installed = entry["name"], notes["architecture"], notes["version"]
    pin = "%s%s=%s" % (name, "" if arch in ("amd64", "all") else ":" + arch, installed)
    assert re.fullmatch(r"[a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)?=[A-Za-z0-9.+~:-]+", pin), pin
    pins.add(pin)
# Each package that an SBOM names must be at the provenance's version: a record that disagrees
# with itself is a difference found before anything is built.
named = {}
for entry in build["resolvedDependencies"]:
    notes = entry.get("annotations", {})
    if "architecture" in notes:
        named[(entry["name"], notes["architecture"])] = notes["version"]
purl = re.compile(r"pkg:(?:deb/debian|generic)/([^@?]+)@([^?]+)\?arch=([a-z0-9]+)")
disagree = []
for sbom in sorted(n.split()[-1] for n in open("SHA256SUMS") if n.rstrip().endswith(".cdx.json")):
    for hit in purl.finditer(open(sbom).read()):
        name, used, arch = (urllib.parse.unquote(g) for g in hit.groups())
        said = named.get((name, arch))
        if said is not None and said != used:
            disagree.append("%s: %s:%s %s, where the provenance says %s" % (
                sbom, name, arch, used, said))
if disagree:
    print("DIFFERS   %s: it names other package versions than the SBOMs do:" % sys.argv[1])
    for line in sorted(set(disagree)):
        print("          | " + line)
    sys.exit(3)
with open(sys.argv[2] + "/packages", "w") as f:
    f.write("".join(s + "\n" for s in sorted(pins)))
with open(sys.argv[2] + "/release", "w") as f:
    f.write("%s %s %s\n" % (version, commit, homepage))
EOF
if [ "$status" = 3 ]; then
  say "NOT THE SAME: the release's own record disagrees with itself; nothing was rebuilt"
  exit 1
fi
[ "$status" = 0 ] || stop "$provenance cannot be read"
read -r version commit _ <"$tmp/release"
source_archive=matice-$version.tar.gz
grep -q "  $source_archive\$" SHA256SUMS ||
  stop "SHA256SUMS names no source archive $source_archive"
say "matice $version, commit $commit: $(wc -l <"$tmp/packages") Debian packages"
cp "$source_archive" "$tmp/source.tar.gz"

# --- The root, and the release's own build in it ------------------------------------------------

if [ -n "$rebuilt" ]; then
  say "comparing with $rebuilt, rebuilt before: no root is made"
  made=$rebuilt
else
  made=$tmp/rebuilt
  started=$SECONDS
  say "making a clean Debian 12 root with those packages, then building in it (a few minutes)"
  TMPDIR=$tmp mmdebstrap --mode=root --variant=apt --architectures=amd64,arm64 --format=null \
    --customize-hook="bash '$tree/tools/release/rebuild_root.sh' \"\$1\" '$tmp'" \
    bookworm /dev/null "${mirrors[@]}" >"$tmp/mmdebstrap.log" 2>&1 &
  mmdebstrap_pid=$!
  status=0
  wait "$mmdebstrap_pid" || status=$?
  mmdebstrap_pid=
  took=$((SECONDS - started))
  if [ -s "$tmp/gone" ]; then
    echo "rebuild: gone from Debian's archive, so this release cannot be rebuilt from it:" >&2
    sed 's/^/  /' "$tmp/gone" >&2
    echo "rebuild: that is no difference in the release. To rebuild it still, give --mirror the" \
      "address of Debian's snapshot archive as of the release's date (its SOURCE_DATE_EPOCH)," \
      "which keeps every version; or rebuild a newer release, made with today's packages." >&2
    exit 2
  fi
  if [ ! -d "$tmp/rebuilt" ]; then
    tail -n 30 "$tmp/mmdebstrap.log" >&2
    [ ! -f "$tmp/build.log" ] || tail -n 30 "$tmp/build.log" >&2
    stop "the root could not be made or the build failed (see above; exit status $status)"
  fi
  if [ "$(cat "$tmp/build-status")" != 0 ]; then
    tail -n 30 "$tmp/build.log" >&2
    say "THE BUILD FAILED (above, exit status $(cat "$tmp/build-status")): what it made is compared"
    differ=1
  fi
  say "built in $took s, in a root of $(cat "$tmp/root-size" 2>/dev/null || echo '?') MB"
  [ -z "$keep" ] || { cp -a "$made" "$keep"; say "the rebuilt folder kept in $keep"; }
fi

# --- Every file, compared -----------------------------------------------------------------------

while read -r digest name; do
  name=${name#\*}
  if [ "$name" = "$source_archive" ]; then
    printf '%-9s %s (the source the rebuild started from)\n' source "$name"
  elif [ ! -f "$made/$name" ]; then
    printf '%-9s %s\n' "NOT MADE" "$name"
    differ=1
  elif [ "$(sha256sum <"$made/$name" | cut -d' ' -f1)" = "$digest" ]; then
    printf '%-9s %s\n' same "$name"
  else
    printf '%-9s %s\n' DIFFERS "$name"
    differ=1
    if command -v diffoscope >/dev/null; then
      timeout 120 diffoscope --no-progress --text - "$folder/$name" "$made/$name" 2>&1 |
        head -n 12 | sed 's/^/          | /' || true
    fi
  fi
done <SHA256SUMS
if [ "$differ" = 1 ]; then
  say "NOT THE SAME: a file above differs or could not be made"
  exit 1
fi
say "every file is the same as the release's"

# --- The rebuilder's signature ------------------------------------------------------------------

if [ -n "$sign_key" ]; then
  [ "$test_signature" = 0 ] || say "signing all the same: this is a rebuild of a test release"
  cp SHA256SUMS "$tmp/SHA256SUMS"
  ssh-keygen -Y sign -q -f "$sign_key" -n matice-rebuild "$tmp/SHA256SUMS" ||
    stop "--sign: ssh-keygen could not sign with $sign_key"
  mv "$tmp/SHA256SUMS.sig" "$folder/SHA256SUMS.$sign_name.sig"
  say "signed: $folder/SHA256SUMS.$sign_name.sig (namespace matice-rebuild)"
fi
