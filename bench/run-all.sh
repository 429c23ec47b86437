#!/usr/bin/env bash
# Every benchmark in turn; each prints its own figures.   bash bench/run-all.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."

"$build/bench/core_bench" "$build/bench-corpus"
"$build/bench/loopback_bench" /tmp
TZ=Europe/Oslo node bench/readers.mjs /tmp/tidewick-readers-corpus
TIDEWICK_PAGE="$build/page/index.html" TZ=Europe/Oslo node bench/library.mjs /tmp/tidewick-bench-10k
TIDEWICK_PAGE="$build/page/index.html" TZ=Europe/Oslo node bench/plan.mjs /tmp/tidewick-bench-10k
TIDEWICK_PAGE="$build/page/index.html" TZ=Europe/Oslo node bench/thumbs.mjs /tmp/tidewick-thumbs500
TZ=Europe/Oslo TIDEWICK_PAGE="$build/page/index.html" TIDEWICK_APP="$build/tidewick" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/load-page.mjs --app
TZ=Europe/Oslo TIDEWICK_PAGE="$build/page/index.html" TIDEWICK_APP="$build/tidewick" TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/review.mjs /tmp/tidewick-review200 --app
TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/app-bridge.mjs "$build/tidewick"
TZ=Europe/Oslo TIDEWICK_PAGE="$build/page/index.html" TIDEWICK_APP="$build/tidewick" TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/quality.mjs --app
TIDEWICK_PAGE="$build/page/index.html" node bench/persist.mjs
if [ -x "$build/tidewick" ]; then
  TIDEWICK_APP="$build/tidewick" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/thumbs-app.mjs /tmp/tidewick-thumbs500
  TIDEWICK_APP="$build/tidewick" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/review-photos-app.mjs /tmp/tidewick-review-photos
  TIDEWICK_PAGE="$build/page/index.html" TIDEWICK_APP="$build/tidewick" TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 2048x1280x24" node bench/review-cpu.mjs --previews
  TIDEWICK_PAGE="$build/page/index.html" TIDEWICK_APP="$build/tidewick" TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/persist-app.mjs
  TZ=Europe/Oslo TIDEWICK_PAGE="$build/page/index.html" TIDEWICK_APP="$build/tidewick" TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/redraws.mjs
  TZ=Europe/Oslo TIDEWICK_PAGE="$build/page/index.html" TIDEWICK_APP="$build/tidewick" TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/plan-switch.mjs
  TIDEWICK_APP="$build/tidewick" TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/export.mjs /tmp/tidewick-export1000
fi
if [ -x "$build/tidewick" ]; then
  TIDEWICK_APP="$build/tidewick" TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/big-folder.mjs /tmp/tidewick-bench-100k
  TIDEWICK_APP="$build/tidewick" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/heads-app.mjs /tmp/tidewick-bench-10k
fi
TZ=Europe/Oslo TIDEWICK_PAGE="$build/page/index.html" TIDEWICK_APP="$build/tidewick" TIDEWICK_SHARED="${TIDEWICK_SHARED:-$(realpath ../shared)}" xvfb-run -a -s "-screen 0 1920x1200x24" node bench/picks.mjs /tmp/tidewick-picks/trip --app --reference
TIDEWICK_PAGE="$build/page/index.html" node bench/places.mjs
