#!/usr/bin/env bash
# The real window (offscreen) against quarrow-walk on the benchmark tree, in
# the same run: time to finish, longest stretch without event processing, and
# peak memory with about a million names in the list.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin
base=${BENCH_DIR:-/tmp/quarrow-bench}
tree=$base/tree
[[ -d $tree ]] || bench/make-tree "$tree"
# The mixed tree hides part of its entries in hidden folders; for a list of a
# million names, a plain tree of 1,000 folders of 1,000 files each.
million=$base/million
if [[ ! -d $million ]]; then
  python3 - "$million" <<'PY'
import os, sys
top = sys.argv[1]
os.makedirs(top + ".part")
for d in range(1000):
    folder = f"{top}.part/folder_{d:04}"
    os.mkdir(folder)
    for f in range(999):
        os.close(os.open(f"{folder}/document_{d}_{f}.txt", os.O_CREAT | os.O_WRONLY, 0o644))
os.rename(top + ".part", top)
PY
fi
runs=${RUNS:-5}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
walk_seconds() {
  local s e
  s=$(date +%s.%N); "$bin/quarrow-walk" "$folder" "$1" "" >/dev/null; e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN {print e - s}' 
}

for case in "lib $tree" "* $million"; do
  read -r part folder <<<"$case"
  "$bin/quarrow-walk" "$folder" "$part" "" >/dev/null  # warm the page cache
  walk=$(for _ in $(seq "$runs"); do walk_seconds "$part"; done | median)
  window_runs=$(for _ in $(seq "$runs"); do "$bin/quarrow-window-bench" "$folder" "$part"; done 2>/dev/null)
  window=$(awk '{print $2}' <<<"$window_runs" | median)
  gap=$(awk '{print $6}' <<<"$window_runs" | sort -n | tail -n 1)
  peak=$(awk '{print $8}' <<<"$window_runs" | sort -n | tail -n 1)
  names=$(awk '{print $4}' <<<"$window_runs" | head -n 1)
  printf '%-10s name part %-5s names %8s  window %.3f s  walk %.3f s  ratio %.2f (goal <= 1.3)  longest gap %s ms (goal <= 50)  peak %s MB (goal <= 150)\n' \
    "$(basename "$folder")" "'$part'" "$names" "$window" "$walk" "$(awk -v a="$window" -v b="$walk" 'BEGIN {print a / b}')" "$gap" "$peak"
done
