#!/usr/bin/env bash
# quarrow-walk beside GNU find, bfs, fd and the floor (openat + getdents64 and
# nothing else), in paired rounds, on four trees made once under $BENCH_DIR:
# the mixed tree of a million entries, one of 100,000 made the same way,
# 1,000 folders of 999 files, where "document" matches 999,000 names (for
# quarrow-walk's peak memory, which must not grow with the matches), and
# 85,085 small folders, where what each folder costs shows: "item" lists all
# of their 935,000 files, "item_7_5" 1,221 of them, which leaves the walk
# itself against the floor, which lists nothing.
# Goals on the mixed tree: <= 0.8x bfs, <= 1.15x the floor, <= 0.4x find;
# peak memory <= 10 MB.
#   BENCH_DIR     where the trees live (default /tmp/quarrow-bench)
#   QUARROW_WALK  the tool to time (default build/release/bin/quarrow-walk)
#   RUNS          paired rounds per tree (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/env.sh

export QUARROW_WALK=${QUARROW_WALK:-build/release/bin/quarrow-walk}
export QUARROW_FLOOR=${QUARROW_FLOOR:-build/release/bin/quarrow-floor}
runs=${RUNS:-15}

require_built "$QUARROW_WALK" "$QUARROW_FLOOR"
bench/make-trees "$bench_dir" tree tree100k million small

echo "walk-vs-find: $(nproc) cores, $(uname -r), LC_ALL=$LC_ALL"
python3 bench/compare-walkers.py "$runs" "$bench_dir/tree" lib "$bench_dir/tree100k" lib \
  "$bench_dir/million" document "$bench_dir/small" item "$bench_dir/small" item_7_5
