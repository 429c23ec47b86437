#!/usr/bin/env bash
# Longer fuzzing runs, one after another (make fuzz).   bash scripts/fuzz.sh [SECONDS=120] [BUILD_DIR=build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}

# The page's metadata readers: random and mutated files, about as many seconds' worth.
echo "fuzz: metadata readers"
READERS_FUZZ_CASES=$((seconds * 12000)) READERS_FUZZ_SEED=random TZ=Europe/Oslo node "$root/test/unit/readers-fuzz.test.js"

# The host's media requests (Range headers, URL paths, answers) under libFuzzer.
bash "$root/scripts/fuzz-media.sh" "$seconds" "${2:-$root/build}"
