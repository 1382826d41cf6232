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
#     entry of the mixed tree, against none stored (goal <= 1.2);
#   - deep: a search of a chain of 20,000 nested folders ("match"): the
#     longest stretch without event processing (goal <= 20 ms), and in how
#     many rounds helpers read ahead; deepfar: the same chain bound (as root)
#     into a folder of quarrow-slowfs without a delay, a file system helpers
#     read ahead on from the first folder, however fast the disk below is;
#   - keys: a word typed key by key on the mixed tree ("libr"), the million
#     files ("document") and the small folders ("item_7_5"), each key once the
#     search before has ended, in the window and in quarrow-walk --keys
#     (bench/walk-keys.py), against the floor (quarrow-floor) in the same
#     rounds: the first key and the later keys (goal, once the walked tree is
#     kept between keys: later keys <= 0.3x the floor).
# The window and quarrow-walk are timed alike, from outside, as the wall time
# of the whole process (start-up and exit included), one of each per round in
# turns; the window's own report adds the search alone, inside the process.
# Usage: bench/window.sh [CASE...], CASE one of search, typing, firstkey,
# startup, deep, deepfar, keys (default: all of them but deepfar).
#   RUNS      rounds per case (default 5)
#   KEY_RUNS  rounds of the keys case (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/env.sh
bin=${BIN:-build/release/bin}
runs=${RUNS:-5}
key_runs=${KEY_RUNS:-7}
cases=("$@")
((${#cases[@]})) || cases=(search typing firstkey startup deep keys)
wanted() { [[ " ${cases[*]} " == *" $1 "* ]]; }
require_built "$bin"/{quarrow-walk,quarrow-window-bench,quarrow-floor}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

window() { "$bin/quarrow-window-bench" "$@" 2>/dev/null; }

echo "window: $(nproc) cores, $runs rounds per case ($key_runs for keys), LC_ALL=$LC_ALL; medians (gaps and memory: the worst round)"
if wanted search || wanted typing || wanted firstkey || wanted startup; then
  bench/make-trees "$bench_dir" tree million big300k big1m
fi
wanted search && for case in "tree lib" "million *" "big300k photo" "big1m photo"; do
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
wanted typing && for name in big300k big1m; do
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
wanted firstkey && for name in big300k big1m; do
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
wanted startup && pairs=$(for r in $(seq $((runs * 2))); do
  if ((r % 2)); then
    none=$(startup "") all=$(startup "*")
  else
    all=$(startup "*") none=$(startup "")
  fi
  echo "$none $all"
done)
wanted startup && printf 'start-up to first paint: no stored name %s ms, stored name matching everything %s ms, ratio %s (median of %s pairs)\n' \
  "$(awk '{print $1}' <<<"$pairs" | median)" "$(awk '{print $2}' <<<"$pairs" | median)" \
  "$(awk '{printf "%.2f\n", $2 / $1}' <<<"$pairs" | median)" $((runs * 2))

deep_rounds() {  # FOLDER: the window's searches of it, one a round
  "$bin/quarrow-walk" "$1" match "" >/dev/null  # warm the caches
  for r in $(seq "$runs"); do window search "$1" match; done
}
deep_report() {  # CASE, the rounds' reports on standard input
  local out
  out=$(cat)
  printf '%-8s 20,000 nested folders: names %s, search %s s, longest gap median %s ms, worst %s ms; helpers read ahead in %s of %s rounds\n' \
    "$1" "$(field names <<<"$out" | head -n 1)" "$(field seconds <<<"$out" | median)" \
    "$(field longest_gap_ms <<<"$out" | median)" "$(field longest_gap_ms <<<"$out" | sort -n | tail -n 1)" \
    "$(field helpers <<<"$out" | awk '$1 > 0' | wc -l)" "$runs"
}
if wanted deep || wanted deepfar; then
  bench/make-trees "$bench_dir" deep
fi
wanted deep && deep_rounds "$bench_dir/deep" | deep_report deep
if wanted deepfar; then
  require_built "$bin/quarrow-slowfs"
  mkdir -p "$scratch/far/deep" "$scratch/mnt"
  "$bin/quarrow-slowfs" --delay-ms 0 --real-inodes "$scratch/far" "$scratch/mnt" 2>"$scratch/slowfs.log" &
  daemon=$!
  trap 'umount "$scratch/mnt/deep" 2>/dev/null; kill "$daemon"; wait "$daemon"; rm -rf "$scratch"' EXIT
  until mountpoint -q "$scratch/mnt"; do
    kill -0 "$daemon" 2>/dev/null || bench_fail "quarrow-slowfs did not mount: $(cat "$scratch/slowfs.log")"
    sleep 0.05
  done
  mount --bind "$bench_dir/deep" "$scratch/mnt/deep"
  deep_rounds "$scratch/mnt" | deep_report deepfar
fi

# Keys: each round times the floor, the window typing the word and
# quarrow-walk --keys typing it, in an order that turns from round to round;
# each figure is the median of the rounds' ratios to that round's floor.
keys_round() {  # FOLDER WORD TURN
  local floor shown walked order=(floor window walk) i
  for ((i = 0; i < 3; ++i)); do
    case ${order[(i + $3) % 3]} in
      floor) floor=$(wall_seconds "$bin/quarrow-floor" "$1") ;;
      window) shown=$(window word "$1" "$2") ;;
      walk) walked=$(python3 bench/walk-keys.py "$bin/quarrow-walk" "$1" "$2") ;;
    esac
  done
  [[ $(field names <<<"$shown") == $(field names <<<"$walked") ]] ||
    bench_fail "$1 '$2': the window listed $(field names <<<"$shown") names, quarrow-walk $(field names <<<"$walked")"
  awk -v f="$floor" -v w="$(field first_key_s <<<"$shown")" -v wl="$(field later_median_s <<<"$shown")" \
      -v k="$(field first_key_s <<<"$walked")" -v kl="$(field later_median_s <<<"$walked")" \
      -v n="$(field names <<<"$shown")" \
      'BEGIN {printf "floor %.4f window_first %.4f window_later %.4f walk_first %.4f walk_later %.4f wf %.3f wl %.3f kf %.3f kl %.3f names %s\n",
              f, w, wl, k, kl, w / f, wl / f, k / f, kl / f, n}'
}
if wanted keys; then
  bench/make-trees "$bench_dir" tree million small
  for case in "tree libr" "million document" "small item_7_5"; do
    read -r name word <<<"$case"
    folder=$bench_dir/$name
    "$bin/quarrow-walk" "$folder" "$word" "" >/dev/null  # warm the caches
    out=$(for r in $(seq "$key_runs"); do keys_round "$folder" "$word" "$r"; done)
    printf '%-8s keys "%s" (%s names at the last), %s rounds: floor %.3f s; window: first key %.3f s = %.2fx the floor, later keys %.3f s = %.2fx; quarrow-walk --keys: first %.3f s = %.2fx, later %.3f s = %.2fx\n' \
      "$name" "$word" "$(field names <<<"$out" | head -n 1)" "$key_runs" "$(field floor <<<"$out" | median)" \
      "$(field window_first <<<"$out" | median)" "$(field wf <<<"$out" | median)" \
      "$(field window_later <<<"$out" | median)" "$(field wl <<<"$out" | median)" \
      "$(field walk_first <<<"$out" | median)" "$(field kf <<<"$out" | median)" \
      "$(field walk_later <<<"$out" | median)" "$(field kl <<<"$out" | median)"
  done
fi
