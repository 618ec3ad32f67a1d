#!/usr/bin/env bash
# Runs every fault point of every scenario of the crash-point suite (tests/crash): each
# durable file step of the scenario's uninterrupted run fails once with an I/O error
# (ENOSPC where the step writes or makes an entry, EIO elsewhere) and the run goes on
# (FaultPoint.FileSteps); each fails with every later step of its kind until the run ends
# (FaultPoint.Persistent); each read, status call and listing of the engine's own files
# fails once with EIO (FaultPoint.Reads). Then the next run, a third one and the checks.
# CI runs a few of these points; this runs them all and prints how many there were.
#
#   bash scripts/fault-all.sh                     every scenario
#   bash scripts/fault-all.sh SampleRepair        one scenario
#
# As scripts/crash-all.sh (VELMORA_CRASH_JOBS, VELMORA_CRASH_PRESET,
# VELMORA_CRASH_ENGINE_BUILD, both built first); the tables go to build/<preset>/fault-all/.
# A point the suite lists as waiting for a recovery not built yet (WaitingPoints) reads
# "waits" and does not fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export VELMORA_CRASH_TESTS="FaultPoint.FileSteps FaultPoint.Persistent FaultPoint.Reads"
export VELMORA_CRASH_OUT=fault-all
export VELMORA_CRASH_SCENARIOS="SampleInstall SampleAddFeature SampleUninstall SampleUninstallBesideCompanion SampleFailedInstall SampleRepair SampleMediaMaintenance SampleEngineUpdate GeneratedInstall SampleInstallResume SampleInstallRerun SampleUninstallResume SampleUninstallRerun SampleEngineUpdateResume SampleEngineUpdateRerun"
exec bash scripts/crash-all.sh "$@"
