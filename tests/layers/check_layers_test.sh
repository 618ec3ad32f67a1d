#!/usr/bin/env bash
# Tests the layer check itself: the real tree passes; a scratch copy of it with an upward
# include (by layer name, or by a path relative to the including file), or with an include
# of another layer's private ("detail") header, fails, naming the file and line; so does
# test support that reaches above its layer or stands outside the folder of a layer.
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
# Test support, held to the same table by the folder of its layer.
mkdir -p "$scratch/tests/support/platform" "$scratch/tests/support/model"
printf '#pragma once\n#include "platform/InstallLog.h"\n#include "support/platform/Other.h"\n' \
  > "$scratch/tests/support/platform/Helper.h"
printf '#pragma once\n#include "model/detail/DUSeedReader.h"\n#include "support/platform/Helper.h"\n' \
  > "$scratch/tests/support/model/Builder.h"
"$python" "$check" --root "$scratch"
expect_support_refused() {
  local file=$1 include=$2 report=$3
  printf '#pragma once\n#include "%s"\n' "$include" > "$scratch/tests/support/$file"
  if output=$("$python" "$check" --root "$scratch"); then
    echo "the check let \"$include\" in tests/support/$file through"
    exit 1
  fi
  grep -qF "$report" <<<"$output" || {
    echo "unexpected report: $output"
    exit 1
  }
  rm "$scratch/tests/support/$file"
}
expect_support_refused platform/Up.h "model/IDUIndex.h" \
  'tests/support/platform/Up.h:2: support of layer platform includes "model/IDUIndex.h" of the higher layer model'
expect_support_refused platform/UpSupport.h "support/model/Builder.h" \
  'support of layer platform includes "support/model/Builder.h" of the higher layer model'
expect_support_refused Loose.h "platform/InstallLog.h" \
  'tests/support/Loose.h: test support belongs in the folder of its layer'
echo "layer check refuses upward includes and other layers' private headers"
