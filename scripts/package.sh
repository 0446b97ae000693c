#!/usr/bin/env bash
# Builds the Debian package into build/ (or $KORVU_BUILD_DIR) and checks it without installing it:
# unpacked into a temporary directory, its tool must tell its version and parse the sample trace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVU_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
KORVU_TARGETS="korvutrace KorvutraceV4" "$root/scripts/build.sh"
(cd "$build" && cpack >/dev/null)
deb=$(ls -t "$build"/korvutrace_*.deb | head -1)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg -x "$deb" "$unpacked"
"$unpacked/usr/bin/korvutrace" --version
"$unpacked/usr/bin/korvutrace" parse -q -o - "$root/examples/sample.trc" | grep -q '<STATEMENTS'
echo "$deb"
