# Sourced by tools/release.sh after tools/release/keys.sh, and by tools/rebuild.sh: the key that
# signs the Windows files with Authenticode, checked before anything is built and handed to the
# offline build run alone (tools/release/authenticode_build.sh signs there, with the sealed root's
# osslsigncode). The key is given by three files, never from the tree:
#   MATICE_AUTHENTICODE_KEY    the code-signing certificate's private key, PEM, RSA, unencrypted
#                              (it is read in the sealed run, where nothing can ask for a
#                              passphrase)
#   MATICE_AUTHENTICODE_CERTS  the certificate, PEM, then the chain to embed with it
#   MATICE_AUTHENTICODE_CA     the root certificate that the chain ends in: every signature is
#                              checked against it before the release goes on
# A release signed with the project's keys needs all three. A test run without them signs with a
# certificate made for the run (a CA of its own and a code-signing certificate under it), and
# says so, as a test signature of SHA256SUMS does. doc/release/AUTHENTICODE.md says how the
# certificate is had, renewed and replaced.
# The sourcing script defines fail, say, real and keys (tools/release/keys.sh).
# shellcheck shell=bash
# shellcheck disable=SC2154 # the sourcing script's

authenticode_dir=    # the key, the chain and the root, as the build run is given them
authenticode_test=0  # 1: the test certificate made for this run signs
authenticode_subject=

# Decides the run's Authenticode key and checks it: the certificate is the key's, for code
# signing, valid now, and its chain ends in the root given.
authenticode_check() {
  local key=${MATICE_AUTHENTICODE_KEY:-} certs=${MATICE_AUTHENTICODE_CERTS:-}
  local ca=${MATICE_AUTHENTICODE_CA:-} variable file
  command -v openssl >/dev/null || fail "missing tool: openssl (package openssl)"
  [ -z "${MATICE_AUTHENTICODE_TSA:-}" ] ||
    fail "MATICE_AUTHENTICODE_TSA: the Windows files are signed in the build, which has no" \
      "network, so no time-stamping authority can be asked; the signatures carry the commit's" \
      "time alone (doc/release/AUTHENTICODE.md)"
  [[ "$key" != pkcs11:* ]] ||
    fail "MATICE_AUTHENTICODE_KEY is a PKCS#11 token, which cannot reach the sealed build" \
      "that signs: give the key as a file (doc/release/AUTHENTICODE.md)"
  authenticode_dir=$keys/authenticode
  mkdir -m 700 "$authenticode_dir"
  if [ -z "$key$certs$ca" ]; then
    [ "$real" = 0 ] ||
      fail "a release signed with the project's keys signs its Windows files too: give" \
        "MATICE_AUTHENTICODE_KEY, MATICE_AUTHENTICODE_CERTS and MATICE_AUTHENTICODE_CA" \
        "(doc/release/AUTHENTICODE.md)"
    authenticode_test_certificate
  else
    for variable in MATICE_AUTHENTICODE_KEY MATICE_AUTHENTICODE_CERTS MATICE_AUTHENTICODE_CA; do
      file=${!variable:-}
      [ -n "$file" ] || fail "$variable is not set: the Authenticode key, its certificates and" \
        "their root are given together"
      [ -f "$file" ] && [ -r "$file" ] || fail "$variable names $file, which is no file it can read"
    done
    openssl pkey -in "$key" -passin pass: -noout 2>/dev/null ||
      fail "MATICE_AUTHENTICODE_KEY names $key, which holds no private key that opens without a" \
        "passphrase"
    openssl pkey -in "$key" -passin pass: -noout -text 2>/dev/null | head -n 1 |
      grep -q 'Private-Key: ([0-9]* bit, 2 primes)' ||
      fail "MATICE_AUTHENTICODE_KEY names $key, which is no RSA key: another kind's signatures" \
        "hold a random part, and two builds of one commit would differ"
    cp "$key" "$authenticode_dir/key.pem"
    cp "$certs" "$authenticode_dir/certs.pem"
    cp "$ca" "$authenticode_dir/ca.pem"
  fi
  authenticode_certificate_check
}

# The certificate in $authenticode_dir: the key's, for code signing, valid now, its chain ending
# in the root given.
authenticode_certificate_check() {
  local dir=$authenticode_dir
  openssl x509 -in "$dir/certs.pem" -out "$dir/leaf.pem" 2>/dev/null ||
    fail "MATICE_AUTHENTICODE_CERTS holds no certificate"
  [ "$(openssl x509 -in "$dir/leaf.pem" -noout -pubkey)" = \
    "$(openssl pkey -in "$dir/key.pem" -pubout)" ] ||
    fail "the first certificate of MATICE_AUTHENTICODE_CERTS is not the certificate of" \
      "MATICE_AUTHENTICODE_KEY"
  openssl x509 -in "$dir/leaf.pem" -noout -ext extendedKeyUsage 2>/dev/null |
    grep -q 'Code Signing' || fail "the certificate of MATICE_AUTHENTICODE_CERTS is not for code" \
      "signing (its extended key usage names no Code Signing)"
  openssl x509 -in "$dir/leaf.pem" -noout -checkend 0 >/dev/null ||
    fail "the certificate of MATICE_AUTHENTICODE_CERTS expired on" \
      "$(openssl x509 -in "$dir/leaf.pem" -noout -enddate | cut -d= -f2): renew it" \
      "(doc/release/AUTHENTICODE.md)"
  openssl verify -purpose any -CAfile "$dir/ca.pem" -untrusted "$dir/certs.pem" \
    "$dir/leaf.pem" >"$dir/verify.log" 2>&1 ||
    fail "the certificate of MATICE_AUTHENTICODE_CERTS does not lead to the root of" \
      "MATICE_AUTHENTICODE_CA: $(grep -m 1 'error' "$dir/verify.log")"
  authenticode_subject=$(openssl x509 -in "$dir/leaf.pem" -noout -subject -nameopt RFC2253 |
    sed 's/^subject=//')
}

# A CA made for this run, and a code-signing certificate under it, each named a test.
authenticode_test_certificate() {
  authenticode_test=1
  authenticode_certificate "$authenticode_dir" "matice TEST code-signing CA (not a release)" \
    "matice TEST code signing (not a release)"
}

# DIR CA_NAME NAME [DAYS]: a CA named CA_NAME (DIR/ca.pem), valid for DAYS days (30), and under
# it a code-signing certificate named NAME (DIR/certs.pem) with its RSA key (DIR/key.pem), valid
# as long; the CA's key is thrown away.
authenticode_certificate() {
  local dir=$1 days=${4:-30}
  cat >"$dir/openssl.cnf" <<'EOF'
[req]
distinguished_name = name
[name]
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
  openssl req -x509 -newkey rsa:3072 -nodes -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -days "$days" -subj "/CN=$2" -config "$dir/openssl.cnf" -extensions ca 2>/dev/null &&
    openssl req -newkey rsa:3072 -nodes -keyout "$dir/key.pem" -out "$dir/leaf.csr" \
      -subj "/CN=$3" -config "$dir/openssl.cnf" 2>/dev/null &&
    openssl x509 -req -in "$dir/leaf.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
      -set_serial "0x$(openssl rand -hex 8)" -days "$days" -extfile "$dir/openssl.cnf" \
      -extensions leaf -out "$dir/certs.pem" 2>/dev/null ||
    fail "openssl could not make the certificate $3"
  rm -f "$dir/ca.key" "$dir/leaf.csr" "$dir/openssl.cnf"
}

# IN: the key, the chain and the root, copied into the build run's in/ as files of the run's
# root (the builder's first subordinate id) that no other id reads, in a folder that no one
# lists; the run's folder is removed on exit.
authenticode_in() {
  local name
  "${sealed_builder[@]}" mkdir -m 733 "$1/authenticode"
  for name in key.pem certs.pem ca.pem; do
    sealed_helper sh -c 'umask 077 && cat >"$1"' copy "$1/authenticode/$name" \
      <"$authenticode_dir/$name"
  done
  "${sealed_builder[@]}" chmod 711 "$1/authenticode"
}

# FROM IN NAME...: the detached signatures NAME... of FROM (a release's folder, checked), copied
# into the build run's in/, for the build to attach.
authenticode_in_signatures() {
  local from=$1 into=$2/authenticode name
  shift 2
  "${sealed_builder[@]}" mkdir -m 755 "$into"
  for name in "$@"; do
    [ -f "$from/$name" ] || continue # the build says which one it lacks
    "${sealed_builder[@]}" sh -c 'cat >"$1"' copy "$into/$name" <"$from/$name"
  done
}

# What the release says of its Windows files' signatures, at its end.
authenticode_said() {
  if [ "$authenticode_test" = 1 ]; then
    say "TEST CERTIFICATE, NOT A RELEASE: the Windows files are signed with a certificate made" \
      "for this run alone (MATICE_AUTHENTICODE_KEY unset): $authenticode_subject"
  else
    say "the Windows files are signed by $authenticode_subject"
  fi
}
