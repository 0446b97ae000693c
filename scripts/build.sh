#!/usr/bin/env bash
# Configures and builds into build/ (or $KORVU_BUILD_DIR). KORVU_SANITIZE=1 builds with ASan+UBSan,
# KORVU_WERROR=1 treats warnings (-Wshadow among them) as errors; KORVU_TARGETS (space-separated)
# builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVU_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DKORVU_SANITIZE="${KORVU_SANITIZE:-0}" \
  -DKORVU_WERROR="${KORVU_WERROR:-0}" "$@" >/dev/null
targets=()
for t in ${KORVU_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
