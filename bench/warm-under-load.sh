#!/usr/bin/env bash
# A warm search with every core busy beside it: the walk must not take a busy
# machine for a slow disk. A busy loop runs on every core while the real window
# (offscreen) searches each tree RUNS times; each search reports how many
# helpers it started to read ahead (goal: none, in every run) and its longest
# stretch without event processing (goal: <= 20 ms).
#   BIN   the Release programs (default build/release/bin)
#   RUNS  searches per case (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/env.sh
bin=${BIN:-build/release/bin}
runs=${RUNS:-20}
require_built "$bin"/{quarrow-walk,quarrow-window-bench}
bench/make-trees "$bench_dir" tree million big300k big1m

hogs=()
stop_hogs() { ((${#hogs[@]})) && kill "${hogs[@]}" 2>/dev/null; wait 2>/dev/null || true; }
trap stop_hogs EXIT

echo "warm-under-load: $(nproc) cores, each with a busy loop beside, $runs searches per case"
for case in "tree lib" "million *" "big300k photo" "big1m photo"; do
  read -r name part <<<"$case"
  folder=$bench_dir/$name
  "$bin/quarrow-walk" "$folder" "$part" "" >/dev/null  # warm the caches
  for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    hogs+=("$!")
  done
  out=$(for _ in $(seq "$runs"); do
    "$bin/quarrow-window-bench" search "$folder" "$part" 2>/dev/null
  done)
  stop_hogs
  hogs=()
  printf '%-8s %-8s runs with helpers %s of %s  longest gap: median %s ms, worst %s ms\n' \
    "$name" "'$part'" "$(field helpers <<<"$out" | awk '$1 > 0' | wc -l)" "$runs" \
    "$(field longest_gap_ms <<<"$out" | median)" "$(field longest_gap_ms <<<"$out" | sort -n | tail -n 1)"
done
