#!/usr/bin/env bash
# Longer fuzzing runs, one after another (make fuzz).
#   [READERS_FUZZ_CASES=10000000] bash scripts/fuzz.sh [SECONDS=600] [BUILD_DIR=build]
# SECONDS is the time given to each host libFuzzer target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
cases=${READERS_FUZZ_CASES:-10000000}

# The page's metadata readers: random and mutated files, a fixed number of cases.
echo "fuzz: metadata readers, $cases cases"
READERS_FUZZ_CASES=$cases READERS_FUZZ_SEED=${READERS_FUZZ_SEED:-random} TZ=Europe/Oslo \
  node "$root/test/unit/readers-fuzz.test.js"

# The host's media requests (Range headers, URL paths, answers) under libFuzzer.
bash "$root/scripts/fuzz-media.sh" "$seconds" "${2:-$root/build}"
