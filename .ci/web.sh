#!/usr/bin/env bash
# CI step web: the web page. Installs what it needs (the wasi preset's toolchain, binaryen, nodejs
# and npm, chromium); builds the wasi preset's page (build-wasi/web) and its zip, builds them a
# second time in a folder of another path and compares the two zips byte for byte; tests the
# page's line editing alone (node --test tests/web/line_discipline_test.mjs); builds the page of
# the release that users have and of an earlier commit (tests/web/older_build.sh), once, for the
# update cases; installs
# puppeteer-core from tests/web/package-lock.json (npm ci --ignore-scripts) and runs the browser
# test (tests/web/page_test.mjs) in chromium headless against the folder served by python3's
# static server, which prints its time; then installs Lighthouse from
# tests/web/lighthouse/package-lock.json and scores the page in its phone and desktop settings
# (tests/web/lighthouse/score.mjs). The screenshots and Lighthouse's reports go to
# build-wasi/web-test/.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/install_missing.sh
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v python3 >/dev/null || missing+=(python3)
missing_wasi_toolchain
command -v wasm-opt >/dev/null || missing+=(binaryen)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ -x /usr/bin/chromium ] || missing+=(chromium)
install_missing "${missing[@]}"

echo "+ cmake --preset wasi && cmake --build --preset wasi --target web web-zip"
cmake --preset wasi >/dev/null
cmake --build --preset wasi --target web web-zip

echo "+ the page built again in a folder of another path gives the same zip"
zip=(build-wasi/matice-*-web.zip)
zip_again=$(mktemp -d)
cmake --preset wasi -B "$zip_again/another/wasi" >/dev/null
cmake --build "$zip_again/another/wasi" --target web-zip >/dev/null
cmp "${zip[0]}" "$zip_again/another/wasi/$(basename "${zip[0]}")"
rm -rf "$zip_again"

echo "+ the page's line editing, alone"
node --test tests/web/line_discipline_test.mjs

# The commit of the page that users have, and an earlier one of the page as it keeps its files
# now: the page test updates from each.
users_build=e1439c4
earlier_build=48f2f68
for commit in "$users_build" "$earlier_build"; do
  echo "+ the page of $commit, for the update cases"
  bash tests/web/older_build.sh "$commit" "build-wasi/older-$commit"
done

echo "+ the browser test"
npm ci --prefix tests/web --no-audit --no-fund --ignore-scripts
OLDER_WEB="build-wasi/older-$users_build/src/build-wasi/web" \
  EARLIER_WEB="build-wasi/older-$earlier_build/src/build-wasi/web" \
  node tests/web/page_test.mjs build-wasi/web build-wasi/web-test

echo "+ Lighthouse"
npm ci --prefix tests/web/lighthouse --no-audit --no-fund --ignore-scripts
node tests/web/lighthouse/score.mjs build-wasi/web build-wasi/web-test
