#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need. Safe to run again.
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libboost-thread-dev
          zlib1g-dev liblzma-dev libbz2-dev python3 python3-pyftpdlib libxml2-utils time chromium
          gzip xz-utils bzip2 binutils dpkg-dev
          clang libclang-rt-14-dev libxml2-dev)  # the last three for the fuzz target
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 || {
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
}
