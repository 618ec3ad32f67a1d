#!/usr/bin/env bash
# Tests the file-call check itself: the real tree passes; a scratch copy of it with a
# direct rename, or a stale line in the allow-list, fails, naming the file and line;
# the allow-list lets a listed call through; methods, comments, strings and the remove
# algorithm are not file calls.
set -euo pipefail
python=$1
checkout=$2
check=$checkout/scripts/check_file_calls.py

"$python" "$check" --root "$checkout"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/setup" "$scratch/scripts"
cp "$checkout/setup/layers.txt" "$scratch/setup/"
cp -r "$checkout/setup/platform" "$checkout/setup/setuplib" "$scratch/setup/"
: > "$scratch/scripts/file_calls_allowed.txt"
"$python" "$check" --root "$scratch"

expect_refused() {
  local expected=$1
  if output=$("$python" "$check" --root "$scratch"); then
    echo "the check let this through: $expected"
    exit 1
  fi
  grep -qF "$expected" <<<"$output" || {
    echo "unexpected report: $output"
    exit 1
  }
}

cat > "$scratch/setup/setuplib/Moves.cpp" <<'CPP'
#include <cstdio>
// rename(a, b) in a comment is no call
void Move(const char* a, const char* b)
{
    const char* text = "rename(a, b)";
    (void)text;
    std::rename(a, b);
}
CPP
expect_refused "setup/setuplib/Moves.cpp:7: rename() is a file step outside the file seam"

echo "setup/setuplib/Moves.cpp rename the test's own reason" > "$scratch/scripts/file_calls_allowed.txt"
"$python" "$check" --root "$scratch"

rm "$scratch/setup/setuplib/Moves.cpp"
expect_refused "scripts/file_calls_allowed.txt:1: setup/setuplib/Moves.cpp calls rename() no longer"
: > "$scratch/scripts/file_calls_allowed.txt"

cat > "$scratch/setup/setuplib/NoSteps.cpp" <<'CPP'
#include <algorithm>
#include <fstream>
#include <vector>
void Fine(std::vector<int>& values, std::ofstream& out, const char* text)
{
    values.erase(std::remove(values.begin(), values.end(), 0), values.end());
    out.write(text, 1);
    out.open(text);
}
CPP
"$python" "$check" --root "$scratch"

printf 'void Sync(int fd)\n{\n    ::fsync(fd);\n}\n' > "$scratch/setup/setuplib/Sync.cpp"
expect_refused "setup/setuplib/Sync.cpp:3: fsync() is a file step"
echo "file call check refuses direct file steps outside the platform layer"
