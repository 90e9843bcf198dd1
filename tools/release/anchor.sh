#!/usr/bin/env bash
# Puts the public halves of the project's two release keys in the tree, made once by the
# maintainer (CONTRIBUTING.md, "Make a release"), and shows them in README.md:
#   bash tools/release/anchor.sh SIGNING_KEY.pub APT_KEY_FINGERPRINT
# It writes doc/release/allowed_signers (the OpenSSH key that signs SHA256SUMS) and
# doc/release/matice-archive-keyring.gpg (the OpenPGP key of the apt repository, exported from
# GnuPG's keyring), and README's paragraph between its "release keys" marks: the allowed_signers
# line and both fingerprints. tools/release.sh signs a release only with these keys; commit them.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "anchor: $*" >&2; exit 1; }
[ $# = 2 ] || fail "usage: bash tools/release/anchor.sh SIGNING_KEY.pub APT_KEY_FINGERPRINT"
public=$1
fingerprint=$(echo "$2" | tr -d ' ' | tr a-f A-F)
grep -q 'PRIVATE KEY' "$public" 2>/dev/null && fail "$public is a private key: give its .pub"
key=$(cut -d' ' -f1,2 "$public")
ssh-keygen -l -f "$public" >/dev/null 2>&1 || fail "$public holds no OpenSSH public key"
[[ "$fingerprint" =~ ^[0-9A-F]{40}$ ]] || fail "$2 is not a key's fingerprint (40 hex digits)"

# The key signs releases (matice-release) and the allowed_signers that names its successor
# (matice-keys, doc/release/KEYS.md).
line="release@matice namespaces=\"matice-release,matice-keys\" $key"
echo "$line" >"$source/doc/release/allowed_signers"
gpg --batch --export "$fingerprint" >"$source/doc/release/matice-archive-keyring.gpg"
[ -s "$source/doc/release/matice-archive-keyring.gpg" ] ||
  fail "GnuPG's keyring has no key $fingerprint"
ssh_fingerprint=$(ssh-keygen -l -f "$public" | cut -d' ' -f2)
# pub or sub: a subkey is named as one, as gpg shows its fingerprint under the primary key's.
kind=$(gpg --batch --with-colons --list-keys "$fingerprint" | awk -F: -v fpr="$fingerprint" \
  '$1 == "pub" || $1 == "sub" {kind = $1} $1 == "fpr" && $10 == fpr {print kind; exit}')
python3 - "$source/README.md" "$line" "$ssh_fingerprint" "$fingerprint" "$kind" <<'PY'
import re, sys
path, line, ssh_fingerprint, gpg_fingerprint, kind = sys.argv[1:]
has = "has the signing subkey of\nthe fingerprint " if kind == "sub" else "has the fingerprint\n"
text = open(path).read()
block = ("<!-- release keys -->\n"
         "The project's key, which signs `SHA256SUMS`, is this line of an `allowed_signers` file: "
         "save it\nas `matice.allowed_signers` in the folder of the download.\n\n"
         "```\n%s\n```\n\n"
         "Its fingerprint is `%s`. The apt repository's key,\n"
         "`doc/release/matice-archive-keyring.gpg` in the source repository, %s`%s`.\n"
         "<!-- end of release keys -->" % (line, ssh_fingerprint, has, gpg_fingerprint))
new, count = re.subn(r"<!-- release keys -->\n.*?<!-- end of release keys -->", lambda m: block,
                     text, flags=re.S)
if count != 1:
    sys.exit("anchor: README.md has no paragraph between <!-- release keys --> marks")
open(path, "w").write(new)
PY
echo "anchor: doc/release/allowed_signers, doc/release/matice-archive-keyring.gpg and README.md" \
  "now hold the keys $ssh_fingerprint and $fingerprint: commit them"
