#!/usr/bin/env bash
# The real window (offscreen) against quarrow-walk, in the same run, on the
# benchmarks' trees (bench/make-trees, made once under $BENCH_DIR):
#   - one search on the mixed tree ("lib"), on 1,000 folders of 999 files ("*",
#     a million names) and on single folders of 300,000 and 1,000,000 files:
#     time against quarrow-walk (goal <= 1.3), the longest stretch without
#     event processing (goal <= 50 ms, <= 20 ms on the single big folders) and
#     the peak memory (goal <= 90 MB with a million names in 1,000 folders);
#   - a dozen keys typed at random moments of running searches in each big
#     folder: key to first new rows (goal <= 30 ms worst);
#   - start-up to the first paint with a stored name part that matches every
#     entry of the mixed tree, against none stored (goal <= 1.2).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BIN:-build/release/bin}
base=${BENCH_DIR:-/tmp/quarrow-bench}
runs=${RUNS:-5}
bench/make-trees "$base"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
field() { awk -v k="$1" '{for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1)}'; }
walk_seconds() {  # FOLDER NAMEPART
  local s e
  s=$(date +%s.%N); "$bin/quarrow-walk" "$1" "$2" "" >/dev/null; e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN {print e - s}'
}
window() { "$bin/quarrow-window-bench" "$@" 2>/dev/null; }

echo "window: $(nproc) cores, $runs runs per case, medians (gaps and memory: the worst run)"
for case in "tree lib" "million *" "big300k photo" "big1m photo"; do
  read -r name part <<<"$case"
  folder=$base/$name
  "$bin/quarrow-walk" "$folder" "$part" "" >/dev/null  # warm the caches
  walk=$(for _ in $(seq "$runs"); do walk_seconds "$folder" "$part"; done | median)
  out=$(for _ in $(seq "$runs"); do window search "$folder" "$part"; done)
  seconds=$(field seconds <<<"$out" | median)
  printf '%-8s %-6s names %8s  window %.3f s  walk %.3f s  ratio %.2f  longest gap %s ms  peak %s MB\n' \
    "$name" "'$part'" "$(field names <<<"$out" | head -n 1)" "$seconds" "$walk" \
    "$(awk -v a="$seconds" -v b="$walk" 'BEGIN {print a / b}')" \
    "$(field longest_gap_ms <<<"$out" | sort -n | tail -n 1)" "$(field peak_mb <<<"$out" | sort -n | tail -n 1)"
done
for name in big300k big1m; do
  out=$(window keys "$base/$name")
  printf '%-8s keys typed during a search: %s, key to first rows median %s ms, worst %s ms, longest gap %s ms\n' \
    "$name" "$(field keys_during_search <<<"$out")" "$(field median_ms <<<"$out")" \
    "$(field worst_ms <<<"$out")" "$(field longest_gap_ms <<<"$out")"
done
# Start-up in pairs, one of each kind after the other: the ratio is the
# median of the pairs' ratios, so that a change in the machine's load touches
# both alike.
startup() { window startup "$base/tree" "$1" | field startup_to_paint_ms; }
pairs=$(for _ in $(seq $((runs * 2))); do echo "$(startup "") $(startup "*")"; done)
printf 'start-up to first paint: no stored name %s ms, stored name matching everything %s ms, ratio %s (median of %s pairs)\n' \
  "$(awk '{print $1}' <<<"$pairs" | median)" "$(awk '{print $2}' <<<"$pairs" | median)" \
  "$(awk '{printf "%.2f\n", $2 / $1}' <<<"$pairs" | median)" $((runs * 2))
