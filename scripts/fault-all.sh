#!/usr/bin/env bash
# Runs every fault point of every scenario of the crash-point suite (tests/crash): each
# durable file step of the scenario's uninterrupted run fails once with an I/O error
# (ENOSPC where the step writes or makes an entry, EIO elsewhere) and the run goes on,
# then the next run, a third one and the checks. CI runs a stride of these points; this
# runs them all and prints how many there were.
#
#   bash scripts/fault-all.sh                     every scenario
#   bash scripts/fault-all.sh SampleRepair        one scenario
#
# As scripts/crash-all.sh (VELMORA_CRASH_JOBS, VELMORA_CRASH_PRESET,
# VELMORA_CRASH_ENGINE_BUILD); the tables go to build/<preset>/fault-all/. A point the
# suite lists as waiting for the recovery of an orphaned root reads "waits" and does not
# fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export VELMORA_CRASH_TESTS=FaultPoint.FileSteps
export VELMORA_CRASH_OUT=fault-all
export VELMORA_CRASH_SCENARIOS="SampleInstall SampleAddFeature SampleUninstall SampleFailedInstall SampleRepair SampleMediaMaintenance SampleEngineUpdate GeneratedInstall"
exec bash scripts/crash-all.sh "$@"
