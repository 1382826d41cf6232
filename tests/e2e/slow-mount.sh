#!/usr/bin/env bash
# End to end, on file systems that make the walk wait: one whose every folder
# read takes 200 ms is searched whole, in the walk's order; a folder that never
# answers is passed over; and a close request while a read hangs for good ends
# the program, which waits for no read.
# Usage: slow-mount.sh PATH/TO/Quarrow PATH/TO/quarrow-slowfs
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"
slowfs=$(readlink -f "$2")

use_fuse

mkdir -p "$work/source"
expected=()
for i in 1 2 3 4 5 6; do
  mkdir -p "$work/source/d$i/e"
  touch "$work/source/d$i/m_$i" "$work/source/d$i/e/m_deep$i"
  expected+=("m_$i" "m_deep$i")
done

mounted() {  # POINT DAEMON
  mountpoint -q "$1" && return 0
  kill -0 "$2" 2>/dev/null || fail "quarrow-slowfs did not mount: $(cat "$1.log")"
  return 1
}
mount_slow() {  # POINT DELAY_MS
  mkdir -p "$1"
  "$slowfs" --delay-ms "$2" "$work/source" "$1" 2>"$1.log" &
  daemons+=("$!")
  eventually mounted "$1" "$!"
}

search_slow() {
  xdotool type --delay 50 m_
  expect_results "search of a file system that reads each folder in 200 ms" "${expected[@]}"
}
mount_slow "$work/slow" 200
write_settings "$ini" "$work/slow"
run_program "$program" search_slow

# A folder whose reads never end, in a tree on the local disk: everything else
# is listed in the walk's order, and the search ends once the folder has given
# no answer for ten seconds.
mkdir -p "$work/tree/a" "$work/tree/z"
touch "$work/tree/a/m_a" "$work/tree/z/m_z"
mount_slow "$work/tree/hung" 1000000000
write_settings "$ini" "$work/tree"
"$program" &
pid=$!
win=$(xdotool search --sync --onlyvisible --name '^Quarrow\? Select path' | head -n 1)
xdotool windowactivate --sync "$win"
xdotool type --delay 50 m_
expect_results "search of a tree holding a folder that never answers" m_a m_z
"$here/atspi.py" wait-description Quarrow "найдено: 2" || fail "the search did not end"
close_and_wait "$pid" "$win"
unmount_all

# Reads that never end: the close comes while a helper waits for one. The
# program ends at once, while the read still hangs: no thread of its own sits
# in it.
mount_slow "$work/hung" 1000000000
write_settings "$ini" "$work/hung"
"$program" &
pid=$!
win=$(xdotool search --sync --onlyvisible --name '^Quarrow\? Select path' | head -n 1)
xdotool windowactivate --sync "$win"
xdotool type --delay 50 m_
eventually grep -q '^in_flight [1-9]' "$work/hung/.slowfs-stats"
close_and_wait "$pid" "$win"
grep -q '^in_flight [1-9]' "$work/hung/.slowfs-stats" || fail "the read did not hang to the end"
unmount_all
grep -q '^name=m_$' "$ini" || fail "the close did not save the name part"
echo "slow and hung file systems end to end: ok"
