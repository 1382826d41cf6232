#!/usr/bin/env bash
# End to end: the folder chooser opens a folder that holds a mount whose reads
# never end, then the mount itself. The window goes on answering throughout:
# the home folder's rows come, the mount's node says that it does not answer,
# Ok takes it into the folder field, and a close request ends the program,
# which waits for no read.
# Usage: chooser-hung-mount.sh PATH/TO/Quarrow PATH/TO/quarrow-slowfs
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"
slowfs=$(readlink -f "$2")

use_fuse

# The chooser's second place is the home folder: the hung mount sits in it.
export HOME=$work/home
mkdir -p "$HOME/plain" "$HOME/hung" "$work/source/inside" "$work/tree"
write_settings "$ini" "$work/tree"
"$slowfs" --delay-ms 1000000000 "$work/source" "$HOME/hung" 2>"$work/slowfs.log" &
daemons+=("$!")
mounted() {
  mountpoint -q "$HOME/hung" && return 0
  kill -0 "${daemons[0]}" 2>/dev/null || fail "quarrow-slowfs did not mount: $(cat "$work/slowfs.log")"
  return 1
}
eventually mounted

"$program" &
pid=$!
win=$(xdotool search --sync --onlyvisible --name '^Quarrow\? Select path' | head -n 1)
xdotool windowactivate --sync "$win"
click_control "выбрать каталог"
xdotool search --sync --onlyvisible --name '^Выбор директории' >/dev/null
# The top node is selected on the first opening: down to the root, down to
# home, and open it.
xdotool key --delay 150 Down Down Right
"$here/atspi.py" wait-tree Quarrow hung plain || fail "the home folder was not listed"
# Its first folder is the mount: open it. Its read hangs in the file system.
xdotool key --delay 150 Down Right
eventually grep -q '^in_flight [1-9]' "$HOME/hung/.slowfs-stats"
"$here/atspi.py" wait-tree Quarrow "hung (не отвечает)" ||
  fail "the mount's node did not say that it does not answer"
xdotool key Return
wait_gone '^Выбор директории'
shown=$("$here/atspi.py" text Quarrow "каталог") || fail "no folder field"
[[ $shown == "$HOME/hung" ]] || fail "Ok put '$shown' into the folder field"

# The process ends while the read still hangs: no thread of its own sits in it.
close_and_wait "$pid" "$win"
grep -q '^in_flight [1-9]' "$HOME/hung/.slowfs-stats" || fail "the read did not hang to the end"
unmount_all
echo "chooser on a hung mount end to end: ok"
