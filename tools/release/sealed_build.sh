# Sourced by tools/release.sh and tools/rebuild.sh, after tools/release/sealed.sh and
# sealed_root: the release's build in the sealed root, the same for both.
# shellcheck shell=bash

# ARCHIVE VERSION HOMEPAGE TOOLS INTO: builds the release of the source archive ARCHIVE
# (matice-VERSION.tar.gz) in the sealed root and takes what it made into the folder INTO. First a
# run with the network fetches what the build needs, by TOOLS' fetch.sh (the checkout that runs
# this, never the archive's code); then the archive's own tools/release/build.sh runs with none.
# INTO then holds every artifact of tools/release/artifacts (as the archive lists them), its SBOM,
# the provenance, SHA256SUMS, lintian.txt and the apt repository's indexes, each a regular file;
# what the build did not make is named, and fails. The build's steps are printed as it goes,
# as "release: STEP", with their times at the end (build_times). Sets build_status, the build's
# exit status, and build_log.
sealed_build() {
  local archive=$1 version=$2 homepage=$3 trusted=$4 into=$5 run status=0 name taken=()
  sealed_new_run
  run=$sealed_run_dir
  build_log=$run/build.log
  cp "$archive" "$run/in/matice-$version.tar.gz"
  echo "$homepage" >"$run/in/homepage"
  "${sealed_builder[@]}" mkdir -m 755 "$run/in/tools"
  cp "$trusted/fetch.sh" "$trusted/pinned_node.py" "$run/in/tools/"
  chmod -R a+rX "$run/in"

  step "fetching, before the network is cut"
  sealed_run "$run" host bash /in/tools/fetch.sh "/in/matice-$version.tar.gz" /fetched \
    >"$run/fetch.log" 2>&1 || { tail -n 20 "$run/fetch.log" >&2; fail "fetching (above)"; }
  sed -n 's/^fetch: /  /p' "$run/fetch.log"
  # What the build alone is given, after the run with the network has ended: the caller's
  # sealed_build_in FOLDER, where defined, puts it in in/ (the Authenticode key, or the
  # signatures a rebuild attaches).
  if declare -F sealed_build_in >/dev/null; then sealed_build_in "$run/in"; fi

  # The build's own lines, without what a terminal would take for a control; its steps timed as
  # this shell's own (lastpipe).
  shopt -s lastpipe
  step "building in the sealed root"
  sealed_run "$run" none bash -c 'mkdir /tmp/src && tar -xzf "/in/matice-$1.tar.gz" -C /tmp/src \
      --no-same-owner && exec bash "/tmp/src/matice-$1/tools/release/build.sh"' build "$version" \
    2>&1 | tee "$build_log" | LC_ALL=C sed -u 's/[^ -~]//g' | build_steps || status=$?
  build_status=$status
  [ "$status" = 0 ] || tail -n 30 "$build_log" | LC_ALL=C tr -cd '\n -~' >&2

  # Taken by the names of the archive's own list, each a plain file name: every name, and the
  # SBOM of each package (a name alone).
  local lines=() manifests=()
  mapfile -t lines < <(tar -xzOf "$archive" "matice-$version/tools/release/artifacts" |
    sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e "s/VERSION/$version/g")
  for name in "${lines[@]}"; do
    read -r name kind <<<"$name"
    taken+=("$name")
    [ -n "${kind:-}" ] || taken+=("$name.cdx.json")
    [ "${kind:-}" != manifest ] || manifests+=("$name")
  done
  taken+=("matice-$version.provenance.intoto.json" SHA256SUMS lintian.txt Packages Packages.gz
    Release)
  # Regular files alone: a link or a folder under a release's name is not made.
  local present=() absent=()
  for name in "${taken[@]}"; do
    if [ -f "$run/out/$name" ] && [ ! -L "$run/out/$name" ]; then
      present+=("$name")
    else
      absent+=("$name")
    fi
  done
  (cd "$into" && sealed_take "$run" "${present[@]}")
  # A rebuild compares every file with the folder's own SHA256SUMS instead (sealed_sums=0).
  [ "$status" = 0 ] && [ "${sealed_sums:-1}" = 1 ] || return 0
  [ ${#absent[@]} = 0 ] || fail "the sealed build left no regular file ${absent[*]}"
  sealed_sums_check "$into" "$archive" "${manifests[*]}" "${taken[@]}"
}

# FOLDER TOOLS: the apt repository's indexes of FOLDER's .debs made again in the sealed root, by
# TOOLS' apt_indexes.sh, and taken into FOLDER (Packages, Packages.gz, an undated Release).
sealed_apt_indexes() {
  local folder=$1 trusted=$2 run
  sealed_new_run
  run=$sealed_run_dir
  cp "$folder"/*.deb "$run/in/"
  "${sealed_builder[@]}" mkdir -m 755 "$run/in/tools"
  cp "$trusted/apt_indexes.sh" "$run/in/tools/"
  chmod -R a+rX "$run/in"
  sealed_run "$run" none bash /in/tools/apt_indexes.sh /in /out >"$run/indexes.log" 2>&1 ||
    { LC_ALL=C tr -cd '\n -~' <"$run/indexes.log" >&2; fail "the apt repository's indexes"; }
  (cd "$folder" && sealed_take "$run" Packages Packages.gz Release)
}

# Reads the build's output: each "build: STEP" line a step of the release's own (step), the rest
# kept in the log alone.
build_steps() {
  local line
  while IFS= read -r line; do
    case $line in "build: done") ;; "build: "*) step "${line#build: }" ;; esac
  done
}

# FOLDER ARCHIVE MANIFESTS NAME...: SHA256SUMS in FOLDER names exactly the artifacts, their
# SBOMs, the provenance and the source archive among NAME..., each plain, with FOLDER's bytes,
# and none of MANIFESTS (names separated by blanks); and the source archive is ARCHIVE.
sealed_sums_check() {
  local folder=$1 archive=$2 manifest expected unsummed=(-e SHA256SUMS -e lintian.txt -e Packages
    -e Packages.gz -e Release)
  for manifest in $3; do unsummed+=(-e "$manifest"); done
  shift 3
  expected=$( (printf '%s\n' "$@" "${archive##*/}" | grep -v -x "${unsummed[@]}") | LC_ALL=C sort)
  [ "$(cut -c67- "$folder/SHA256SUMS" | LC_ALL=C sort)" = "$expected" ] &&
    ! grep -Eqv "^[0-9a-f]{64}  $sealed_plain_name\$" "$folder/SHA256SUMS" ||
    fail "the build's SHA256SUMS does not name the release's files alone"
  (cd "$folder" && sha256sum -c --quiet --strict SHA256SUMS) ||
    fail "the build's SHA256SUMS does not hold the hashes of what it made"
}
