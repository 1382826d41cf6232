#!/usr/bin/env bash
# Times quarrow-walk against find on a synthetic tree of about a million
# entries, made once under $BENCH_DIR and reused, and prints the ratio of the
# medians (goal: at most 0.5; above 0.7 is a defect).
#   BENCH_DIR     where the tree lives (default /tmp/quarrow-bench)
#   QUARROW_WALK  the tool to time (default build/release/bin/quarrow-walk)
#   RUNS          timed runs per command (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

bench_dir=${BENCH_DIR:-/tmp/quarrow-bench}
walk=${QUARROW_WALK:-build/release/bin/quarrow-walk}
runs=${RUNS:-10}
tree=$bench_dir/tree

if [[ ! -x $walk ]]; then
  echo "walk-vs-find: $walk is missing; build it first with: make build" >&2
  exit 1
fi
if [[ $tree == *[[:space:]\'\"]* ]]; then
  echo "walk-vs-find: BENCH_DIR must not contain blanks or quotes" >&2
  exit 1
fi
if [[ ! -f $bench_dir/tree.done ]]; then
  echo "walk-vs-find: making the tree in $tree (once; takes a minute or two)"
  rm -rf "$tree"
  mkdir -p "$bench_dir"
  bench/make-tree "$tree"
  touch "$bench_dir/tree.done"
fi

echo "walk-vs-find: $(nproc) cores, tree $tree"
for part in lib qqzzxq; do
  found_walk=$("$walk" "$tree" "$part" "" | wc -l)
  found_find=$(find "$tree" -path '*/.*' -prune -o -iname "*$part*" -print | wc -l)
  echo "name part \"$part\": quarrow-walk lists $found_walk, find prints $found_find"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$bench_dir/$part.json" \
    -n quarrow-walk "$walk '$tree' $part ''" \
    -n find "find '$tree' -path '*/.*' -prune -o -iname '*$part*' -print"
  python3 - "$bench_dir/$part.json" "$part" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
walk, find = results["quarrow-walk"]["median"], results["find"]["median"]
ratio = walk / find
verdict = "meets the goal" if ratio <= 0.5 else ("DEFECT" if ratio > 0.7 else "misses the goal")
print(f'ratio for "{sys.argv[2]}": {walk:.3f} s / {find:.3f} s = {ratio:.2f} ({verdict})')
# On a busy machine the processor time (user + system) is the steadier figure.
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
print(f'processor time: {cpu["quarrow-walk"]:.3f} s / {cpu["find"]:.3f} s = '
      f'{cpu["quarrow-walk"] / cpu["find"]:.2f}')
PY
done
