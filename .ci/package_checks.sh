# Sourced by the CI scripts that make Linux packages (packages.sh, arches.sh): the checks that a
# .deb and a program of any machine type must pass alike. The sourcing script defines fail and
# work, a scratch folder.

# Depends of a .deb: the C library alone, as dpkg-shlibdeps works it out.
check_depends() {
  local depends
  depends=$(dpkg-deb --field "$1" Depends)
  [[ "$depends" == "libc6 (>= "* ]] || fail "$1: Depends is $depends, not libc6"
}

# lintian, pedantic: no error, no warning and no override; the other tags are shown.
lint_deb() {
  lintian --pedantic -I -E --fail-on error,warning "$1" >"$work/lintian" 2>&1 ||
    { cat "$work/lintian"; fail "lintian finds errors or warnings in $1"; }
  ! grep -q '^O: ' "$work/lintian" || fail "lintian applied overrides"
  grep -v 'running with root privileges' "$work/lintian" || true
  echo "lintian: no error, no warning, no override; $(grep -c '^[IPX]: ' "$work/lintian" || true)" \
    "info, pedantic or experimental tags (above)"
}

# hardening-check on a program; fails on a "no", but for control flow integrity (Debian's C
# library start files carry no mark of it, so no program linked with them has the mark) and for
# the lines given as further arguments.
check_hardening() {
  local program=$1 line
  shift
  hardening-check "$program" >"$work/hardening" 2>&1 || true
  cat "$work/hardening"
  grep ': no' "$work/hardening" | grep -v 'Control flow integrity' >"$work/lacking" || true
  for line in "$@"; do
    grep -v -- "$line" "$work/lacking" >"$work/lacking.left" || true
    mv "$work/lacking.left" "$work/lacking"
  done
  if [ -s "$work/lacking" ]; then
    cat "$work/lacking"
    fail "hardening-check: $program lacks hardening"
  fi
}

# A static program that is position independent and hardened: no interpreter, no shared library,
# RELRO with immediate binding, a stack protector. Given the program and the machine's readelf
# and nm; leaves readelf's answers in $work/segments and $work/dynamic.
check_static_pie() {
  local program=$1 readelf=$2 nm=$3
  $readelf -hlW "$program" >"$work/segments"
  $readelf -dW "$program" >"$work/dynamic"
  grep -q 'Type: *DYN' "$work/segments" || fail "$program is not position independent"
  ! grep -q 'INTERP' "$work/segments" || fail "$program asks for a program interpreter"
  ! grep -q NEEDED "$work/dynamic" || fail "$program needs shared libraries"
  grep -q GNU_RELRO "$work/segments" && grep -q 'FLAGS_1.*NOW' "$work/dynamic" ||
    fail "$program lacks RELRO or immediate binding"
  $nm "$program" | grep -q ' T __stack_chk_fail$' || fail "$program has no stack protector"
}
