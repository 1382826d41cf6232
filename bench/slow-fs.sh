#!/usr/bin/env bash
# A file system whose every folder read takes 250 ms, like a share over a slow
# network or a disk waking up: quarrow-slowfs over the slow tree (about 200
# folders the walk enters).
#   - quarrow-walk, reading ahead, against the same reading one folder after
#     another (--helpers 0) (goal: at least 8x faster), with the same output;
#   - the real window searching there: its longest stretch without handling
#     events (goal <= 20 ms);
#   - a close request in the middle of a search of a file system whose reads
#     never end: the time to the window gone (goal <= 150 ms), and to the
#     program ready to end, which does not wait for the read;
#   - 600 keys typed into searches of a folder holding a mount that never
#     answers, then a search of a healthy folder: its first rows (goal: at
#     once), the helpers (goal: within their bound, plus one a stuck folder)
#     and the memory (goal: back to its level before the keys);
#   - a search of that folder: everything else in it listed, in order, and the
#     search ended (the mount passed over after 10 s), the window answering
#     meanwhile (goal <= 20 ms);
#   - the start folder a link into the mount that never answers: the window
#     answering (goal <= 20 ms) and gone within 150 ms of a close request;
#   - the folder chooser listing that folder and opening each subfolder, the
#     mount among them: the window answering (goal <= 20 ms), the chooser and
#     the window gone within 150 ms of close requests;
#   - the window and quarrow-walk under a tight open-file limit (20 and 6)
#     on the slow tree at 20 ms a read: every name, and the window answering.
# Needs FUSE: root, or fusermount3 for an ordinary user.
#   RUNS  rounds (default 3; the one-after-another walk runs once)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/env.sh
bin=${BIN:-build/release/bin}
runs=${RUNS:-3}
require_built "$bin"/{quarrow-walk,quarrow-window-bench,quarrow-slowfs}
{ exec {probe}<>/dev/fuse; } 2>/dev/null || bench_fail "no usable /dev/fuse: FUSE is needed here"
exec {probe}>&-
bench/make-trees "$bench_dir" slow

scratch=$(mktemp -d)
daemon=
point=
mounts=0
unmount() {
  if [[ -n $daemon ]]; then kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; fi
  # A daemon stopped in the middle of a request may leave its mount behind.
  if [[ -n $point ]] && grep -q " $point " /proc/self/mountinfo; then
    umount -l "$point" 2>/dev/null || fusermount3 -uz "$point" 2>/dev/null || true
  fi
  daemon= point=
}
trap 'unmount; rm -rf "$scratch"' EXIT
mount_slow() {  # DELAY_MS [MOUNT_POINT]; the mount point is left in $point
  unmount
  point=${2:-$scratch/mnt$((++mounts))}
  mkdir -p "$point"
  "$bin/quarrow-slowfs" --delay-ms "$1" "$bench_dir/slow" "$point" 2>"$scratch/slowfs.log" &
  daemon=$!
  until mountpoint -q "$point"; do
    kill -0 "$daemon" 2>/dev/null || bench_fail "quarrow-slowfs did not mount: $(cat "$scratch/slowfs.log")"
    sleep 0.05
  done
}

echo "slow file system: 250 ms a folder read, $(nproc) cores, LC_ALL=$LC_ALL"
mount_slow 250
"$bin/quarrow-walk" --helpers 0 "$bench_dir/slow" o "" >"$scratch/expected"
# Reading one folder after another takes a minute: it runs once, right after
# the first round's walk that reads ahead, and the ratio is that pair's.
rounds=$(for r in $(seq "$runs"); do
  ahead=$(wall_seconds "$bin/quarrow-walk" "$point" o "")
  cmp -s "$scratch/out" "$scratch/expected" || bench_fail "reading ahead gave other output"
  one_by_one=-
  if ((r == 1)); then
    one_by_one=$(wall_seconds "$bin/quarrow-walk" --helpers 0 "$point" o "")
    cmp -s "$scratch/out" "$scratch/expected" || bench_fail "reading one after another gave other output"
  fi
  echo "$ahead $one_by_one"
done)
read -r paired one_by_one <<<"$rounds"
printf 'quarrow-walk "o" (%s names): reading ahead %.2f s (median of %s), one folder after another %.2f s, %.1fx faster (same round)\n' \
  "$(wc -l <"$scratch/expected")" "$(awk '{print $1}' <<<"$rounds" | median)" "$runs" "$one_by_one" \
  "$(awk -v a="$paired" -v b="$one_by_one" 'BEGIN {print b / a}')"

out=$(for _ in $(seq "$runs"); do "$bin/quarrow-window-bench" search "$point" o 2>/dev/null; done)
printf 'window "o": %s s, longest gap %s ms (worst of %s)\n' "$(field seconds <<<"$out" | median)" \
  "$(field longest_gap_ms <<<"$out" | sort -n | tail -n 1)" "$runs"

# The window cannot end before the hung read does, which only the file
# system's going ends: its report is read as soon as it is written.
report_then_unmount() {  # LAST_FIELD ARGS of quarrow-window-bench
  local marker=$1 window
  shift
  rm -f "$scratch/report"
  "$bin/quarrow-window-bench" "$@" >"$scratch/report" 2>/dev/null &
  window=$!
  until grep -qs "$marker" "$scratch/report"; do
    kill -0 "$window" 2>/dev/null || bench_fail "the window ended without a report"
    sleep 0.05
  done
  cat "$scratch/report"
  unmount
  wait "$window" || true
}
closes=$(for _ in $(seq "$runs"); do
  mount_slow 1000000000
  report_then_unmount close_to_end_ms close "$point" o 500
done)
printf 'close request during a search of a hung file system: window gone after %s ms, ready to end after %s ms (worst of %s)\n' \
  "$(field close_to_hidden_ms <<<"$closes" | sort -n | tail -n 1)" \
  "$(field close_to_end_ms <<<"$closes" | sort -n | tail -n 1)" "$runs"

# 600 keys typed 5 ms apart while a read hangs in a folder that holds a mount
# that never answers, beside two healthy copies of the slow tree, then a search
# of the (warm) 100,000-entry tree: it must list at once, with the helpers
# within their bound (plus one a stuck folder) and memory back near its level.
bench/make-trees "$bench_dir" tree100k
"$bin/quarrow-walk" "$bench_dir/tree100k" lib "" >/dev/null  # warm the caches
host=$scratch/host
mkdir -p "$host"
cp -r "$bench_dir/slow" "$host/a"
cp -r "$bench_dir/slow" "$host/z"
keys=$(for _ in $(seq "$runs"); do
  mount_slow 1000000000 "$host/m"
  report_then_unmount longest_gap_ms hung "$host" "$bench_dir/tree100k" 600
done)
printf '600 keys while a read hangs: helpers %s after the keys, %s at the end (bound %s); threads %s -> %s; memory %s -> %s -> %s MB; then a healthy folder: first rows %s ms, done %s s; longest gap %s ms (worst of %s)\n' \
  "$(field helpers_after_keys <<<"$keys" | sort -n | tail -n 1)" "$(field helpers_end <<<"$keys" | sort -n | tail -n 1)" \
  "$(field helpers_most <<<"$keys" | head -n 1)" "$(field threads_before <<<"$keys" | sort -n | tail -n 1)" \
  "$(field threads_end <<<"$keys" | sort -n | tail -n 1)" "$(field memory_before_mb <<<"$keys" | median)" \
  "$(field memory_after_keys_mb <<<"$keys" | median)" "$(field memory_end_mb <<<"$keys" | median)" \
  "$(field healthy_first_rows_ms <<<"$keys" | sort -n | tail -n 1)" "$(field healthy_seconds <<<"$keys" | sort -n | tail -n 1)" \
  "$(field longest_gap_ms <<<"$keys" | sort -n | tail -n 1)" "$runs"

# The same folder searched to its end: the two healthy copies listed in order
# (the walk's own output for them), the mount passed over.
for copy in a z; do "$bin/quarrow-walk" "$host/$copy" o ""; done >"$scratch/expected-host"
passed=$(for _ in $(seq "$runs"); do
  mount_slow 1000000000 "$host/m"
  report_then_unmount peak_mb search "$host" o
done)
printf 'a folder holding a mount that never answers: %s names (the two healthy copies: %s), search ended after %s s; longest gap %s ms (worst of %s)\n' \
  "$(field names <<<"$passed" | head -n 1)" "$(wc -l <"$scratch/expected-host")" \
  "$(field seconds <<<"$passed" | median)" "$(field longest_gap_ms <<<"$passed" | sort -n | tail -n 1)" "$runs"

# The start folder a link into that mount: the first open is a helper's.
ln -sfn "$host/m" "$scratch/link"
linked=$(for _ in $(seq "$runs"); do
  mount_slow 1000000000 "$host/m"
  report_then_unmount peak_mb search "$scratch/link" o
  mount_slow 1000000000 "$host/m"
  report_then_unmount close_to_end_ms close "$scratch/link" o 500
done)
printf 'start folder a link into it: search ended after %s s, longest gap %s ms; a close request 0.5 s in: window gone after %s ms (worst of %s)\n' \
  "$(field seconds <<<"$linked" | median)" "$(field longest_gap_ms <<<"$linked" | sort -n | tail -n 1)" \
  "$(field close_to_hidden_ms <<<"$linked" | sort -n | tail -n 1)" "$runs"

# The folder chooser opening the folder and each subfolder in it, the mount's too.
chosen=$(for _ in $(seq "$runs"); do
  mount_slow 1000000000 "$host/m"
  report_then_unmount close_to_window_gone_ms chooser "$host" 2000
done)
printf 'the chooser on it: listed after %s ms, %s of %s subfolders still awaited after 2 s; longest gap %s ms; chooser gone %s ms and window gone %s ms after close requests (worst of %s)\n' \
  "$(field folder_listed_ms <<<"$chosen" | median)" "$(field still_awaited <<<"$chosen" | sort -n | tail -n 1)" \
  "$(field subfolders <<<"$chosen" | head -n 1)" "$(field longest_gap_ms <<<"$chosen" | sort -n | tail -n 1)" \
  "$(field close_to_chooser_gone_ms <<<"$chosen" | sort -n | tail -n 1)" \
  "$(field close_to_window_gone_ms <<<"$chosen" | sort -n | tail -n 1)" "$runs"

# Short of descriptors: the limit leaves read-ahead none of its own, and
# folders are read one at a time, by helpers all the same.
mount_slow 20
"$bin/quarrow-walk" --helpers 0 "$bench_dir/slow" o "" >"$scratch/expected"
tight=$(for _ in $(seq "$runs"); do (ulimit -n 20 && "$bin/quarrow-window-bench" search "$point" o 2>/dev/null); done)
(ulimit -n 6 && "$bin/quarrow-walk" --helpers 32 "$point" o "" >"$scratch/out") || bench_fail "quarrow-walk failed under ulimit -n 6"
cmp -s "$scratch/out" "$scratch/expected" || bench_fail "quarrow-walk under ulimit -n 6 gave other output"
printf 'ulimit -n 20, 20 ms a read: the window found %s of %s names in %s s, longest gap %s ms (worst of %s); quarrow-walk under ulimit -n 6: the same names\n' \
  "$(field names <<<"$tight" | sort -n | head -n 1)" "$(wc -l <"$scratch/expected")" \
  "$(field seconds <<<"$tight" | median)" "$(field longest_gap_ms <<<"$tight" | sort -n | tail -n 1)" "$runs"
