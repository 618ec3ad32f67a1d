#!/usr/bin/env bash
# Runs every power-cut point of every scenario of the crash-point suite (tests/crash): the
# machine loses power just before each flush (and each registry commit) of the scenario's
# uninterrupted run, and once that run has ended; the case folder is rebuilt as the disk
# holds it then, and the next run, a third one and the checks follow. CI runs a stride of
# these points; this runs them all and prints how many there were.
#
#   bash scripts/power-all.sh                     every scenario
#   bash scripts/power-all.sh SampleUninstall     one scenario
#
# As scripts/crash-all.sh (VELMORA_CRASH_JOBS, VELMORA_CRASH_PRESET,
# VELMORA_CRASH_ENGINE_BUILD); the tables go to build/<preset>/power-all/. The maintenance
# from the media is not among the scenarios: its relaunching engine would outlive the
# child the cut kills.
set -euo pipefail
cd "$(dirname "$0")/.."
export VELMORA_CRASH_TESTS=PowerCut.Flushes
export VELMORA_CRASH_OUT=power-all
export VELMORA_CRASH_SCENARIOS="SampleInstall SampleAddFeature SampleUninstall SampleFailedInstall SampleRepair SampleEngineUpdate GeneratedInstall"
exec bash scripts/crash-all.sh "$@"
