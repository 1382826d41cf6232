#!/usr/bin/env bash
# The real window (offscreen) against quarrow-walk on the benchmark tree, in
# the same run: time to finish, longest stretch without event processing, and
# peak memory with about a million names in the list.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin
tree=${BENCH_DIR:-/tmp/quarrow-bench}/tree
[[ -d $tree ]] || bench/make-tree "$tree"
runs=${RUNS:-5}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
walk_seconds() {
  local s e
  s=$(date +%s.%N); "$bin/quarrow-walk" "$tree" "$1" "" >/dev/null; e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN {print e - s}' 
}

for part in lib '*'; do
  "$bin/quarrow-walk" "$tree" "$part" "" >/dev/null  # warm the page cache
  walk=$(for _ in $(seq "$runs"); do walk_seconds "$part"; done | median)
  window_runs=$(for _ in $(seq "$runs"); do "$bin/quarrow-window-bench" "$tree" "$part"; done)
  window=$(awk '{print $2}' <<<"$window_runs" | median)
  gap=$(awk '{print $6}' <<<"$window_runs" | sort -n | tail -n 1)
  peak=$(awk '{print $8}' <<<"$window_runs" | sort -n | tail -n 1)
  names=$(awk '{print $4}' <<<"$window_runs" | head -n 1)
  printf 'name part %-4s names %8s  window %.3f s  walk %.3f s  ratio %.2f (goal <= 1.3)  longest gap %s ms (goal <= 50)  peak %s MB (goal <= 150)\n' \
    "'$part'" "$names" "$window" "$walk" "$(awk -v a="$window" -v b="$walk" 'BEGIN {print a / b}')" "$gap" "$peak"
done
