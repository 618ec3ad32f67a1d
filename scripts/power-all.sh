#!/usr/bin/env bash
# Runs every power-cut point of every scenario of the crash-point suite (tests/crash): the
# machine loses power just before each flush (and each registry commit) of the scenario's
# uninterrupted run, and once that run has ended; the case folder is rebuilt as the disk
# holds it then, twice where the two differ (entries durable with their folder's flush;
# every entry ahead of the data), and the next run, a third one and the checks follow
# each. CI runs a stride of these points; this runs them all and prints how many there
# were, and how many each rebuild had.
#
#   bash scripts/power-all.sh                     every scenario
#   bash scripts/power-all.sh SampleUninstall     one scenario
#
# As scripts/crash-all.sh (VELMORA_CRASH_JOBS, VELMORA_CRASH_PRESET,
# VELMORA_CRASH_ENGINE_BUILD, both built first); the tables go to build/<preset>/power-all/.
# Not among the scenarios: the maintenance from the media, whose relaunching engine would
# outlive the child the cut kills, and the run that finishes a root's removal, which
# flushes nothing (what a cut loses of it, the next run does again: its crash points).
set -euo pipefail
cd "$(dirname "$0")/.."
export VELMORA_CRASH_TESTS=PowerCut.Flushes
export VELMORA_CRASH_OUT=power-all
export VELMORA_CRASH_SCENARIOS="SampleInstall SampleAddFeature SampleUninstall SampleUninstallBesideCompanion SampleFailedInstall SampleRepair SampleEngineUpdate GeneratedInstall SampleInstallResume SampleInstallRerun SampleUninstallResume SampleEngineUpdateResume SampleEngineUpdateRerun"
exec bash scripts/crash-all.sh "$@"
