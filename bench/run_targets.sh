#!/usr/bin/env bash
# The whole-process figures in one run, alternating: for each dialect (release 9 and 19c) and each
# size, ROUNDS rounds of wc -l, cp of a file as large as the detailed document, korvutrace parse
# -t 0 and -t 2 -a, once on every core and once on two (taskset -c 0,1). Prints per command the
# medians of wall time, of user+sys CPU time and of ms per MB of trace, the ratios the speed
# targets name (parse -t 2 -a to wc -l, parse -t 0 to cp) and the largest peak RSS against the file.
#
# usage: bench/run_targets.sh [BUILD_DIR] [SIZE_MB]...
#   BUILD_DIR  a build with -DKORVU_BUILD_BENCH=ON (default: build-bench beside this script's repo)
#   SIZE_MB    trace sizes (default: 20 200 500)
# KORVUTRACE=path: the CLI tool to time (default BUILD_DIR/tools/korvutrace/korvutrace); with
#   DRIVER=1 the tool is a korvu_parse_driver (no "parse" command word, no .detail.xml).
# ROUNDS=n (default 5); DIALECTS="9i 19c" (default both); CPUS="all 0,1" (default both: taskset's
#   list, "all" for no taskset); KEEP_DOCS=1 keeps each document for the next run of its command
#   (which then replaces it) instead of removing it between runs; OUT=dir keeps the documents of
#   the last run of each parse there (for comparing bytes); TMPDIR picks the disk.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(20 200 500)
gen=$build/bench/korvu_trace_gen
tool=${KORVUTRACE:-$build/tools/korvutrace/korvutrace}
tool_args=(parse)
[[ ${DRIVER:-0} == 1 ]] && tool_args=()
rounds=${ROUNDS:-5}
for exe in "$gen" "$tool"; do
    [[ -x $exe ]] || { echo "missing $exe (build with -DKORVU_BUILD_BENCH=ON)" >&2; exit 1; }
done

# No dot in the directory: the document name is derived from the first '.' of the trace name.
work=$(mktemp -d "${TMPDIR:-/tmp}/korvu_targets_XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "$(nproc) cores, $(uname -m), $(free -g | awk '/Mem:/ {print $2}') GB; tool $tool; rounds $rounds;" \
     "load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%FT%TZ)"

# One timed run: appends "wall_ms cpu_ms rss_kb" to $work/$key.
run() {
    local key=$1 cpus=$2
    shift 2
    local pin=()
    [[ $cpus == all ]] || pin=(taskset -c "$cpus")
    local start end
    start=$(date +%s%N)
    "${pin[@]}" /usr/bin/time -f '%U %S %M' -o "$work/time.log" "$@" > "$work/out.txt" 2>&1 ||
        { cat "$work/out.txt" >&2; return 1; }
    end=$(date +%s%N)
    awk -v wall=$(((end - start) / 1000000)) '{printf "%d %d %d\n", wall, ($1 + $2) * 1000, $3}' \
        "$work/time.log" >> "$work/$key"
}

# "median_wall median_cpu max_rss" of a key's runs.
summary() {
    local f=$work/$1
    local wall cpu rss
    wall=$(cut -d' ' -f1 "$f" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
    cpu=$(cut -d' ' -f2 "$f" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
    rss=$(cut -d' ' -f3 "$f" | sort -n | tail -1)
    echo "$wall $cpu $rss"
}

docs=$work/docs
for dialect in ${DIALECTS:-9i 19c}; do
    for size in "${sizes[@]}"; do
        trace=$work/bench_ora_24680.trc
        gen_args=(-b $((size * 1024 * 1024)))
        [[ $dialect == 19c ]] && gen_args+=(-m)
        "$gen" "${gen_args[@]}" "$trace"
        bytes=$(stat -c %s "$trace")
        lines=$(wc -l < "$trace")  # also brings the trace into the page cache
        # The file cp copies: as large as the detailed document, which one parse writes here.
        rm -rf "$docs" && mkdir "$docs"
        (cd "$work" && "$tool" "${tool_args[@]}" -w "$docs" -t 0 bench_ora_24680.trc > /dev/null)
        mv "$docs"/bench_ora_24680.xml "$work/copy_source"
        doc_bytes=$(stat -c %s "$work/copy_source")
        cat "$work/copy_source" > /dev/null
        # Both were just written: their write-back would otherwise run during the first rounds.
        sync "$trace" "$work/copy_source"
        for cpus in ${CPUS:-all 0,1}; do
            rm -f "$work"/k_*
            for ((r = 0; r < rounds; r++)); do
                run k_wc "$cpus" wc -l "$trace"
                run k_cp "$cpus" cp "$work/copy_source" "$work/copy_target"
                rm -f "$work/copy_target"
                for t in 0 2a; do
                    args=(-t "${t%a}")
                    [[ $t == 2a ]] && args+=(-a)
                    [[ ${KEEP_DOCS:-0} == 1 ]] || rm -f "$docs"/*.xml
                    (cd "$work" && run "k_t$t" "$cpus" "$tool" "${tool_args[@]}" -w "$docs" "${args[@]}" \
                        bench_ora_24680.trc)
                    if [[ -n ${OUT:-} && $r == $((rounds - 1)) ]]; then
                        mkdir -p "$OUT"
                        for d in "$docs"/*.xml; do
                            cp "$d" "$OUT/${dialect}_${size}_t${t}_$(basename "$d")"
                        done
                    fi
                done
            done
            read -r wc_ms wc_cpu _ < <(summary k_wc)
            read -r cp_ms cp_cpu _ < <(summary k_cp)
            [[ $wc_ms -gt 0 ]] || wc_ms=1
            [[ $cp_ms -gt 0 ]] || cp_ms=1
            echo
            echo "$dialect, $size MB ($bytes bytes, $lines lines; detailed document $doc_bytes bytes), cpus $cpus:"
            printf '  %-16s %8s %8s %8s %8s %8s %8s\n' run "wall ms" "cpu ms" "ms/MB" "x wc -l" "x cp" "RSS x file"
            for key in wc cp t0 t2a; do
                read -r ms cpu rss < <(summary "k_$key")
                awk -v l="$key" -v ms="$ms" -v cpu="$cpu" -v rss="$rss" -v b="$bytes" -v wc="$wc_ms" -v cp="$cp_ms" \
                    'BEGIN { name = l == "t0" ? "parse -t 0" : l == "t2a" ? "parse -t 2 -a" : l == "cp" ? "cp document" : "wc -l";
                             printf "  %-16s %8d %8d %8.2f %8.2f %8.2f %8.2f\n", name, ms, cpu, ms / (b / 1048576),
                                    ms / wc, ms / cp, rss * 1024 / b }'
            done
        done
        rm -f "$trace" "$work/copy_source" "$docs"/*.xml
    done
done
