#!/usr/bin/env bash
# Run inside the sealed root, by tools/release.sh and by tools/rebuild.sh: the RPM repository's
# indexes (its repodata/) of the signed RPMs in RPMS, written into OUT as plain files. Every time
# in them is REVISION, the release's SOURCE_DATE_EPOCH, so that the same RPMs give the same bytes;
# repomd.xml names the others (repodata/NAME), which the release then signs outside.
#   bash rpm_indexes.sh RPMS REVISION OUT
set -euo pipefail
rpms=$1
revision=$2
out=$3
repo=$(mktemp -d)
cp "$rpms"/*.rpm "$repo/"
# primary.xml records each package file's time as well as the revision.
touch -d "@$revision" "$repo"/*.rpm
createrepo_c --quiet --no-database --workers 1 --revision "$revision" \
  --set-timestamp-to-revision "$repo" >"$repo.log" 2>&1 || {
  cat "$repo.log" >&2
  echo "rpm_indexes: createrepo_c failed" >&2
  exit 1
}
mv "$repo"/repodata/* "$out/"
