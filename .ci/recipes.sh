#!/usr/bin/env bash
# CI step recipes: follows CONTRIBUTING.md's recipes for the changes people make to what the user
# sees. Each change below is made in a throwaway clone of this commit, in the places that its row
# of CONTRIBUTING.md's table "Change a limit or a text the user sees" names and nowhere else
# (every place named must change, and no other file); then README.md's test command and the wasi
# suite (ctest --preset wasi) must pass. The largest count is also made with the storage left out
# (MatrixDim as it was): its build must fail with a message naming MatrixDim. The clones are built
# side by side, and each one's log is printed when it fails. Installs what it lacks.
# Usage: bash .ci/recipes.sh [CHANGE...]   (the changes' names below; none: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
start=$SECONDS

source .ci/install_missing.sh
missing=()
missing_readme_tests
command -v git >/dev/null || missing+=(git)
command -v perl >/dev/null || missing+=(perl)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
missing_wasi_toolchain
install_missing "${missing[@]}"

# Each change: its row's first cell in CONTRIBUTING.md's table, the edits made in every place the
# row names (perl substitutions), and a command the recipe runs after them, or "-".
declare -A row edits after
row[range]="the range of a cell"
edits[range]='s/\bCellRange = 20;/CellRange = 50;/; s/"cell_range": 20,/"cell_range": 50,/;
  s/\bfrom(\s+)0(\s+)to(\s+)19\b/from${1}0${2}to${3}49/g'
after[range]='cmake -S . -B build >/dev/null && cmake --build build --target generator_table'
row[largest]="the largest count"
edits[largest]='s/\bLargestCount = 99;/LargestCount = 120;/; s/\bMatrixDim = 100;/MatrixDim = 120;/;
  s/"largest_count": 99,/"largest_count": 120,/;
  s/\b(from|outside)(\s+)1(\s+)to(\s+)99\b/${1}${2}1${3}to${4}120/g'
after[largest]=-
row[prompt]="a prompt"
edits[prompt]='s/Zadej pocet radek/Zadej pocet radek matice/g'
after[prompt]=-
row[heading]="the heading"
edits[heading]='s/Tisk matice/Vypis matice/g'
after[heading]=-
# The largest count with the storage left out: the same row and edits but MatrixDim's.
row[no_storage]=${row[largest]}
edits[no_storage]='s/\bLargestCount = 99;/LargestCount = 120;/; s/"largest_count": 99,/"largest_count": 120,/;
  s/\b(from|outside)(\s+)1(\s+)to(\s+)99\b/${1}${2}1${3}to${4}120/g'
after[no_storage]=-

changes=("$@")
[ ${#changes[@]} -gt 0 ] || changes=(range largest prompt heading no_storage)
for change in "${changes[@]}"; do
  [ -n "${row[$change]:-}" ] || { echo "no change named $change" >&2; exit 2; }
done

# The places of a row: every file in backquotes in that row of the table.
places_of() { # ROW
  awk -v row="$1" '
    /^### Change a limit or a text the user sees/ { table = 1; next }
    table && /^### / { exit }
    table && index($0, "| " row " |") == 1 { print }' CONTRIBUTING.md |
    grep -o '`[^`]*`' | tr -d '`' | while read -r place; do
      [ -f "$place" ] && echo "$place"
    done | sort -u
}

test_command=$(awk '/^```/{block++; next} block==1{print}' README.md | sed -n 2p)
jobs=$(( $(nproc) / ${#changes[@]} > 1 ? $(nproc) / ${#changes[@]} : 1 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

follow() { # CHANGE: makes the change in a clone and tests it; the log is $work/CHANGE.log
  local change=$1 clone=$work/$1 places
  git clone -q "$source" "$clone"
  cd "$clone"
  places=$(places_of "${row[$change]}")
  [ -n "$places" ] || { echo "CONTRIBUTING.md: no row \"${row[$change]}\" naming a file"; return 1; }
  echo "the places of \"${row[$change]}\": $(echo $places)"
  # shellcheck disable=SC2086 # the places are the tree's own paths, without blanks
  perl -0pi -e "${edits[$change]}" $places
  if [ "${after[$change]}" != - ]; then
    echo "+ ${after[$change]}"
    bash -c "${after[$change]}"
  fi
  local changed
  changed=$(git status --porcelain --untracked-files=all | cut -c4- | sort)
  local outside unchanged
  outside=$(comm -23 <(echo "$changed") <(echo "$places"))
  unchanged=$(comm -13 <(echo "$changed") <(echo "$places"))
  [ -z "$outside" ] || { echo "changed outside the recipe's places: $outside"; return 1; }
  [ -z "$unchanged" ] || [ "$change" = no_storage ] || { echo "a place the recipe names that the change left as it was: $unchanged"; return 1; }
  git diff --stat | tail -n 1
  if [ "$change" = no_storage ]; then
    # The build must fail, and say why: the storage, by its name.
    if cmake -S . -B build >/dev/null && cmake --build build -j "$jobs" --target matice; then
      echo "the largest count raised without the storage built"
      return 1
    fi
    return 0
  fi
  echo "+ $test_command"
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs MATICE_CLANG_FORMAT_REQUIRED=1 \
    MATICE_MANDOC_REQUIRED=1 bash -c "$test_command" | tail -n 25
  echo "+ the wasi suite"
  cmake --preset wasi >/dev/null
  cmake --build --preset wasi -j "$jobs" >/dev/null
  ctest --preset wasi -j "$jobs" | tail -n 3
}

declare -A pids
for change in "${changes[@]}"; do
  (
    set -o pipefail
    follow "$change" >"$work/$change.log" 2>&1
  ) &
  pids[$change]=$!
done

failed=0
printf '%-12s %-8s %s\n' change result "what shows it"
for change in "${changes[@]}"; do
  if wait "${pids[$change]}"; then result=passed; else result=FAILED; fi
  shows=$(grep -m1 -o 'the places of.*' "$work/$change.log" | cut -c1-60 || true)
  if [ "$change" = no_storage ]; then
    # Passing is failing to build with MatrixDim named.
    if [ $result = passed ] && grep -q 'error: static assertion failed: MatrixDim' "$work/$change.log"; then
      shows=$(grep -m1 -o 'error: static assertion failed: MatrixDim.*' "$work/$change.log")
    else
      result=FAILED
    fi
  fi
  printf '%-12s %-8s %s\n' "$change" "$result" "$shows"
  grep -E '^\+ |tests passed|files? changed' "$work/$change.log" | sed 's/^/    /' || true
  if [ $result = FAILED ]; then
    failed=1
    echo "--- $change's log:"
    tail -n 60 "$work/$change.log"
    echo "---"
  fi
done
echo "recipes: $((SECONDS - start)) s"
exit $failed
