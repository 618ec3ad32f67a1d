#!/usr/bin/env bash
# Runs every crash point of every scenario of the crash-point suite (tests/crash): the
# engine killed at every manifest record ("N" and "N:before") and at every durable file
# step of its uninterrupted run, each followed by the next run and the checks. CI runs
# every record point of the generated product's installation and a stride of the other
# points; this runs them all (1339 points, about 10 minutes on 4 cores, debug build).
#
#   bash scripts/crash-all.sh                     every scenario, both kinds
#   bash scripts/crash-all.sh SampleUninstall     one scenario
#
# VELMORA_CRASH_JOBS processes run at once (default: half the cores), each a shard of one
# scenario's points of one kind; VELMORA_CRASH_PRESET names the build (default debug).
# Each shard's table (N, outcome, time, operation) goes to
# build/<preset>/crash-all/<scenario>.<suite>.<kind>.<shard>.txt; a summary is printed at the end
# and the exit code is 1 when any point failed. scripts/fault-all.sh runs the fault points
# through this script (VELMORA_CRASH_TESTS, VELMORA_CRASH_OUT).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${VELMORA_CRASH_PRESET:-debug}
cores=$(nproc)
jobs=${VELMORA_CRASH_JOBS:-$(( cores > 1 ? cores / 2 : 1 ))}
scenarios=("$@")
if [ ${#scenarios[@]} -eq 0 ]; then
  scenarios=(${VELMORA_CRASH_SCENARIOS:-SampleInstall SampleAddFeature SampleUninstall SampleFailedInstall GeneratedInstall})
fi
# The suite's tests to run, "<suite>.<kind>" each.
tests=(${VELMORA_CRASH_TESTS:-CrashPoint.Records CrashPoint.FileSteps})

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export VELMORA_RESTART_COMMAND=/bin/true
[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs" --target crash_point_tests
binary="$PWD/build/$preset/tests/crash/crash_point_tests"
out="$PWD/build/$preset/${VELMORA_CRASH_OUT:-crash-all}"
rm -rf "$out"
mkdir -p "$out"

run_shard() {
  local scenario=$1 test=$2 shard=$3 shards=$4
  local status=0
  VELMORA_CRASH_SCENARIO=$scenario VELMORA_CRASH_SHARD=$shard/$shards VELMORA_CRASH_STRIDE=1 \
    VELMORA_CRASH_WATCHDOG=86400 "$binary" --gtest_filter="$test" \
    >"$out/$scenario.$test.$shard.txt" 2>&1 || status=$?
  echo "$scenario $test $shard/$shards: exit $status"
}
export -f run_shard
export binary out

started=$SECONDS
for scenario in "${scenarios[@]}"; do
  for test in "${tests[@]}"; do
    for shard in $(seq 1 "$jobs"); do
      echo "$scenario $test $shard $jobs"
    done
  done
done | xargs -P "$jobs" -L 1 bash -c 'run_shard "$@"' _

echo
echo "== points per scenario and kind (outcome: count)"
failed=0
for scenario in "${scenarios[@]}"; do
  for test in "${tests[@]}"; do
    tables=("$out/$scenario.$test".*.txt)
    points=$(cat "${tables[@]}" | grep -cE '^[0-9]+(:[a-z0-9]+)? +\|' || true)
    outcomes=$(cat "${tables[@]}" | grep -E '^[0-9]+(:[a-z0-9]+)? +\|' | awk -F'|' '{gsub(/ /, "", $2); print $2}' |
      sort | uniq -c | awk '{printf "%s %s; ", $2, $1}')
    seconds=$(cat "${tables[@]}" | grep -E '^[0-9]+(:[a-z0-9]+)? +\|' | awk -F'|' '{gsub(/[ s]/, "", $3); t += $3} END {printf "%.1f", NR ? t / NR : 0}')
    echo "$scenario $test: $points points, ${seconds}s per point; $outcomes"
    if cat "${tables[@]}" | grep -q '^\[  FAILED  \]'; then
      failed=1
    fi
  done
done
echo "$(( (SECONDS - started) / 60 )) minutes; tables in $out"
exit $failed
