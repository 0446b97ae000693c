#!/usr/bin/env bash
# Builds the fuzz target with clang into build-fuzz/ (or $KORVU_FUZZ_BUILD_DIR) and runs it for
# SECONDS (default 60) on the fixture and real traces as seed corpus. A finding stops the run
# with its input saved under the build directory's fuzz-artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVU_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
"$root/scripts/setup.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKORVU_FUZZ=ON -DKORVU_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target korvu_trace_fuzz
seeds=("$root/tests/trace/fixtures")
real="$root/../shared/traces/real"
if [ -d "$real" ]; then seeds+=("$real"); else echo "note: $real is absent; fixtures only" >&2; fi
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
"$build/tests/fuzz/korvu_trace_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" "$build/fuzz-corpus" "${seeds[@]}"
