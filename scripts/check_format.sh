#!/usr/bin/env bash
# Fails when a tracked C++ source or header is not as clang-format 14 (the root
# .clang-format) would write it, naming each such file. Every tracked file is checked,
# so the check needs no upstream branch and works on a fresh clone.
# Mend with `git clang-format` (the lines you changed) or `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q "version 14\."; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check_format: clang-format 14 is needed (other versions lay code out differently)" >&2
  exit 1
fi

mapfile -d '' files < <(git ls-files -z -- '*.h' '*.cpp')
[ ${#files[@]} -gt 0 ] || exit 0
# In batches, as many at once as the build's jobs.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 40 -P "$jobs" "$formatter" --dry-run -Werror 2>&1); then
  echo "check_format: ${#files[@]} files formatted"
  exit 0
fi
echo "check_format: not formatted with .clang-format:" >&2
grep -o '^[^: ]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
echo "mend with: git clang-format, or clang-format -i FILE" >&2
exit 1
