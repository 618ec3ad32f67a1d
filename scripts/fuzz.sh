#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder (build/fuzz) and runs each
# for a while: scripts/fuzz.sh [seconds per target, default 60] [target].
# Targets: du_seed (DU seed and assembly list), product_seed (product seed, product
# sequences file and standalone dialog file), command_line (the command-line parser and
# the property banks it fills), response_file (the response-file reader, and the writer
# read back), setup_ini (the reader as "setup.ini" and what the driver asks of it),
# ui_text (the UI text file reader); without a target all run in turn.
#
# New inputs go to a scratch corpus that is deleted afterwards; the repository's small
# seed corpora (fuzz/corpus/<target>) are only read. A fault leaves its input in
# build/fuzz/ (crash-*, leak-*, timeout-*) and makes this script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=${2:-"du_seed product_seed command_line response_file setup_ini ui_text"}
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS="-O1" -DVELMORA_BUILD_FUZZERS=ON -DVELMORA_BUILD_TESTS=OFF \
      -DVELMORA_BUILD_BENCHMARKS=OFF >/dev/null
for target in $targets; do
    cmake --build "$build" --target "${target}_fuzzer"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for target in $targets; do
    mkdir -p "$scratch/$target/corpus" "$scratch/$target/tmp"
    # Every input that ends in the engine's assertion prints the fatal box on stderr;
    # close_fd_mask=2 silences that while libFuzzer keeps its own report channel.
    TMPDIR="$scratch/$target/tmp" "$build/fuzz/${target}_fuzzer" \
        -max_total_time="$seconds" -timeout=10 -max_len=8192 -rss_limit_mb=2048 \
        -dict="fuzz/$target.dict" -close_fd_mask=2 -print_final_stats=1 \
        -artifact_prefix="$build/" "$scratch/$target/corpus" "fuzz/corpus/$target"
done
