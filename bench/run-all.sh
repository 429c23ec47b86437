#!/usr/bin/env bash
# Every benchmark in turn; each prints its own figures.   bash bench/run-all.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."

"$build/bench/core_bench" "$build/bench-corpus"
TZ=Europe/Oslo node bench/readers.mjs /tmp/tidewick-readers-corpus
