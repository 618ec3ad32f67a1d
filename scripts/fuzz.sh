#!/usr/bin/env bash
# Builds the seed-reader fuzz target with clang in its own build folder (build/fuzz)
# and runs it for a while: scripts/fuzz.sh [seconds, default 60].
#
# New inputs go to a scratch corpus that is deleted afterwards; the repository's small
# seed corpus (fuzz/corpus/du_seed) is only read. A fault leaves its input in
# build/fuzz/ (crash-*, leak-*, timeout-*) and makes this script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS="-O1" -DVELMORA_BUILD_FUZZERS=ON -DVELMORA_BUILD_TESTS=OFF \
      -DVELMORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target du_seed_fuzzer

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/corpus" "$scratch/tmp"

# Every input that ends in the engine's assertion prints the fatal box on stderr;
# close_fd_mask=2 silences that while libFuzzer keeps its own report channel.
TMPDIR="$scratch/tmp" "$build/fuzz/du_seed_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -max_len=8192 -rss_limit_mb=2048 \
    -dict=fuzz/du_seed.dict -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$build/" "$scratch/corpus" fuzz/corpus/du_seed
