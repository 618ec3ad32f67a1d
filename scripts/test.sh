#!/usr/bin/env bash
# Installs what the build needs (Debian packages), checks the formatting of every tracked
# C++ file and that the engine makes no file-system call around its file seam, parses
# every source on its own with the default compiler and warnings as errors, builds
# the engine, its tests, its benchmarks and its fuzz targets once, under ASan+UBSan with
# warnings as errors (every public header that its own source does not include first parsed
# on its own on the way), builds the engine, its plug-ins and the sample media a second time
# as the release preset does (optimised, without assertions, warnings as errors) for the
# crash-point and end-to-end suites' runs, runs the whole suite and a short smoke run of
# every benchmark from the sanitizer build, then runs each fuzz target of that build briefly
# (VELMORA_FUZZ_SECONDS per target, default 2; scripts/fuzz.sh alone builds them optimised
# and fuzzes longer).
# Prints each stage's time at the end.
#
# Builds and tests run CMAKE_BUILD_PARALLEL_LEVEL jobs at once, by default one a core.
#
# The compiler cache is keyed relative to the checkout, so a clone in another folder
# (CI's) is served by what earlier builds left in the cache.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's packages, and the fuzzers' compiler and the formatter.
bash scripts/ensure-packages.sh clang libclang-rt-14-dev clang-format lld

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# A compile the cache has not seen is keyed by the headers its dependency list names
# (every build here writes one) instead of by preprocessing the source once more first.
export CCACHE_DEPEND=1
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# The fuzz build (scripts/fuzz.sh) reads it too.
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
# No test may restart the machine, whatever it asks for.
export VELMORA_RESTART_COMMAND=/bin/true
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1

stage_names=()
stage_seconds=()
started=$SECONDS

print_times() {
  echo
  echo "== stage times"
  local i
  for i in "${!stage_names[@]}"; do
    printf '  %-22s %4d:%02d\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60))
  done
  local total=$((SECONDS - started))
  printf '  %-22s %4d:%02d\n' "total" $((total / 60)) $((total % 60))
}
# The suites and benchmarks write many small files and SQLite databases, flushing each
# commit; on a memory-backed file system those flushes cost nothing, and no test checks
# what survives a power loss. So their temporary folders go under /dev/shm when it has
# room and TMPDIR is not set already; that folder is removed at the end.
scratch=""
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] &&
  [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((2 * 1024 * 1024)) ]; then
  scratch=$(mktemp -d /dev/shm/velmora-tests-XXXXXX)
  # Like /tmp: the tests that drop to an ordinary user make folders below it.
  chmod 1777 "$scratch"
fi
trap 'print_times; [ -z "$scratch" ] || rm -rf "$scratch"' EXIT

# stage <name> <command...>: runs the command and records how long it took, also when
# it fails (the failure still ends the script).
stage() {
  local name=$1
  shift
  echo "== $name"
  local start=$SECONDS
  local status=0
  "$@" || status=$?
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - start)))
  return $status
}

# A smoke run checks that each benchmark still runs; its fixtures are small, so its ratios
# only show that both sides ran (the figures come from the release preset). The
# benchmarks run side by side, as many at once as the jobs; then each one's result line,
# with its counters, is printed. Google Benchmark's report of the machine (on stderr) is
# kept only when the benchmark fails.
# shellcheck source=scripts/side_by_side.sh
. scripts/side_by_side.sh
smoke_run_bench() {
  local bench=$1
  local out=build/asan-ubsan/bench/smoke/$(basename "$bench")
  local status=0
  "$bench" --benchmark_min_time=0.01 --benchmark_counters_tabular=false >"$out.results" 2>"$out.stderr" ||
    status=$?
  echo "$status" >"$out.status"
}

smoke_run_benchmarks() {
  local bench out failed=0 benches=()
  export VELMORA_BENCH_SMOKE=1
  rm -rf build/asan-ubsan/bench/smoke
  mkdir -p build/asan-ubsan/bench/smoke
  # The longest first, so that it does not end the stage alone.
  local longest=build/asan-ubsan/bench/whole_install_bench
  [ ! -x "$longest" ] || benches+=("$longest")
  for bench in build/asan-ubsan/bench/*_bench; do
    if [ -x "$bench" ] && [ "$bench" != "$longest" ]; then
      benches+=("$bench")
    fi
  done
  side_by_side "$jobs" smoke_run_bench "${benches[@]}"
  for bench in "${benches[@]}"; do
    out=build/asan-ubsan/bench/smoke/$(basename "$bench")
    echo "-- $bench"
    if [ "$(cat "$out.status")" -ne 0 ]; then
      cat "$out.results" "$out.stderr"
      failed=1
    else
      grep -Ev '^-+$|^Benchmark +Time' "$out.results" || true
    fi
  done
  return $failed
}

build_crash_engine() {
  cmake --preset crash-engine >/dev/null
  cmake --build --preset crash-engine -j "$jobs"
}

# Every tracked C++ file must be as clang-format writes it.
stage "format check" bash scripts/check_format.sh
# No direct file-system call in the engine outside its platform layer.
stage "file call check" python3 scripts/check_file_calls.py
stage "configure" cmake --preset asan-ubsan -DVELMORA_WERROR=ON
# Every source compiles on its own, without a warning, as the debug preset builds it (the
# build below compiles most of them in unity batches, where a missing include can go
# unseen; the sources it compiles alone, or first in their batch, it checks itself, with
# clang and warnings as errors). A test source is parsed with GoogleTest's header
# precompiled before it where that can hide nothing (the script says when).
compile_check() {
  cmake --preset compile-check >/dev/null
  python3 scripts/check_compile_alone.py "$jobs" build/asan-ubsan
}
stage "compile check" compile_check
stage "build" cmake --build --preset asan-ubsan -j "$jobs"
# The crash-point and end-to-end suites' runs use an unsanitized build of the engine, its
# plug-ins and the media, built as the release preset builds (so a warning only the
# optimiser gives fails here): a run takes a fifth of a sanitized one's time
# (tests/crash/CrashPointTest.cpp and tests/e2e/CMakeLists.txt say what runs sanitized).
stage "crash engine build" build_crash_engine
[ -z "$scratch" ] || export TMPDIR=$scratch
stage "tests" env VELMORA_CRASH_ENGINE_BUILD="$PWD/build/crash-engine" \
  VELMORA_E2E_ENGINE_BUILD="$PWD/build/crash-engine" ctest --preset asan-ubsan -j "$jobs" --output-on-failure
stage "benchmark smoke runs" smoke_run_benchmarks
[ -z "$scratch" ] || unset TMPDIR
# The fuzz targets were built with the sanitizer build; each runs through its seed corpus
# and a few seconds of inputs made from it (only the targets' own sources are instrumented
# for coverage there: scripts/fuzz.sh alone builds every library instrumented).
stage "fuzz" env VELMORA_FUZZ_BUILD="$PWD/build/asan-ubsan" bash scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-2}"
