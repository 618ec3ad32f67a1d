#!/usr/bin/env bash
# Tests the file-call check itself: the real tree passes; a scratch copy of it with a
# direct rename, or a stale line in the allow-list, fails, naming the file and line;
# the allow-list lets a listed call through; other methods, comments, strings and the
# remove algorithm are not file calls; Poco::File's own steps, the classes that write
# files and std::filesystem's steps are.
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
#include "Buffer.h"
#include <filesystem>
#include <vector>
void Fine(std::vector<int>& values, Buffer& out, const char* text)
{
    values.erase(std::remove(values.begin(), values.end(), 0), values.end());
    out.write(text, 1);
    out.open(text);
    PocoWrapper::File(text).createDirectories();
    (void)std::filesystem::exists(text);
    (void)std::filesystem::last_write_time(text);
    // std::rename(text, "b") here is text, not a step
    const char* said = "std::rename(text, \"b\"); remove(text)";
    (void)said;
}
CPP
"$python" "$check" --root "$scratch"

# Each line below makes a file step that bypasses the seam.
steps=(
  'Poco::File(text).createDirectories();|the class File'
  'PocoWrapper::File(text).renameTo("b");|renameTo()'
  'folder->remove(true);|remove()'
  'std::ofstream out(text);|the class ofstream'
  'std::filesystem::create_directories(text);|create_directories()'
  'fs::rename(text, "b");|rename()'
)
for step in "${steps[@]}"; do
  printf 'void Step(const char* text)\n{\n    %s\n}\n' "${step%%|*}" > "$scratch/setup/setuplib/Step.cpp"
  expect_refused "setup/setuplib/Step.cpp:3: ${step##*|} is a file step"
done
rm "$scratch/setup/setuplib/Step.cpp"

printf 'void Sync(int fd)\n{\n    ::fsync(fd);\n}\n' > "$scratch/setup/setuplib/Sync.cpp"
expect_refused "setup/setuplib/Sync.cpp:3: fsync() is a file step"
echo "file call check refuses direct file steps outside the platform layer"
