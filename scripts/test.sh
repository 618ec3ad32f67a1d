#!/usr/bin/env bash
# Installs what the build needs (Debian packages), checks the formatting of every tracked
# C++ file, builds the engine and its tests, and runs the whole suite twice: a plain
# debug build, then under ASan+UBSan; then runs each seed-reader fuzz target briefly
# (VELMORA_FUZZ_SECONDS per target, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ ccache libpoco-dev librapidxml-dev libboost-dev libsqlite3-dev
          libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format python3)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

# Every tracked C++ file must be as clang-format writes it.
bash scripts/check_format.sh

jobs=$(nproc)
# No test may restart the machine, whatever it asks for.
export VELMORA_RESTART_COMMAND=/bin/true

run_suite() {
  local preset=$1
  cmake --preset "$preset" -DVELMORA_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --output-on-failure
}

run_suite debug
for bench in build/debug/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $bench (smoke run)"
  "$bench" --benchmark_min_time=0.01 >/dev/null
done
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite asan-ubsan

bash scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-30}"
