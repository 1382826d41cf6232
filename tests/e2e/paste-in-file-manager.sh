#!/usr/bin/env bash
# End to end: Ctrl+C on a found entry, then Ctrl+V in a real file manager (Thunar) puts a copy
# of the file into the folder it shows. Thunar pastes only what the clipboard offers as copied
# files, not a bare URL list. Skipped (77) where Thunar is not installed.
# Usage: paste-in-file-manager.sh PATH/TO/Quarrow
set -euo pipefail
source "$(dirname "$0")/lib.sh"
if [[ -z "${QUARROW_IN_DBUS:-}" ]] && ! command -v thunar >/dev/null; then
  echo "SKIP: Thunar is not installed" >&2
  exit 77
fi
begin_test "$@"

tree=$work/tree
target=$work/target
name="it's a «hit».txt"
mkdir -p "$tree/a b" "$target"
echo "the file's own bytes" >"$tree/a b/$name"
write_settings "$ini" "$tree"
sed -i 's/^name=$/name=hit/' "$ini"

# The file manager comes up first, showing the folder to paste into; it hears of the copy as
# any running file manager would.
thunar "$target" >"$work/thunar.log" 2>&1 &
thunar_pid=$!
# Thunar ends with the status of its SIGTERM, which is no failure of the test.
trap 'kill "$thunar_pid" 2>/dev/null || true; wait "$thunar_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
thunar_window=$(xdotool search --sync --onlyvisible --class '^Thunar$' | head -n 1)

clipboard_targets() { xclip -o -selection clipboard -t TARGETS 2>/dev/null; }
copied() { clipboard_targets | grep -qx 'text/uri-list'; }
pasted() { cmp -s "$tree/a b/$name" "$target/$name"; }
# Thunar asks the clipboard what it holds in its own time, and Ctrl+V does nothing until
# then; the keys are sent again until the copy arrives. A paste that did go through makes
# the file appear within moments, so a second one never comes after it.
paste_into_file_manager() {
  local try waited
  for try in 1 2 3 4 5 6; do
    xdotool windowactivate --sync "$thunar_window" key --clearmodifiers ctrl+v
    for waited in $(seq 30); do
      pasted && return 0
      sleep 0.1
    done
    echo "nothing pasted after Ctrl+V number $try" >&2
  done
  return 1
}

copy_and_paste() {
  expect_results "start-up search" "$name"
  click_control "$name"
  xdotool key --clearmodifiers ctrl+c
  eventually copied
  paste_into_file_manager ||
    fail "Thunar pasted nothing from a clipboard that offers" $(clipboard_targets)
}

run_program "$program" copy_and_paste
echo "paste in a file manager end to end: ok"
