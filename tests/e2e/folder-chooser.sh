#!/usr/bin/env bash
# End to end: open the folder chooser with a click on the folder button, pick a
# folder with the keyboard, press Ok, type a name part and check that the
# results come from the chosen folder.
# Usage: folder-chooser.sh PATH/TO/Quarrow
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"
# The chooser's second place is the home folder: make it the fixture.
export HOME=$work/home
mkdir -p "$HOME/picked/deeper" "$work/tree"
touch "$HOME/picked/alpha-picked.txt" "$HOME/picked/deeper/alpha-deeper.txt" "$work/tree/alpha.txt"
write_settings "$ini" "$work/tree"

choose_and_search() {
  click_control "выбрать каталог"
  xdotool search --sync --onlyvisible --name '^Выбор директории' >/dev/null
  # The top node is selected on the first opening: down to the root, down to
  # home, open it, down to its first folder, then Ok by Enter.
  xdotool key --delay 150 Down Down Right Down Return
  wait_gone '^Выбор директории'
  xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Quarrow\? Select path')"
  xdotool type --delay 40 alpha
  expect_results "search in the chosen folder" alpha-picked.txt alpha-deeper.txt
}

run_program "$program" choose_and_search
saved=$(sed -n 's/^dir=//p' "$ini")
[[ $saved == "$HOME/picked" ]] || fail "chosen folder not saved: $saved"
echo "folder chooser end to end: ok"
