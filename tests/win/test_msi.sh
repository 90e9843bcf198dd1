#!/usr/bin/env bash
# The MSI of a Windows build under Wine, as a user meets it: before it, "matice" is unknown to a
# new console; installed with msiexec /i /qn, its files lie in Program Files\matice (Program Files
# (x86)\matice for the 32-bit MSI), its folder is last on the system PATH, it is listed among the
# installed programs as "matice (64-bit)" or "matice (32-bit)" with its version and licence, and
# matice runs by its bare name from a new cmd /c through a whole dialogue; the other machine type's
# MSI, of this version or a newer one, is refused and changes nothing; the MSI of a newer version
# replaces it; removed with msiexec /x /qn, its files, its folder, its PATH entry and its listing
# are gone, and the rest of PATH and of drive C is as before; the other machine type's MSI then
# installs, and this one is refused beside it. A run that fails removes what it installed.
# The 32-bit MSI is tried only where 32-bit programs run natively.
# Usage: bash tests/win/test_msi.sh [build folder, default build-win64]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-win64}")
[ -f "$build/CMakeCache.txt" ] || { echo "configure $build first: cmake --preset windows-x86_64" >&2; exit 1; }
cmake --build "$build" --target msi >/dev/null
msi=$(ls "$build"/matice-*.msi)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
fail() { echo "FAILED: $*" >&2; exit 1; }

if [[ "$msi" == *-win64.msi ]]; then
  folder="Program Files" other_folder="Program Files (x86)"
  arch=x64 other_arch=x86 bits=64 other_bits=32
else
  folder="Program Files (x86)" other_folder="Program Files"
  arch=x86 other_arch=x64 bits=32 other_bits=64
  if [ ! -x /usr/lib/wine/wine ] ||
    { grep -qx enabled /proc/sys/fs/binfmt_misc/status 2>/dev/null &&
      grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null; }; then
    echo "skipped: 32-bit programs do not run natively here"
    exit 0
  fi
fi

# The build's Wine prefix, made as tests/win/run_under_wine.sh makes it, where it is missing.
export WINEDEBUG=-all WINEPREFIX="$build/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $WINEPREFIX"
    timeout 600 "$wine" wineboot -i >/dev/null 2>&1 || true
    timeout 120 /usr/lib/wine/wineserver -w || /usr/lib/wine/wineserver -k || true
  fi
) 9>"$build/wineprefix.lock"
work=$(mktemp -d)
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
installed="$WINEPREFIX/drive_c/$folder/matice"

# The files of drive C.
snapshot() { (cd "$WINEPREFIX/drive_c" && find . | sort) >"$work/$1.files"; }
# A dialogue of 3 rows and 4 columns from "matice", typed in a new console, run in a folder that
# holds no matice.exe: the prompts, the heading and 3 lines of 4 cells (tests/e2e/expected.py).
dialogue() {
  (cd "$work" && printf '3\n4\n\n' | "$wine" cmd /c matice >"$work/out" 2>"$work/err") || return 1
  python3 tests/e2e/expected.py "$work/out" 3 4
}
# The installed programs' entries (the Uninstall keys, of 32-bit programs apart) that name matice.
listing() {
  local programs
  for programs in 'HKLM\Software' 'HKLM\Software\Wow6432Node'; do
    "$wine" reg query "$programs\Microsoft\Windows\CurrentVersion\Uninstall" /s 2>/dev/null || true
  done | tr -d '\r' | awk '/^HKEY/{key=$0} /DisplayName +REG_SZ +matice/{print key}'
}
# The names they show, separated by ";".
names() {
  listing | while read -r key; do
    "$wine" reg query "$key" /v DisplayName | tr -d '\r' | sed -n 's/^ *DisplayName *REG_SZ *//p'
  done | paste -sd ';'
}

environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() {
  "$wine" reg query "$environment" /v PATH | tr -d '\r' | sed -n 's/^ *PATH *REG_EXPAND_SZ *//p'
}

# Wine's cmd ends its search of PATH at an empty entry, and Wine's removal of a value from PATH
# leaves the separator before it, an empty entry at the end: the test starts from the PATH without
# empty entries, and leaves it so.
path_before=$(system_path | tr ';' '\n' | grep -v '^$' | paste -sd ';')
set_path() { "$wine" reg add "$environment" /v PATH /t REG_EXPAND_SZ /d "$1" /f >/dev/null; }
set_path "$path_before"

# Run whenever the test ends: a run that failed midway removes whatever matice is still installed
# (by its product code, the name of its Uninstall key) and sets PATH back as it found it, so that
# the next run starts from the prefix as this one did.
cleanup() {
  local key
  listing | while read -r key; do
    echo "removing ${key##*\\}, left installed"
    "$wine" msiexec /x "${key##*\\}" /qn || echo "msiexec /x ${key##*\\} failed: $?" >&2
  done
  set_path "$path_before" || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The installer keeps a copy of each MSI it has installed in a folder of the system's own, which
# it makes at its first install; what it keeps there is compared, the folder is not.
mkdir -p "$WINEPREFIX/drive_c/windows/Installer"
snapshot before
! dialogue || fail "matice runs before it is installed"
echo "before: a new console knows no matice"

echo "+ msiexec /i $(basename "$msi") /qn"
"$wine" msiexec /i "$msi" /qn || fail "msiexec /i ended with status $?"
[ "$(cd "$installed" && ls | xargs)" = \
  "LICENSE LICENSE.libgcc LICENSE.mingw-w64 README.md matice.exe" ] ||
  fail "$installed holds $(ls "$installed" | xargs)"
cmp "$installed/matice.exe" "$build/matice.exe" ||
  fail "the installed matice.exe is not the build's"
path=$(system_path)
[[ "$path" == *";C:\\$folder\\matice\\" ]] ||
  fail "the system PATH does not end in its folder: $path"
echo "installed in C:\\$folder\\matice, last on the system PATH"
key=$(listing)
[ -n "$key" ] || fail "matice is not among the installed programs"
"$wine" reg query "$key" | tr -d '\r' >"$work/entry"
grep -E 'DisplayName|DisplayVersion|Publisher|Comments|URLInfoAbout' "$work/entry"
[ "$(names)" = "matice ($bits-bit)" ] || fail "the installed programs list $(names)"
grep -q "DisplayVersion *REG_SZ *$version\$" "$work/entry" ||
  fail "the listing shows no version $version"
grep -q 'Comments *REG_SZ .*MIT licence' "$work/entry" || fail "the listing names no licence"
dialogue || fail "matice typed in a new console: $(cat "$work/out" "$work/err")"
echo "matice typed in a new console (cmd /c matice): the dialogue"

# This build's matice.exe in an MSI of the version and machine type given, written to the file
# given. The other machine type's MSI is only installed and removed, its program never run.
make_msi() {
  cmake -D SOURCE_DIR="$(pwd)" -D WORK="$work/msi-$1-$2" -D EXE="$build/matice.exe" -D OUTPUT="$3" \
    -D NOTICES="$build/notices" \
    -D VERSION="$1" -D ARCH="$2" -D VENDOR="matice developers" -D SUMMARY=matice \
    -D CONTACT=matice -D HOMEPAGE=https://example.org/ -D WIXL="$(command -v wixl)" \
    -D MSIBUILD="$(command -v msibuild)" -D PYTHON="$(command -v python3)" -P cmake/msi.cmake
}
# An MSI refused while the matice listed as the name given is installed: msiexec /i ends with
# 1603 (the installation failed; Wine's exit status is that modulo 256) once the installer has
# found that matice, and nothing changes: the one listing, its folder alone on PATH, once.
refused() {
  local msi=$1 name=$2 folder=$3 status=0
  echo "+ msiexec /i $(basename "$msi") /qn, with $name installed"
  "$wine" msiexec /i "$msi" /qn /l*v "$work/log" || status=$?
  [ "$status" = $((1603 % 256)) ] ||
    fail "msiexec /i $(basename "$msi") with $name installed ended with status $status"
  tr -d '\0' <"$work/log" | grep -q "Found application: $(listing | sed 's/.*\\//')" ||
    fail "installing $(basename "$msi"), the installer did not find $name"
  [ "$(names)" = "$name" ] || fail "after $(basename "$msi"), the installed programs are $(names)"
  [ "$(system_path | tr ';' '\n' | grep -ci 'matice')" = 1 ] &&
    [[ "$(system_path)" == *";C:\\$folder\\matice\\" ]] ||
    fail "after $(basename "$msi"), the system PATH is $(system_path)"
  echo "refused: $name stays, alone on PATH"
}

# The other machine type's MSI, of this version or of the next, is refused: an upgrade never
# changes the machine type, and one matice is on PATH.
newer_version=$(awk -F. '{print $1 "." $2 "." $3 + 1}' <<<"$version")
for other_version in "$version" "$newer_version"; do
  other="$work/matice-$other_version-$other_arch.msi"
  make_msi "$other_version" $other_arch "$other"
  refused "$other" "matice ($bits-bit)" "$folder"
done
[ ! -e "$WINEPREFIX/drive_c/$other_folder/matice" ] ||
  fail "a refused MSI left C:\\$other_folder\\matice"

# The same MSI as the next version: it takes the place of this one.
newer="$work/matice-$newer_version.msi"
make_msi "$newer_version" $arch "$newer"
echo "+ msiexec /i $(basename "$newer") /qn"
"$wine" msiexec /i "$newer" /qn || fail "msiexec /i of the newer MSI ended with status $?"
[ "$(listing | wc -l)" = 1 ] || fail "the newer matice is listed beside the older one"
"$wine" reg query "$(listing)" /v DisplayVersion | grep -q "REG_SZ *$newer_version" ||
  fail "the newer MSI did not replace the older one"
[ "$(system_path | tr ';' '\n' | grep -cFx "C:\\$folder\\matice\\")" = 1 ] ||
  fail "the system PATH does not name its folder once: $(system_path)"
echo "version $newer_version replaced $version: one listing, one PATH entry"

echo "+ msiexec /x $(basename "$newer") /qn"
"$wine" msiexec /x "$newer" /qn || fail "msiexec /x ended with status $?"
[ ! -e "$installed" ] || fail "$installed is still there"
[ -z "$(listing)" ] || fail "matice is still among the installed programs"
! dialogue || fail "matice still runs after its removal"
echo "removed: its files, its folder and its listing are gone, matice no longer runs"

# With this one removed, the other machine type's installs, and this one is refused beside it.
other="$work/matice-$version-$other_arch.msi"
echo "+ msiexec /i $(basename "$other") /qn"
"$wine" msiexec /i "$other" /qn || fail "msiexec /i of $(basename "$other") ended with status $?"
[ "$(names)" = "matice ($other_bits-bit)" ] || fail "the installed programs list $(names)"
[ -f "$WINEPREFIX/drive_c/$other_folder/matice/matice.exe" ] ||
  fail "$(basename "$other") did not install into C:\\$other_folder\\matice"
refused "$msi" "matice ($other_bits-bit)" "$other_folder"
echo "+ msiexec /x $(basename "$other") /qn"
"$wine" msiexec /x "$other" /qn || fail "msiexec /x of $(basename "$other") ended with status $?"

[ -z "$(listing)" ] || fail "matice is still among the installed programs"
snapshot after
diff "$work/before.files" "$work/after.files" || fail "drive C is not as before"
path_after=$(system_path)
[ "$(tr ';' '\n' <<<"$path_after" | grep -v '^$' | paste -sd ';')" = "$path_before" ] ||
  fail "the system PATH was $path_before, is $path_after"
echo "both removed: their files, folders, PATH entries and listings are gone;" \
  "the rest is as before"
