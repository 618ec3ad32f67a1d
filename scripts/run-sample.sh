#!/usr/bin/env bash
# Runs the sample: a real installation of the sample product (samples/media/) by the real
# engine into a new temporary folder, silently unless told otherwise.
#
#   bash scripts/run-sample.sh                       a silent install
#   bash scripts/run-sample.sh -- InstallDocs=true   these engine arguments instead of -q:
#                                                    dialogs on this terminal
#   bash scripts/run-sample.sh -- -q InstallExtras=true
#
# Builds the release preset's engine, plug-ins and sample media when needed (installing
# the Debian packages the build needs first; CMAKE_BUILD_PARALLEL_LEVEL jobs, else one per
# processor), makes a folder with mktemp (under TMPDIR), and runs the media's launcher
# with "-l <folder>/logs InstallDir=<folder>/root/" and either -q or the arguments after
# "--". The engine's registry store
# (VELMORA_REGISTRY_DIR) and temporary files (TMPDIR) are in that folder too, and a
# restart it asks for runs "true" (VELMORA_RESTART_COMMAND). Prints the install folder
# when the run ended with 0 and left it there, the run's log, and the engine's exit code,
# and exits with that code.
#
# VELMORA_SAMPLE_MEDIA names assembled media to run instead of building (the tests run
# their own build's).
set -euo pipefail
cd "$(dirname "$0")/.."

engine_arguments=(-q)
if [ $# -gt 0 ]; then
  if [ "$1" != "--" ]; then
    echo "usage: bash scripts/run-sample.sh [-- engine arguments...]" >&2
    exit 2
  fi
  shift
  engine_arguments=("$@")
fi

media=${VELMORA_SAMPLE_MEDIA:-}
if [ -z "$media" ]; then
  bash scripts/ensure-packages.sh
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  [ -f build/release/CMakeCache.txt ] || cmake --preset release
  cmake --build --preset release --target sample_media -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
  media=build/release/sample_media
fi
media=$(cd "$media" && pwd -P)

folder=$(mktemp -d "${TMPDIR:-/tmp}/velmora-sample.XXXXXX")
root="$folder/root/"
export VELMORA_REGISTRY_DIR="$folder/registry"
export VELMORA_RESTART_COMMAND=true
export TMPDIR="$folder"

status=0
"$media/setup" -l "$folder/logs" "InstallDir=$root" "${engine_arguments[@]}" || status=$?

# The log goes into the install folder once the installation knows it, and back into
# the temporary folder when a first installation fails: the newest one is this run's.
log=$(find "$folder" -name velmora.log -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
echo
if [ "$status" -eq 0 ] && [ -d "$root" ]; then
  echo "Installed into: $root"
fi
echo "Log: ${log:-(none)}"
echo "Exit code: $status"
exit "$status"
