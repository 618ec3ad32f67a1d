#!/usr/bin/env bash
# Tests the compile check's precompiled GoogleTest header on a scratch tree: it must hide
# nothing that parsing each source alone shows. A test's header without a source of its own
# that leans on what GoogleTest's header brings is parsed on its own and refused, and so is
# a source whose own header, included before GoogleTest's, leans on it; a test source whose
# earlier headers are parsed alone elsewhere is parsed with the header precompiled before it.
set -euo pipefail
python=$1
checkout=$2
check=$checkout/scripts/check_compile_alone.py
compiler=$(command -v c++)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The check runs the compiler itself: nothing goes to the user's compiler cache.
export CCACHE_DISABLE=1
mkdir -p "$scratch/src" "$scratch/tests/support" "$scratch/build/compile-check"

# Includes what it uses, with a source of its own that includes it first.
cat > "$scratch/src/Sound.h" <<'CPP'
#pragma once
#include <string>
inline std::string Sound()
{
    return "sound";
}
CPP
printf '#include "src/Sound.h"\n' > "$scratch/src/Sound.cpp"
# A test's header without a source: leans on <string>, which only GoogleTest's header brings.
cat > "$scratch/tests/Lean.h" <<'CPP'
#pragma once
inline std::string Lean()
{
    return "lean";
}
CPP
# A test support source whose own header leans on GoogleTest's header the same way.
cat > "$scratch/tests/support/Helper.h" <<'CPP'
#pragma once
inline std::string Helper()
{
    return "helper";
}
CPP
printf '#include "tests/support/Helper.h"\n\n#include <gtest/gtest.h>\n' > "$scratch/tests/support/Helper.cpp"
for name in Sound Lean; do
  header=src/Sound.h
  [ "$name" = Sound ] || header=tests/Lean.h
  cat > "$scratch/tests/${name}Test.cpp" <<CPP
// The header under test first.
#include "$header"

#include <gtest/gtest.h>

TEST($name, Answers)
{
    EXPECT_FALSE($name().empty());
}
CPP
done

# write_commands <tree> <sources...>: the tree's compile commands, as the compile-check
# preset writes them.
write_commands() {
  local tree=$1 source first=1
  shift
  {
    echo "["
    for source in "$@"; do
      [ $first = 1 ] || echo ","
      first=0
      printf '{"directory": "%s", "file": "%s", "command": "%s -I%s -std=c++17 -Wall -Werror -DGTEST_HAS_PTHREAD=1 -o x.o -c %s"}' \
        "$tree/build/compile-check" "$tree/$source" "$compiler" "$tree" "$tree/$source"
    done
    echo "]"
  } >"$tree/build/compile-check/compile_commands.json"
}
write_commands "$scratch" src/Sound.cpp tests/support/Helper.cpp tests/SoundTest.cpp tests/LeanTest.cpp

if output=$("$python" "$check" --root "$scratch" 2); then
  echo "the check let a header that leans on GoogleTest's through: $output"
  exit 1
fi
expect() {
  grep -qF -- "$1" <<<"$output" || {
    echo "expected \"$1\" in: $output"
    exit 1
  }
}
expect "-- tests/Lean.h does not compile on its own:"
expect "-- tests/support/Helper.cpp does not compile on its own:"
expect "check_compile_alone: 3 of 4 sources and 0 of 1 headers compile on their own (2 with GoogleTest's header precompiled before them)"
if grep -q -- "-- tests/LeanTest.cpp\|-- tests/SoundTest.cpp\|-- src/Sound.cpp" <<<"$output"; then
  echo "the check refused a source that compiles on its own: $output"
  exit 1
fi

# A parse that a run passed through the compiler cache passes again without running while
# every file it read is unchanged, and runs again, and fails, once one of them changes.
# The compiler's cache (its temporary files too) and the check's own live in the scratch folder.
if ! command -v ccache >/dev/null; then
  echo "ccache is not installed: the check's memory of passed parses is not tested"
  exit 0
fi
unset CCACHE_DISABLE
export CCACHE_DIR=$scratch/ccache CCACHE_TEMPDIR=$scratch/ccache-tmp XDG_CACHE_HOME=$scratch/cache
cached=$scratch/cached
mkdir -p "$cached/src" "$cached/build/compile-check"
cp "$scratch/src/Sound.h" "$scratch/src/Sound.cpp" "$cached/src/"
printf '#include "src/Sound.h"\n\nint Uses()\n{\n    return static_cast<int>(Sound().size());\n}\n' >"$cached/src/Uses.cpp"
write_commands "$cached" src/Sound.cpp src/Uses.cpp
# A file changed in the second before a parse may differ from what the parse read: such a
# parse is not kept. These were written a minute ago.
touch -d '-1 minute' "$cached"/src/*
output=$("$python" "$check" --root "$cached" 2)
expect "check_compile_alone: 2 of 2 sources compile on their own"
if grep -q "unchanged since" <<<"$output"; then
  echo "a first run found parses passed: $output"
  exit 1
fi
output=$("$python" "$check" --root "$cached" 2)
expect "check_compile_alone: 2 of 2 sources compile on their own (2 unchanged since a run on this machine passed them)"
# The header both read loses the include it needs.
sed -i 's/#include <string>//' "$cached/src/Sound.h"
if output=$("$python" "$check" --root "$cached" 2); then
  echo "the check passed a source whose header changed since it passed it: $output"
  exit 1
fi
expect "-- src/Sound.cpp does not compile on its own:"
expect "-- src/Uses.cpp does not compile on its own:"
expect "check_compile_alone: 0 of 2 sources compile on their own"
