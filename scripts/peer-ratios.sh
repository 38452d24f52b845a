#!/usr/bin/env bash
# Prints our Fill/* figures beside the peer's (Mesa llvmpipe, ../shared/bench/peer.sh) as ratios: ours on one
# pinned core against the peer on the calling thread, and the -threads/N cases against the peer with N threads.
# Ours and the peer alternate for ROUNDS rounds (default 3); the medians are printed.
#   scripts/peer-ratios.sh    (CORES: the cores to pin to, default 0-3; PEER: the peer script; BUILD_DIR: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
rounds=${ROUNDS:-3}
cores=${CORES:-0-3}
first_core=${cores%%[-,]*}
peer=${PEER:-../shared/bench/peer.sh}
[ -x "$peer" ] || { echo "No peer benchmark at $peer (set PEER to its peer.sh)" >&2; exit 1; }
ninja -C "$build_dir" engine_bench >/dev/null
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# Each result line: who, case, threads (0: one core, the calling thread), millions of pixels per second.
for ((round = 1; round <= rounds; round++)); do
    echo "round $round of $rounds" >&2
    taskset -c "$first_core" "$build_dir/engine_bench" --benchmark_filter='^Fill/[a-z-]+$' --benchmark_format=csv \
        2>/dev/null | awk -F, '/^"Fill\// { gsub(/"/, "", $1); split($1, p, "/"); print "ours", p[2], 0, $7 / 1e6 }' \
        >>"$results"
    taskset -c "$cores" "$build_dir/engine_bench" --benchmark_filter='^Fill/.*-threads/' --benchmark_format=csv \
        2>/dev/null | awk -F, '/^"Fill\// { gsub(/"/, "", $1); split($1, p, "/"); sub(/-threads$/, "", p[2]);
                                            print "ours", p[2], p[3], $7 / 1e6 }' >>"$results"
    for threads in 0 1 2 4; do
        pin=$cores
        [ "$threads" = 0 ] && pin=$first_core
        taskset -c "$pin" "$peer" "$threads" | awk -v t="$threads" '/^(tex|gouraud)-/ { print "peer", $1, t, $4 }' \
            >>"$results"
    done
done

awk '
    { values[$1, $2 " " $3] = values[$1, $2 " " $3] " " $4; keys[$2 " " $3] = 1 }
    function median(list,    n, a, i, j, t) {
        n = split(list, a, " ")
        for (i = 1; i <= n; i++)
            for (j = i + 1; j <= n; j++)
                if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    END {
        for (key in keys) {
            if (!(("ours", key) in values) || !(("peer", key) in values)) continue
            o = median(values["ours", key]); p = median(values["peer", key])
            split(key, k, " ")
            printf "%-28s %12.1f %12.1f %8.2f\n", "Fill/" k[1] (k[2] > 0 ? "-threads/" k[2] : ""), o, p, o / p
        }
    }' "$results" | sort | { printf "%-28s %12s %12s %8s\n" "case" "ours Mpx/s" "peer Mpx/s" "ours/peer"; cat; }
