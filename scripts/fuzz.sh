#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder (build/fuzz, a second,
# instrumented build of the engine's layers), or takes those VELMORA_FUZZ_BUILD built, and
# runs each for a while:
# scripts/fuzz.sh [seconds per target, default 60] [target].
# Targets: du_seed (DU seed and assembly list), product_seed (product seed, product
# sequences file and standalone dialog file), command_line (the command-line parser and
# the property banks it fills), response_file (the response-file reader, and the writer
# read back), setup_ini (the reader as "setup.ini" and what the driver asks of it),
# ui_text (the UI text file reader); without a target all run, side by side.
#
# The test command runs every target for a few seconds only, enough to show that each
# still builds and runs through its seed corpus; a longer run here is the fuzzing proper.
# Each target's whole libFuzzer output goes to <build>/fuzz/logs/<target>.log; only its
# summary lines are printed, and the whole report when a target fails.
#
# New inputs go to a scratch corpus that is deleted afterwards; the repository's small
# seed corpora (fuzz/corpus/<target>) are only read. A fault leaves its input in
# <build>/fuzz/ (crash-*, leak-*, timeout-*) and makes this script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=${2:-"du_seed product_seed command_line response_file setup_ini ui_text"}
# VELMORA_FUZZ_BUILD names a build that has built the targets already (the test command's
# sanitizer build, where only the targets' own sources are instrumented for coverage, the
# libraries being the suites' too): they run from there.
build=${VELMORA_FUZZ_BUILD:-build/fuzz}
logs=$build/fuzz/logs

# Optimised (-O1, the default) for fuzzing proper. The test command's few seconds a target
# only show that each builds and runs through its corpus: it runs the targets its
# sanitizer build made (unoptimised, line numbers kept), VELMORA_FUZZ_BUILD.
if [ -z "${VELMORA_FUZZ_BUILD:-}" ]; then
    flags=${VELMORA_FUZZ_CXXFLAGS:-"-O1 -g"}
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_DEBUG="" -DVELMORA_BUILD_FUZZERS=ON \
          -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF >/dev/null
    # One build of every target, so that the layers they share build in parallel.
    fuzzers=()
    for target in $targets; do
        fuzzers+=("${target}_fuzzer")
    done
    cmake --build "$build" --target "${fuzzers[@]}"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$logs"

# One target: its libFuzzer run, its whole output in its log and its exit status in
# <log>.status.
run_target() {
    local target=$1 log=$logs/$1.log
    mkdir -p "$scratch/$target/corpus" "$scratch/$target/tmp"
    # Every input that ends in the engine's assertion prints the fatal box on stderr;
    # close_fd_mask=2 silences that while libFuzzer keeps its own report channel.
    local status=0
    TMPDIR="$scratch/$target/tmp" "$build/fuzz/${target}_fuzzer" \
        -max_total_time="$seconds" -timeout=10 -max_len=8192 -rss_limit_mb=2048 \
        -dict="fuzz/$target.dict" -close_fd_mask=2 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz/" "$scratch/$target/corpus" "fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    echo "$status" >"$log.status"
}

# The targets run side by side, as many at once as the build's jobs (each is one
# process), then their summaries are printed in turn.
# shellcheck source=scripts/side_by_side.sh
. scripts/side_by_side.sh
# shellcheck disable=SC2086 # the targets are words
side_by_side "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" run_target $targets

failed=()
for target in $targets; do
    log=$logs/$target.log
    status=$(cat "$log.status")
    echo "-- $target (${seconds} s, log in $log)"
    if [ "$status" -eq 0 ]; then
        # The seed corpus read, the corpus after it, the corpus at the end and the runs.
        grep -E '^INFO: seed corpus:|^#[0-9]+[[:space:]]+(INITED|DONE)|^Done [0-9]+ runs' "$log" || true
    else
        # The whole report, less the progress lines and the recommended dictionary.
        sed -e '/^###### Recommended dictionary/,/^###### End of recommended dictionary/d' "$log" |
            grep -Ev '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)|^[[:space:]]+NEW_FUNC' || true
        echo "-- $target failed with $status (whole output in $log)"
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets that failed: ${failed[*]}"
    exit 1
fi
