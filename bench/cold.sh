#!/usr/bin/env bash
# Cold caches, the first search after a boot: the page cache is dropped
# before every run (root only).
#   - quarrow-walk beside bfs and fd with 8 and 32 threads, on the mixed tree
#     and on /usr, "lib" (goals: <= 0.85x fd -j32, peak memory <= 48 MB);
#   - the real window (offscreen) against quarrow-walk on the mixed tree, one
#     of each per round, both timed from outside as the wall time of the
#     process (goals: <= 1.15x quarrow-walk, longest stretch without events
#     <= 20 ms).
#   QUARROW_BEFORE  another commit's quarrow-walk, timed in the same rounds
#   RUNS            rounds (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/env.sh
[[ $(id -u) -eq 0 ]] || bench_fail "cold runs drop the page cache, which only root may do"
bin=${BIN:-build/release/bin}
runs=${RUNS:-5}
export QUARROW_WALK=${QUARROW_WALK:-$bin/quarrow-walk}
export QUARROW_FLOOR=${QUARROW_FLOOR:-$bin/quarrow-floor}
require_built "$QUARROW_WALK" "$bin/quarrow-window-bench"
bench/make-trees "$bench_dir" tree

echo "cold: $(nproc) cores, $(uname -r), LC_ALL=$LC_ALL"
python3 bench/compare-walkers.py --cold "$runs" "$bench_dir/tree" lib /usr lib

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bench_cold=1
out=$(for r in $(seq "$runs"); do paired_round "$bin" "$bench_dir/tree" lib $((r % 2)); done)
printf 'window, cold, tree "lib": window %.3f s (its search %.3f s)  walk %.3f s  ratio %.2f  longest gap %s ms  peak %s MB\n' \
  "$(field window <<<"$out" | median)" "$(field seconds <<<"$out" | median)" \
  "$(field walk <<<"$out" | median)" "$(awk '{print $4 / $2}' <<<"$out" | median)" \
  "$(field longest_gap_ms <<<"$out" | sort -n | tail -n 1)" "$(field peak_mb <<<"$out" | sort -n | tail -n 1)"
