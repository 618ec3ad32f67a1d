#!/usr/bin/env bash
# Runs every crash point of every scenario of the crash-point suite (tests/crash): the
# engine killed at every manifest record ("N" and "N:before") and at every durable file
# step of its uninterrupted run, each followed by the next run and the checks. CI runs
# every record point of the generated product's installation and a stride of the other
# points; this runs them all and prints how many there were.
#
#   bash scripts/crash-all.sh                     every scenario, both kinds
#   bash scripts/crash-all.sh SampleUninstall     one scenario
#
# VELMORA_CRASH_JOBS processes run at once (default: half the cores), each a shard of one
# scenario's points of one kind; VELMORA_CRASH_PRESET names the build (default debug), and
# VELMORA_CRASH_ENGINE_BUILD another build whose engine the points run (as the test
# command's build/crash-engine). Both are built first (the suite in the preset's build, the
# engine, its plug-ins and the sample media in the engine build, configured from its
# preset when it is build/<preset> and not configured yet); the script ends with the
# build's exit code when a build fails. Each shard's table (N, outcome, time, operation) goes to
# build/<preset>/crash-all/<scenario>.<suite>.<kind>.<shard>.txt; a summary is printed at
# the end. The exit code is 1 when a point failed, a shard did not end 0, or the shards did
# not run every point the scenario listed. scripts/fault-all.sh and scripts/power-all.sh run
# the fault and power-cut points through this script (VELMORA_CRASH_TESTS,
# VELMORA_CRASH_SCENARIOS, VELMORA_CRASH_OUT).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${VELMORA_CRASH_PRESET:-debug}
cores=$(nproc)
jobs=${VELMORA_CRASH_JOBS:-$(( cores > 1 ? cores / 2 : 1 ))}
scenarios=("$@")
every_scenario=0
if [ ${#scenarios[@]} -eq 0 ]; then
  every_scenario=1
  read -r -a scenarios <<<"${VELMORA_CRASH_SCENARIOS:-SampleInstall SampleAddFeature SampleUninstall SampleUninstallBesideCompanion SampleFailedInstall SampleRepair SampleMediaMaintenance SampleEngineUpdate GeneratedInstall SampleInstallResume SampleInstallRerun SampleUninstallResume SampleUninstallRerun SampleEngineUpdateResume SampleEngineUpdateRerun}"
fi
# The suite's tests to run, "<suite>.<kind>" each.
read -r -a tests <<<"${VELMORA_CRASH_TESTS:-CrashPoint.Records CrashPoint.FileSteps}"

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export VELMORA_RESTART_COMMAND=/bin/true
[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset"
# The suite and, through its dependencies, this build's engine, plug-ins and sample media.
cmake --build --preset "$preset" -j "$jobs" --target crash_point_tests
# The engine build the points run, when it is another.
engine_build=${VELMORA_CRASH_ENGINE_BUILD:-}
if [ -n "$engine_build" ]; then
  if [ ! -f "$engine_build/CMakeCache.txt" ]; then
    engine_preset=$(basename "$engine_build")
    if [ "$(cd "$(dirname "$engine_build")" 2>/dev/null && pwd)" != "$PWD/build" ]; then
      echo "VELMORA_CRASH_ENGINE_BUILD=$engine_build is not configured, and is no build/<preset> to configure" >&2
      exit 2
    fi
    cmake --preset "$engine_preset"
  fi
  cmake --build "$engine_build" -j "$jobs" --target Velmora sample_media VelmoraTestActions actioncheck
fi
binary="$PWD/build/$preset/tests/crash/crash_point_tests"
out="$PWD/build/$preset/${VELMORA_CRASH_OUT:-crash-all}"
rm -rf "$out"
mkdir -p "$out"

# One shard: its table, and its exit code beside it.
run_shard() {
  local scenario=$1 test=$2 shard=$3 shards=$4
  local table="$out/$scenario.$test.$shard.txt"
  local status=0
  VELMORA_CRASH_SCENARIO=$scenario VELMORA_CRASH_SHARD=$shard/$shards VELMORA_CRASH_STRIDE=1 \
    VELMORA_CRASH_WATCHDOG=86400 "$binary" --gtest_filter="$test" >"$table" 2>&1 || status=$?
  echo "$status" >"$table.status"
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

# A point's row: "N | outcome | time | operation" ("12", "12:before", "12:28", "12+:28",
# "r12:5", "end").
row='^(r?[0-9]+[+]?(:[a-z0-9]+)?|end) +\|'
echo
echo "== points per scenario and kind (outcome: count)"
failed=0
total=0
for scenario in "${scenarios[@]}"; do
  for test in "${tests[@]}"; do
    listed=""
    rows=0
    problems=""
    for shard in $(seq 1 "$jobs"); do
      table="$out/$scenario.$test.$shard.txt"
      status=$(cat "$table.status" 2>/dev/null || echo "none")
      [ "$status" = 0 ] || problems+=" shard $shard ended with exit $status;"
      # "points listed: P; this shard: Q", printed before the shard's rows.
      line=$(grep -m1 '^points listed: ' "$table" || true)
      if [ -z "$line" ]; then
        problems+=" shard $shard listed no points;"
        continue
      fi
      shard_listed=$(sed -E 's/^points listed: ([0-9]+); .*/\1/' <<<"$line")
      shard_points=$(sed -E 's/.*this shard: ([0-9]+)$/\1/' <<<"$line")
      [ -z "$listed" ] || [ "$listed" = "$shard_listed" ] ||
        problems+=" shard $shard listed $shard_listed points, another $listed;"
      listed=$shard_listed
      shard_rows=$(grep -cE "$row" "$table" || true)
      [ "$shard_rows" = "$shard_points" ] ||
        problems+=" shard $shard ran $shard_rows of its $shard_points points;"
      rows=$((rows + shard_rows))
      if grep -q '^\[  FAILED  \]' "$table"; then
        problems+=" shard $shard has failed points;"
      fi
    done
    [ -z "$listed" ] || [ "$rows" = "$listed" ] || problems+=" $rows of $listed points ran;"
    outcomes=$(grep -hE "$row" "$out/$scenario.$test".*.txt | awk -F'|' '{gsub(/ /, "", $2); print $2}' |
      sort | uniq -c | awk '{printf "%s %s; ", $2, $1}' || true)
    seconds=$(grep -hE "$row" "$out/$scenario.$test".*.txt |
      awk -F'|' '{gsub(/[ s]/, "", $3); t += $3} END {printf "%.1f", NR ? t / NR : 0}' || true)
    echo "$scenario $test: $rows points, ${seconds}s per point; $outcomes"
    # A power-cut point's outcome is "<first rebuild>/<second>", "same" where the second,
    # the metadata ahead of the data, left the disk as the first did.
    if [ "$test" = PowerCut.Flushes ]; then
      grep -hE "$row" "$out/$scenario.$test".*.txt | awk -F'|' '{gsub(/ /, "", $2); split($2, r, "/");
        n++; if (r[2] == "same") same++} END {printf "  rebuilds: first %d points, second %d (%d the same as the first)\n",
        n, n - same, same}'
    fi
    total=$((total + rows))
    if [ -n "$problems" ]; then
      echo "  FAILED:$problems"
      failed=1
    fi
  done
done
# An entry of the suite's WaitingPoints that some points of a test match and none waits
# for any more, over every scenario (a run of them all): "waiting entry E: P points, W
# wait" from each shard.
for test in "${tests[@]}"; do
  [ "$every_scenario" = 1 ] || break
  stale=$(cat "$out"/*."$test".*.txt 2>/dev/null | awk '/^waiting entry [0-9]+: / {
      gsub(/:/, "", $3); points[$3] += $4; waits[$3] += $6 }
      END { for (e in points) if (waits[e] == 0) printf " %s", e }')
  if [ -n "$stale" ]; then
    echo "$test: the entries$stale of WaitingPoints wait for nothing any more: take them off the list"
    failed=1
  fi
done
echo "$total points in $(( (SECONDS - started) / 60 )) minutes; tables in $out"
exit $failed
