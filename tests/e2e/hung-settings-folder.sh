#!/usr/bin/env bash
# End to end: the settings folder lies on a file system that answers nothing
# at all. The window still comes up, with the defaults, a moment after the
# start: neither the toolkit's own start-up, which looks for files in that
# folder, nor the settings' read waits for it.
# Usage: hung-settings-folder.sh PATH/TO/Quarrow PATH/TO/quarrow-slowfs
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"
slowfs=$(readlink -f "$2")

use_fuse

# What the folder holds, were it to answer: a folder the window must not show.
mkdir -p "$work/source/QtProject" "$work/hung"
write_settings "$work/source/Quarrow.INI" /srv/never-read
"$slowfs" --every-request --delay-ms 1000000000 "$work/source" "$work/hung" \
  2>"$work/slowfs.log" &
daemons+=("$!")
mounted() {  # by the mount table: the file system itself answers nothing
  grep -q " $work/hung " /proc/self/mountinfo && return 0
  kill -0 "${daemons[0]}" 2>/dev/null || fail "quarrow-slowfs did not mount: $(cat "$work/slowfs.log")"
  return 1
}
eventually mounted

# Only the program is given the hung folder: the test's own tools read theirs.
start=$EPOCHREALTIME
XDG_CONFIG_HOME=$work/hung "$program" &
pid=$!
win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quarrow\? Select path' | head -n 1) ||
  fail "no window within a minute"
echo "the window came after $(bc <<<"$EPOCHREALTIME - $start") s" >&2
shown=$("$here/atspi.py" text Quarrow "каталог") || fail "no folder field"
[[ $shown == / ]] || fail "the folder field shows '$shown', not the default /"
# Threads of the program wait in the file system meanwhile (asked by the
# kernel's own record: the file system itself would not answer).
cat /proc/"$pid"/task/*/wchan 2>/dev/null | grep -q request_wait_answer ||
  fail "nothing waits in the hung file system: was it asked at all?"

# The session ends the program; it can go once the file system does.
kill -TERM "$pid"
unmount_all
status=0
wait "$pid" || status=$?
[[ $status -eq $((128 + 15)) ]] || fail "the program ended with status $status, not by SIGTERM"
echo "a settings folder that never answers, end to end: ok"
