# Sourced by tools/release/build.sh, in the sealed root: the Authenticode signature of each
# Windows file, made with the root's osslsigncode, and published detached beside it.
# /in/authenticode/ holds either the key (key.pem, certs.pem: the leaf certificate first, then
# the chain to embed; ca.pem: the root it ends in, to check with), when a release signs, or the
# detached signatures a release published (NAME.sig, PKCS#7 in PEM), when a rebuild attaches
# them. Signed or attached, the signed file is the same: the signature is made at a fixed time
# (the commit's, SOURCE_DATE_EPOCH) with an RSA key, whose PKCS#1 v1.5 signatures hold no random
# part, and attaching it to the same unsigned bytes gives back the signed file's bytes.
# The sourcing script defines fail, work, made, homepage and SOURCE_DATE_EPOCH.
# shellcheck shell=bash
# shellcheck disable=SC2154 # the sourcing script's

authenticode_in=/in/authenticode
# The SHA-256 of each file before it is signed, "HASH  NAME" a line: the provenance's byproducts,
# with which a rebuilder compares the unsigned files.
authenticode_unsigned=$work/unsigned.sha256
: >"$authenticode_unsigned"

# FILE NAME: signs FILE in place, NAME being the name under which the release publishes it (the
# exe's: matice-VERSION-ARCH.exe, inside the zip and the MSI), and writes NAME.sig, its detached
# signature, to the work folder, listed in $made.
authenticode_sign() {
  local file=$1 name=$2 signed=$1.signed log=$work/osslsigncode.log
  echo "$(sha256sum <"$file" | cut -c1-64)  $name" >>"$authenticode_unsigned"
  if [ -f "$authenticode_in/key.pem" ]; then
    osslsigncode sign -certs "$authenticode_in/certs.pem" -key "$authenticode_in/key.pem" \
      -h sha256 -n matice -i "$homepage" -time "$SOURCE_DATE_EPOCH" -in "$file" -out "$signed" \
      >"$log" 2>&1 || { cat "$log"; fail "osslsigncode could not sign $name"; }
  elif [ -f "$authenticode_in/$name.sig" ]; then
    # The chain is not checked here, where its root may be unknown: the bytes are compared after.
    osslsigncode attach-signature -sigin "$authenticode_in/$name.sig" -in "$file" -out "$signed" \
      >"$log" 2>&1 || true
    [ -s "$signed" ] || { cat "$log"; fail "osslsigncode could not attach $name.sig"; }
  else
    fail "no Authenticode key and no $name.sig to attach in $authenticode_in"
  fi
  mv "$signed" "$file"
  mkdir -p "$work/signatures"
  # PEM, PKCS#7: what every osslsigncode attaches again, and openssl reads (openssl pkcs7 -print).
  # Without -pem, this osslsigncode writes a PE's signature with the header of the PE's
  # certificate table, which no other reads.
  osslsigncode extract-signature -pem -in "$file" -out "$work/signatures/$name.sig" >"$log" 2>&1 ||
    { cat "$log"; fail "osslsigncode could not extract the signature of $name"; }
  if [ -f "$authenticode_in/ca.pem" ]; then
    osslsigncode verify -CAfile "$authenticode_in/ca.pem" -in "$file" >"$log" 2>&1 ||
      { cat "$log"; fail "the signature of $name does not verify with the certificate's root"; }
  fi
  echo "$work/signatures/$name.sig" >>"$made"
}
