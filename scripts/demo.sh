#!/usr/bin/env bash
# Installs what is missing, builds, and parses the bundled sample trace into demo-output/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
out="$root/demo-output"
mkdir -p "$out"
cd "$root/examples"
for t in 0 1; do
  "${KORVU_BUILD_DIR:-$root/build}/tools/korvutrace/korvutrace" parse -w "$out/type$t" -t "$t" sample.trc
done
