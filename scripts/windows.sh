#!/usr/bin/env bash
# The Windows build: cross-compiles the core, its tests, the shell and the stand-in web view with
# mingw-w64 into build-win/, with the page from the Linux build. "test" also runs the Windows
# suites under wine (in build-win/wine, made on first use).
# Each run passes its page again: the folder may have been configured by another build, whose
# page may be gone by now. "configure" only configures.
# Usage: scripts/windows.sh configure|build|test [PAGE_HTML] [BUILD_WIN]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-build}
page=$(realpath -m "${2:-$root/build/page/index.html}")
out=$(realpath -m "${3:-$root/build-win}")
jobs=${JOBS:-$(nproc)}

webview2=$("$root/scripts/webview2.sh" "$out/nuget")
export WINEPREFIX="$out/wine"

cached() { sed -n "s/^$1:[A-Z]*=//p" "$out/CMakeCache.txt" 2>/dev/null; }
if [ ! -f "$out/CMakeCache.txt" ]; then
  cmake -S "$root/host/win" -B "$out" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh" \
    -DTIDEWICK_PAGE="$page" -DTIDEWICK_WEBVIEW2="$webview2" >/dev/null
elif [ "$(cached TIDEWICK_PAGE)" != "$page" ] || [ "$(cached TIDEWICK_WEBVIEW2)" != "$webview2" ]; then
  cmake -S "$root/host/win" -B "$out" -DTIDEWICK_PAGE="$page" -DTIDEWICK_WEBVIEW2="$webview2" >/dev/null
fi
[ "$mode" = configure ] && exit 0
cmake --build "$out" -j "$jobs"
if [ "$mode" = test ]; then
  status=0
  ctest --test-dir "$out" --output-on-failure --timeout 600 || status=$?
  wineserver -k 2>/dev/null || true  # no wine processes left behind
  exit $status
fi
