#!/usr/bin/env bash
# Tests the layer check itself: the real tree passes; a scratch copy of it with an upward
# include (by layer name, or by a path relative to the including file), or with an include
# of another layer's private ("detail") header, fails, naming the file and line.
set -euo pipefail
python=$1
checkout=$2
check=$checkout/scripts/check_layers.py

"$python" "$check" --root "$checkout"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/setup"
cp "$checkout/setup/layers.txt" "$scratch/setup/"
cp -r "$checkout/setup/platform" "$checkout/setup/model" "$checkout/setup/properties" "$scratch/setup/"
"$python" "$check" --root "$scratch"

expect_refused() {
  local folder=$1 header=$2 include=$3 layer=$4
  printf '#pragma once\n#include "%s"\n' "$include" > "$scratch/setup/$folder/$header"
  if output=$("$python" "$check" --root "$scratch"); then
    echo "the check let \"$include\" in setup/$folder/$header through"
    exit 1
  fi
  grep -q "setup/$folder/$header:2: layer $layer includes \"$include\"" <<<"$output" || {
    echo "unexpected report: $output"
    exit 1
  }
  rm "$scratch/setup/$folder/$header"
}
expect_refused platform Upward.h "properties/Property.h" platform
expect_refused platform Relative.h "../properties/Property.h" platform
expect_refused platform Nowhere.h "tests/support/TempFolder.h" platform
expect_refused properties Private.h "model/detail/DUSeedReader.h" properties
expect_refused properties PrivateRelative.h "../model/detail/DUSeedReader.h" properties
# The layer's own files may use its private headers.
printf '#pragma once\n#include "model/detail/DUSeedReader.h"\n' > "$scratch/setup/model/Own.h"
"$python" "$check" --root "$scratch"
echo "layer check refuses upward includes and other layers' private headers"
