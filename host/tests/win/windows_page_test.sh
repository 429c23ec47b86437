#!/usr/bin/env bash
# The Windows build folder outlives the build that configured it: configured for one build's
# page, which is then removed, it must build with the page of the build that runs it next.
# Only configures (and asks make what it would do), so it takes seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/first/page" "$tmp/second/page" "$tmp/win"
echo '<!doctype html><title>first</title>' >"$tmp/first/page/index.html"
echo '<!doctype html><title>second</title>' >"$tmp/second/page/index.html"
# The restored SDK of the source tree, so nothing is fetched again.
if [ -d "$root/build-win/nuget" ]; then ln -s "$root/build-win/nuget" "$tmp/win/nuget"; fi

bash "$root/scripts/windows.sh" configure "$tmp/first/page/index.html" "$tmp/win"
rm -rf "$tmp/first"
bash "$root/scripts/windows.sh" configure "$tmp/second/page/index.html" "$tmp/win"

fail() { echo "windows-page: $*" >&2; exit 1; }
grep -q "second/page/index.html" "$tmp/win/app.rc" || fail "the executable would carry the first build's page: $(grep INDEX_HTML "$tmp/win/app.rc")"
# What make would do for the page's resource: stop with "No rule to make target" for a lost page.
if ! out=$(cd "$tmp/win" && make -n -f CMakeFiles/tidewick.dir/build.make CMakeFiles/tidewick.dir/app.rc.res 2>&1); then
  echo "$out" >&2
  fail "the build would stop"
fi
echo "windows-page: configured again for the second build's page"
