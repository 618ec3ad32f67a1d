#!/usr/bin/env bash
# Fails when a tracked C++ source or header is not as clang-format 14 (the root
# .clang-format) would write it, naming each such file. Every tracked file is checked (one
# unchanged since a run on this machine passed it, by that run: below), so the check needs
# no upstream branch and works on a fresh clone.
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

# A file this formatter passed under these styles passes again while its content stays:
# each file's name and content hash, as the last passing run saw them, are kept in the
# user's cache, under the formatter's version and the content of every tracked style file,
# and only the files not among them are formatted (every file on a fresh machine). The
# cache is used only where it is a folder of this user that no one else may write.
cache=""
if cache_dir=$(bash scripts/private_cache_dir.sh format-check); then
  cache=$cache_dir/$({ "$formatter" --version && git ls-files -z -- .clang-format '*/.clang-format' |
    xargs -0 -r tail -n +1 --; } | sha256sum | cut -c1-32)
fi
hashes=()
declare -A passed=()
# (Names are handed to git one a line: a name with a line feed in it turns the cache off.)
if [ -n "$cache" ] && [[ "${files[*]}" != *$'\n'* ]]; then
  mapfile -t hashes < <(printf '%s\n' "${files[@]}" | git hash-object --no-filters --stdin-paths)
  if [ -f "$cache" ] && [ ! -L "$cache" ]; then
    while IFS= read -r entry; do
      passed[$entry]=1
    done <"$cache"
  fi
fi
unchecked=()
for i in "${!files[@]}"; do
  if [ ${#hashes[@]} -ne ${#files[@]} ] || [ -z "${passed["${hashes[$i]} ${files[$i]}"]:-}" ]; then
    unchecked+=("${files[$i]}")
  fi
done

# In batches, as many at once as the build's jobs.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if [ ${#unchecked[@]} -eq 0 ] || report=$(printf '%s\0' "${unchecked[@]}" |
  xargs -0 -n 40 -P "$jobs" "$formatter" --dry-run -Werror 2>&1); then
  if [ ${#hashes[@]} -eq ${#files[@]} ]; then
    if ! {
      for i in "${!files[@]}"; do
        printf '%s %s\n' "${hashes[$i]}" "${files[$i]}"
      done >"$cache.$$" && mv -f "$cache.$$" "$cache"
    } 2>/dev/null; then
      rm -f "$cache.$$"
    fi
  fi
  echo "check_format: ${#files[@]} files formatted (${#unchecked[@]} checked now, the rest unchanged since a run that passed them)"
  exit 0
fi
echo "check_format: not formatted with .clang-format:" >&2
grep -o '^[^: ]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
echo "mend with: git clang-format, or clang-format -i FILE" >&2
exit 1
