#!/usr/bin/env bash
# Tests the layer check itself: the real tree passes; a scratch copy of it with an upward
# include (by layer name, or by a path relative to the including file) fails, naming the
# file and line.
set -euo pipefail
python=$1
checkout=$2
check=$checkout/scripts/check_layers.py

"$python" "$check" --root "$checkout"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/setup"
cp "$checkout/setup/layers.txt" "$scratch/setup/"
cp -r "$checkout/setup/platform" "$checkout/setup/properties" "$scratch/setup/"
"$python" "$check" --root "$scratch"

expect_refused() {
  local header=$1 include=$2
  printf '#pragma once\n#include "%s"\n' "$include" > "$scratch/setup/platform/$header"
  if output=$("$python" "$check" --root "$scratch"); then
    echo "the check let \"$include\" in setup/platform/$header through"
    exit 1
  fi
  grep -q "setup/platform/$header:2: layer platform includes \"$include\"" <<<"$output" || {
    echo "unexpected report: $output"
    exit 1
  }
  rm "$scratch/setup/platform/$header"
}
expect_refused Upward.h "properties/Property.h"
expect_refused Relative.h "../properties/Property.h"
expect_refused Nowhere.h "tests/support/TempFolder.h"
echo "layer check refuses upward includes"
