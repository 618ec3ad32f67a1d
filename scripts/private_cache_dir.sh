#!/usr/bin/env bash
# private_cache_dir.sh <name>: prints the folder where the checks keep what a passing run
# saw, ${XDG_CACHE_HOME:-~/.cache}/velmora/<name>, made (0700) where it is missing, and
# fails, printing nothing, where it is not a folder of this user that no one else may write
# (a link, another user's or a group's folder): a check then runs without its cache.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ] || [[ "$1" == */* ]]; then
  echo "usage: private_cache_dir.sh <name>" >&2
  exit 2
fi
folder=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/velmora/$1
# shellcheck disable=SC2174 # only the cache's own folder needs to be private
mkdir -p -m 0700 "$folder" 2>/dev/null || exit 1
if [ -L "$folder" ] || [ "$(stat -c '%u' "$folder")" != "$(id -u)" ] ||
  [ $((0$(stat -c '%a' "$folder") & 022)) -ne 0 ]; then
  exit 1
fi
printf '%s\n' "$folder"
