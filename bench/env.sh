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

# Fails unless the command is on PATH.
require_tool() {  # COMMAND
  command -v "$1" >/dev/null || bench_fail "$1 is missing; make deps installs it"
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
