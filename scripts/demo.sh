#!/usr/bin/env bash
# Installs what is missing, builds the tool (nothing else), and parses the bundled sample trace into
# demo-output/: the detailed document, the aggregated one, the document of the statement marked
# demo-42, and the report as text and as a page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
KORVU_TARGETS=korvutrace "$root/scripts/build.sh"
tool="${KORVU_BUILD_DIR:-$root/build}/tools/korvutrace/korvutrace"
out="$root/demo-output"
mkdir -p "$out/detailed" "$out/aggregated" "$out/statement"
echo "Documents written:"
"$tool" parse -w "$out/detailed" -t 0 "$root/examples/sample.trc"
"$tool" parse -w "$out/aggregated" -t 1 -a "$root/examples/sample.trc"
"$tool" statement -i demo-42 -v 9.2.0.4.0 -w "$out/statement" "$root/examples/sample.trc"
mkdir -p "$out/report"
"$tool" report -o "$out/report/sample.txt" "$root/examples/sample.trc"
"$tool" report -o "$out/report/sample.html" "$root/examples/sample.trc"
echo "$out/report/sample.txt"
echo "$out/report/sample.html"
