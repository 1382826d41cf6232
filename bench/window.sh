#!/usr/bin/env bash
# The real window (offscreen) against quarrow-walk, in the same run, on the
# benchmarks' trees (bench/make-trees, made once under $BENCH_DIR):
#   - one search on the mixed tree ("lib"), on 1,000 folders of 999 files ("*",
#     a million names) and on single folders of 300,000 and 1,000,000 files:
#     time against quarrow-walk's, as whole processes (goal <= 1.15 on the
#     million files of one folder) and for the window's search alone (goal
#     <= 1.1), the longest stretch without event processing (goal <= 20 ms)
#     and the peak memory (goals: <= 45 MB with a million names in 1,000
#     folders, <= 70 MB with a million in one);
#   - a dozen keys typed at random moments of running searches in each big
#     folder: key to first new rows (goal <= 30 ms worst);
#   - a key typed during the first read of each big folder, at a random moment
#     5-250 ms after the first key: key to the newer search's first rows, and
#     how much later they came than the first search's own would have (the
#     read under way goes on for the newer search, and no walk can list a
#     folder's first name in order before its read has ended);
#   - start-up to the first paint with a stored name part that matches every
#     entry of the mixed tree, against none stored (goal <= 1.2).
# The window and quarrow-walk are timed alike, from outside, as the wall time
# of the whole process (start-up and exit included), one of each per round in
# turns; the window's own report adds the search alone, inside the process.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/env.sh
bin=${BIN:-build/release/bin}
runs=${RUNS:-5}
require_built "$bin"/{quarrow-walk,quarrow-window-bench}
bench/make-trees "$bench_dir" tree million big300k big1m
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

window() { "$bin/quarrow-window-bench" "$@" 2>/dev/null; }

echo "window: $(nproc) cores, $runs rounds per case, LC_ALL=$LC_ALL; medians (gaps and memory: the worst round)"
for case in "tree lib" "million *" "big300k photo" "big1m photo"; do
  read -r name part <<<"$case"
  folder=$bench_dir/$name
  "$bin/quarrow-walk" "$folder" "$part" "" >/dev/null  # warm the caches
  out=$(for r in $(seq "$runs"); do paired_round "$bin" "$folder" "$part" $((r % 2)); done)
  printf '%-8s %-6s names %8s  window %.3f s (its search %.3f s)  walk %.3f s  ratio %.2f (its search %.2f)  longest gap %s ms  peak %s MB\n' \
    "$name" "'$part'" "$(field names <<<"$out" | head -n 1)" "$(field window <<<"$out" | median)" \
    "$(field seconds <<<"$out" | median)" "$(field walk <<<"$out" | median)" \
    "$(awk '{print $4 / $2}' <<<"$out" | median)" \
    "$(paste <(field seconds <<<"$out") <(field walk <<<"$out") | awk '{print $1 / $2}' | median)" \
    "$(field longest_gap_ms <<<"$out" | sort -n | tail -n 1)" "$(field peak_mb <<<"$out" | sort -n | tail -n 1)"
done
for name in big300k big1m; do
  out=$(window keys "$bench_dir/$name")
  printf '%-8s keys typed during a search: %s, key to first rows median %s ms, worst %s ms, longest gap %s ms\n' \
    "$name" "$(field keys_during_search <<<"$out")" "$(field median_ms <<<"$out")" \
    "$(field worst_ms <<<"$out")" "$(field longest_gap_ms <<<"$out")"
done
# How much later than the first search's own first rows, in a search alone in
# the same round, the newer search's came.
later() {
  awk '{for (i = 1; i < NF; ++i) {if ($i == "key_at_ms") k = $(i + 1)
        if ($i == "key_to_rows_ms") r = $(i + 1); if ($i == "alone_ms") a = $(i + 1)} print k + r - a}'
}
# A round in which the first search listed rows before the key came measures
# no key during a first read; it is left out.
firstkey_round() {  # FOLDER AFTER_MS ALONE_FIRST
  local alone key
  (($3)) && alone=$(window search "$1" p | field first_rows_ms)
  key=$(window firstkey "$1" "$2")
  (($3)) || alone=$(window search "$1" p | field first_rows_ms)
  echo "$key alone_ms $alone"
}
for name in big300k big1m; do
  out=$(for r in $(seq "$runs"); do
    firstkey_round "$bench_dir/$name" $((5 + (r * 61) % 246)) $((r % 2))
  done | grep 'rows_before_key 0' || true)
  [[ -n $out ]] || bench_fail "$name: in every round the first rows came before the key"
  printf '%-8s key during the first read: key to first rows median %s ms, worst %s ms; later than the first search alone: median %s ms, worst %s ms; longest gap %s ms\n' \
    "$name" "$(field key_to_rows_ms <<<"$out" | median)" "$(field key_to_rows_ms <<<"$out" | sort -n | tail -n 1)" \
    "$(later <<<"$out" | median)" "$(later <<<"$out" | sort -n | tail -n 1)" \
    "$(field longest_gap_ms <<<"$out" | sort -n | tail -n 1)"
done
# Start-up in pairs, one of each kind after the other: the ratio is the
# median of the pairs' ratios, so that a change in the machine's load touches
# both alike.
startup() { window startup "$bench_dir/tree" "$1" | field startup_to_paint_ms; }
pairs=$(for r in $(seq $((runs * 2))); do
  if ((r % 2)); then
    none=$(startup "") all=$(startup "*")
  else
    all=$(startup "*") none=$(startup "")
  fi
  echo "$none $all"
done)
printf 'start-up to first paint: no stored name %s ms, stored name matching everything %s ms, ratio %s (median of %s pairs)\n' \
  "$(awk '{print $1}' <<<"$pairs" | median)" "$(awk '{print $2}' <<<"$pairs" | median)" \
  "$(awk '{printf "%.2f\n", $2 / $1}' <<<"$pairs" | median)" $((runs * 2))
