#!/usr/bin/env bash
# Installs the Debian packages that configuring and building the tree needs, and any
# further packages named as arguments, when they are missing (apt-get, through sudo
# unless run as root). Quiet when everything is there.
set -euo pipefail

packages=(cmake ninja-build g++ ccache python3 libpoco-dev librapidxml-dev libboost-dev libsqlite3-dev
          libgtest-dev libgmock-dev libbenchmark-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
