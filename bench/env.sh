# shellcheck shell=bash
# The setting every benchmark here runs in; each script sources it first.
#
# Every command runs under LC_ALL=C.UTF-8, where each tool folds case over
# Unicode as quarrow-walk always does. find and bfs run 25-40% faster under
# LC_ALL=C (ASCII folding only), so a locale left to the caller would move the
# figures with it.
export LC_ALL=C.UTF-8

bench_fail() {
  echo "bench: $*" >&2
  exit 1
}

# Fails unless each program was built.
require_built() {  # PATH...
  local tool
  for tool in "$@"; do
    [[ -x $tool ]] || bench_fail "$tool is missing; build it first with: make bench"
  done
}

# The trees' folder: BENCH_DIR, default /tmp/quarrow-bench, as an absolute
# path without links. A hidden folder on the way to it is refused: a walker
# that skips hidden folders by path would skip the whole tree.
bench_dir=$(realpath -m "${BENCH_DIR:-/tmp/quarrow-bench}")
case $bench_dir/ in
  */.*) bench_fail "BENCH_DIR $bench_dir lies in a hidden folder; choose another" ;;
esac

# The median of numbers, one a line; the value after KEY in "key value" reports.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
field() { awk -v k="$1" '{for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1)}'; }

# The command's wall time in seconds, from outside the process; its output is
# left in $scratch/out. A cold run drops the caches first (bench_cold=1).
wall_seconds() {  # COMMAND...
  ((${bench_cold:-0})) && { sync; echo 3 >/proc/sys/vm/drop_caches; }
  local start=$EPOCHREALTIME
  "$@" >"$scratch/out" 2>/dev/null
  awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN {printf "%.4f\n", e - s}'
}

# One round of the window's search against quarrow-walk, timed alike, the
# window first when WINDOW_FIRST is 1: "walk S window S" and the window's
# own report.
paired_round() {  # BIN FOLDER NAMEPART WINDOW_FIRST
  local walk shown report
  if (($4)); then
    shown=$(wall_seconds "$1/quarrow-window-bench" search "$2" "$3")
    report=$(cat "$scratch/out")
    walk=$(wall_seconds "${QUARROW_WALK:-$1/quarrow-walk}" "$2" "$3" "")
  else
    walk=$(wall_seconds "${QUARROW_WALK:-$1/quarrow-walk}" "$2" "$3" "")
    shown=$(wall_seconds "$1/quarrow-window-bench" search "$2" "$3")
    report=$(cat "$scratch/out")
  fi
  echo "walk $walk window $shown $report"
}
