#!/usr/bin/env bash
# End to end: a session that logs out ends the program with SIGTERM. The
# program ends at once by that signal, with its window open and a name typed,
# and writes nothing: the settings file stays byte for byte as it was.
# Usage: sigterm.sh PATH/TO/Quarrow
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"

mkdir -p "$work/tree"
touch "$work/tree/alpha.txt"
write_settings "$ini" "$work/tree"
cp "$ini" "$work/before.ini"
before_listing=$(ls -A "$XDG_CONFIG_HOME")

"$program" &
pid=$!
win=$(xdotool search --sync --onlyvisible --name '^Quarrow\? Select path' | head -n 1)
xdotool windowactivate --sync "$win"
xdotool type --delay 40 alpha
expect_results "typed search" alpha.txt

kill -TERM "$pid"
echo "waiting for the program to end on SIGTERM" >&2
status=0
wait "$pid" || status=$?
[[ $status -eq $((128 + 15)) ]] || fail "the program ended with status $status, not by SIGTERM"
cmp "$work/before.ini" "$ini" || fail "the settings file changed: $(cat "$ini")"
[[ $(ls -A "$XDG_CONFIG_HOME") == "$before_listing" ]] ||
  fail "the settings folder changed: $(ls -A "$XDG_CONFIG_HOME")"
echo "SIGTERM end to end: ok"
