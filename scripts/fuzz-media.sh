#!/usr/bin/env bash
# Builds the host's fuzzers with clang and runs each for a bounded time: media requests, then
# the command table's argument decoding.
#   bash scripts/fuzz-media.sh [SECONDS=120] [BUILD_DIR=build] [CORPUS_DIR=fuzz-corpus/media-request]
# Exits non-zero when the fuzzer finds a crash, a hang or a broken answer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
build=$(realpath -m "${2:-$root/build}")/fuzz
corpus=$(realpath -m "${3:-$root/fuzz-corpus/media-request}")

command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
cmake -S "$root/host/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null
mkdir -p "$corpus"
echo "fuzz: running media_request_fuzz for ${seconds}s (corpus $corpus)"
set +e
"$build/media_request_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$corpus" "$root/host/tests/fuzz/seeds" 2>&1 |
  grep -vE '^(#[0-9]+\s+(NEW|REDUCE|pulse)|"|###### |\s+NEW_FUNC)'
status=${PIPESTATUS[0]}  # the fuzzer's own verdict, not grep's
[ "$status" -eq 0 ] || exit "$status"

mkdir -p "$corpus-args"
echo "fuzz: running command_args_fuzz for ${seconds}s (corpus $corpus-args)"
"$build/command_args_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$corpus-args" "$root/host/tests/fuzz/args-seeds" 2>&1 |
  grep -vE '^(#[0-9]+\s+(NEW|REDUCE|pulse)|"|###### |\s+NEW_FUNC)'
exit "${PIPESTATUS[0]}"
