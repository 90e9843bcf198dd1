# Sourced by the CI scripts that make Linux packages (packages.sh, arches.sh): the checks that a
# .deb, an RPM and a program of any machine type must pass alike. The sourcing script defines fail
# and work, a scratch folder.

# The check of a whole dialogue, as every suite of the tests expects it (tests/printout.json).
expected_py=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/e2e/expected.py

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

# An RPM: its files (the program, the gzipped manual page, the README as documentation, the
# licence as a licence), its licence tag, and what rpm worked out from the program: Requires the
# shared libraries given and rpm's own features alone, Provides the package itself.
# Given the RPM, its machine type as rpm names it, and the libraries the program may need.
check_rpm() {
  local rpm=$1 arch=$2 line
  shift 2
  rpm -qip "$rpm" | sed -n '1,/^Description/p'
  [ "$(rpm -qp --qf '%{NAME} %{ARCH} %{LICENSE}' "$rpm")" = "matice $arch MIT" ] ||
    fail "$rpm is not matice for $arch under the MIT licence"
  # Installed where it says, and no Group, obsolete on some systems and not a standard one on
  # others: rpm answers "Unspecified" for a package without the tag.
  [ -z "$(rpm -qp --qf '[%{PREFIXES}]' "$rpm")" ] ||
    fail "$rpm is relocatable: $(rpm -qp --qf '[%{PREFIXES} ]' "$rpm")"
  [ "$(rpm -qp --qf '%{GROUP}' "$rpm")" = Unspecified ] ||
    fail "$rpm has the Group $(rpm -qp --qf '%{GROUP}' "$rpm")"
  rpm -qlp "$rpm" >"$work/rpm-files"
  printf '%s\n' /usr/bin/matice /usr/share/doc/matice /usr/share/doc/matice/README.md \
    /usr/share/licenses/matice /usr/share/licenses/matice/LICENSE \
    /usr/share/man/man1/matice.1.gz | diff - "$work/rpm-files" || fail "$rpm holds other files"
  [ "$(rpm -qpL "$rpm")" = /usr/share/licenses/matice/LICENSE ] || fail "$rpm marks no licence"
  [ "$(rpm -qpd "$rpm" | xargs)" = \
    "/usr/share/doc/matice/README.md /usr/share/man/man1/matice.1.gz" ] ||
    fail "$rpm marks other documentation"
  rpm -qp --requires "$rpm" >"$work/requires"
  echo "Requires: $(xargs <"$work/requires")"
  while read -r line; do
    case "$line" in
      'rpmlib('*|'rtld(GNU_HASH)') ;;
      *) [[ " $* " == *" ${line%%(*} "* ]] || fail "$rpm requires $line" ;;
    esac
  done <"$work/requires"
  for line in "$@"; do
    grep -q "^$line()" "$work/requires" || fail "$rpm does not require $line"
  done
  rpm -qp --provides "$rpm" >"$work/provides"
  echo "Provides: $(xargs <"$work/provides")"
  local version
  version=$(rpm -qp --qf '%{VERSION}-%{RELEASE}' "$rpm")
  [ "$(grep -cv "^matice\(([a-z0-9-]*)\)\? = $version\$" "$work/provides")" = 0 ] ||
    fail "$rpm provides more than matice"
}

# The RPM's changelog as cmake/rpm_changelog.cmake writes it from one in Debian's format, read
# back by rpm from a spec as cpack makes one: a "%" in the text stays text, never a macro, an
# escape or a section. Given the source tree.
check_rpm_changelog() {
  cat >"$work/changelog" <<'EOF'
matice (9.9.9) unstable; urgency=medium

  * Reads 100% of a line; %{name}, %% and %prep are text.
    %{version} too.

 -- A Packager <packager@example.org>  Tue, 15 Dec 2026 12:00:00 +0000
EOF
  printf 'include(%s/cmake/rpm_changelog.cmake)\nmatice_rpm_changelog(%s %s 1)\n' \
    "$1" "$work/changelog" "$work/rpm-changelog" >"$work/changelog.cmake"
  cmake -P "$work/changelog.cmake"
  { printf 'Name: matice\nVersion: 9.9.9\nRelease: 1\nSummary: s\nLicense: MIT\n'
    printf '%%description\nd\n%%changelog\n'
    cat "$work/rpm-changelog"; } >"$work/changelog.spec"
  rpmspec -q --srpm --qf '[%{CHANGELOGTEXT}\n]' "$work/changelog.spec" >"$work/changelog.text" ||
    fail "rpm cannot read the changelog written from $work/changelog"
  printf '%s\n' '- Reads 100% of a line; %{name}, %% and %prep are text.' '  %{version} too.' |
    diff - "$work/changelog.text" || fail "rpm reads the changelog otherwise than it is written"
  echo "a changelog with \"100%\", \"%{name}\", \"%%\" and \"%prep\": rpm reads it as written"
}

# The licences known by their SPDX identifiers (Debian's python3-license-expression).
spdx_index=/usr/lib/python3/dist-packages/license_expression/data/scancode-licensedb-index.json

# Adds to the caller's list "missing" the Debian packages that make an RPM, unpack it and lint it.
missing_rpm_tools() {
  command -v rpmbuild >/dev/null || missing+=(rpm)
  command -v rpm2cpio >/dev/null || missing+=(rpm2cpio)
  command -v cpio >/dev/null || missing+=(cpio)
  command -v rpmlint >/dev/null || missing+=(rpmlint)
  # The SPDX identifiers of licences, which rpmlint is given as the valid ones.
  [ -f "$spdx_index" ] || missing+=(python3-license-expression)
}

# rpmlint, with no filter, set up as RPM-based systems set it: manual pages gzipped, a licence
# named by its SPDX identifier. No error and no warning but three, each checked: the RPM is not
# signed (SHA256SUMS, signed with OpenSSH, stands beside the packages); it has no Group
# tag, which rpmlint's own settings still ask for and Fedora's guidelines say not to use (check_rpm
# checks that it is absent); and rpmlint 2.4.0, Debian 12's, compares a program's name with the
# section of each manual page, so it finds no page for any program; the page is there.
lint_rpm() {
  python3 - "$work/rpmlint.toml" "$spdx_index" <<'PY'
import json, sys
index = sys.argv[2]
spdx = sorted({e["spdx_license_key"] for e in json.load(open(index))
               if e.get("spdx_license_key") and not e["spdx_license_key"].startswith("LicenseRef")})
with open(sys.argv[1], "w") as f:
    names = ", ".join('"%s"' % s for s in spdx)
    f.write('CompressExtension = "gz"\nValidLicenses = [%s]\n' % names)
PY
  rpmlint -c "$work/rpmlint.toml" "$1" >"$work/rpmlint" 2>&1 || true
  cat "$work/rpmlint"
  rpm -qlp "$1" | grep -qx /usr/share/man/man1/matice.1.gz || fail "$1 holds no manual page"
  grep -E '^[^ ]+: [EW]: ' "$work/rpmlint" |
    grep -v -E ': (E: no-signature|E: no-group-tag|W: no-manual-page-for-binary matice)$' \
      >"$work/rpmlint.left" || true
  if [ -s "$work/rpmlint.left" ] || ! grep -q ' 1 packages and 0 specfiles checked' "$work/rpmlint"
  then
    fail "rpmlint finds errors or warnings in $1"
  fi
  echo "rpmlint: no error and no warning but the three above (not signed; no Group; a page it" \
    "cannot see)"
}

# A whole dialogue of 3 rows and 4 columns from the given program (the command that runs it, an
# emulator's included), run in the current folder: the prompts, the heading, 3 lines of 4 cells,
# as tests/e2e/expected.py checks them, exit status 0.
check_dialogue() {
  printf '3\n4\n\n' | "$@" >dialogue.out 2>dialogue.err || fail "$* ended with status $?"
  [ ! -s dialogue.err ] || fail "$* wrote to standard error: $(cat dialogue.err)"
  python3 "$expected_py" dialogue.out 3 4 || fail "$* printed something else than the dialogue"
  # End of input before an answer: the report names the program, exit status 1.
  local status=0
  "$@" </dev/null >/dev/null 2>report.err || status=$?
  [ "$status" = 1 ] || fail "$* on empty input ended with status $status, not 1"
  grep -q "^Exception EInOutError in module $(basename "${@: -1}") at [0-9A-F]\{8\}\.$(printf '\r')\$" \
    report.err || fail "$* on empty input reported: $(cat report.err)"
}
