#!/usr/bin/env bash
# Whole-process timing on one generated release-9 trace: wc -l, then korvutrace parse with the
# detailed document (-t 0), both documents (-t 2) and both with aggregation (-t 2 -a), then the
# aggregated document alone (-t 1 -a) beside korvutrace report as text and as a page, each as a
# ratio to the wc -l time, and peak memory (GNU time) as a ratio to the file size.
#
# usage: bench/run_whole.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a build with -DKORVU_BUILD_BENCH=ON (default: build-bench beside this script's repo)
#   SIZE_MB    size of the generated trace (default 500)
# KORVUTRACE=path overrides the CLI tool (default BUILD_DIR/tools/korvutrace/korvutrace; when that
# is not built, bench's korvu_parse_driver, which runs the same parser steps, stands in).
# REPEAT=n runs each command n times (default 3) and reports the median time and the largest peak.
# KEEP=1 keeps the scratch directory.
# DIALECT=19c generates the trace in the 19c dialect (korvu_trace_gen -m) instead of release 9.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)  # absolute: the runs start in the scratch directory
size_mb=${2:-500}
gen=$build/bench/korvu_trace_gen
tool=${KORVUTRACE:-$build/tools/korvutrace/korvutrace}

if [[ -z ${KORVUTRACE:-} && ! -x $tool ]]; then
    tool=$build/bench/korvu_parse_driver
    tool_args=()
    echo "note: korvutrace not built; timing $tool instead" >&2
else
    tool_args=(parse)
fi
for exe in "$gen" "$tool"; do
    if [[ ! -x $exe ]]; then
        echo "missing $exe (build with -DKORVU_BUILD_BENCH=ON)" >&2
        exit 1
    fi
done

# No dot in the directory: the document name is derived from the first '.' of the trace name.
work=$(mktemp -d "${TMPDIR:-/tmp}/korvu_whole_XXXXXX")
if [[ ${KEEP:-0} != 1 ]]; then trap 'rm -rf "$work"' EXIT; fi
trace=$work/bench_ora_24680.trc

repeat=${REPEAT:-3}
gen_args=()
case ${DIALECT:-9i} in
    9i) ;;
    19c) gen_args=(-m) ;;
    *) echo "DIALECT is 9i or 19c" >&2; exit 2 ;;
esac
"$gen" "${gen_args[@]}" -b $((size_mb * 1024 * 1024)) "$trace"
bytes=$(stat -c %s "$trace")
lines=$(wc -l < "$trace")   # also brings the file into the page cache
echo "trace (${DIALECT:-9i}): $bytes bytes, $lines lines; $(nproc) cores; $(uname -m); median of $repeat runs; load $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs a command under GNU time, REPEAT times; prints "median_ms max_rss_kb".
measure() {
    local log=$work/time.log
    local start end rss max_rss=0 times=()
    for ((i = 0; i < repeat; i++)); do
        start=$(date +%s%N)
        /usr/bin/time -v -o "$log" "$@" > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; return 1; }
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000000 )))
        rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
        if (( rss > max_rss )); then max_rss=$rss; fi
    done
    echo "$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}') $max_rss"
}

read -r wc_ms wc_rss < <(measure wc -l "$trace")
[[ $wc_ms -gt 0 ]] || wc_ms=1
printf '%-26s %8s %10s %12s %10s\n' "run" "ms" "x wc -l" "peak RSS MB" "x file"
report() {
    local label=$1 ms=$2 rss=$3
    awk -v l="$label" -v ms="$ms" -v wc="$wc_ms" -v rss="$rss" -v b="$bytes" \
        'BEGIN { printf "%-26s %8d %10.1f %12.1f %10.2f\n", l, ms, ms / wc, rss / 1024, rss * 1024 / b }'
}
report "wc -l" "$wc_ms" "$wc_rss"
for args in "-t 0" "-t 2" "-t 2 -a"; do
    # shellcheck disable=SC2086
    # The trace by its bare name from the scratch directory, as the service is given names.
    read -r ms rss < <(cd "$work" && measure "$tool" "${tool_args[@]}" -w . $args bench_ora_24680.trc)
    report "korvutrace parse $args" "$ms" "$rss"
    rm -f "$work"/*.xml
done
# The report reads the trace as the aggregated document does and must not cost more than it.
if [[ ${tool_args[0]:-} == parse ]]; then
    for args in "parse -w . -t 1 -a" "report -o report.txt" "report -o report.html" "report --top 50 -o report.html"; do
        # shellcheck disable=SC2086
        read -r ms rss < <(cd "$work" && measure "$tool" $args bench_ora_24680.trc)
        report "korvutrace $args" "$ms" "$rss"
        rm -f "$work"/*.xml "$work"/report.*
    done
fi
