#!/usr/bin/env bash
# Builds the host's fuzzers with clang and runs each for a bounded time: media requests, the
# command table's argument decoding, the image helper's requests, then decoding corrupt pictures.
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

shared=${TIDEWICK_SHARED:-$root/../shared}
filter='^(#[0-9]+\s+(NEW|REDUCE|pulse)|"|###### |\s+NEW_FUNC)'

mkdir -p "$corpus-args"
echo "fuzz: running command_args_fuzz for ${seconds}s (corpus $corpus-args)"
"$build/command_args_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$corpus-args" "$root/host/tests/fuzz/args-seeds" 2>&1 |
  grep -vE "$filter"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"

mkdir -p "$corpus-image-request"
echo "fuzz: running image_request_fuzz for ${seconds}s (corpus $corpus-image-request)"
"$build/image_request_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$corpus-image-request" 2>&1 | grep -vE "$filter"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"

# Seeds: small real pictures, each behind the target's width and orientation bytes.
seeds="$build/image-seeds"
mkdir -p "$seeds" "$corpus-image-decode"
for f in noexif.jpg orientation/f6t.jpg NikonD70.jpg PNG.png png_exif_gen.png IMG_20180725_163423-2.png QuickTime.heic; do
  [ -f "$shared/fixtures/media/photos/$f" ] && { printf '\x50\x06'; cat "$shared/fixtures/media/photos/$f"; } >"$seeds/${f//\//-}"
done
echo "fuzz: running image_decode_fuzz for ${seconds}s (corpus $corpus-image-decode)"
"$build/image_decode_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=65536 \
  -artifact_prefix="$build/" -print_final_stats=1 "$corpus-image-decode" "$seeds" 2>&1 | grep -vE "$filter"
exit "${PIPESTATUS[0]}"
