#!/usr/bin/env bash
# End to end, as a screen reader reads it over AT-SPI: the main window is a frame,
# the progress line is a label, the results list tells its count once the search
# has ended and which entry is selected as the keyboard moves (Home, End), and the
# folder chooser's tree is named and holds tree items only, no header.
# Usage: accessibility.sh PATH/TO/Quarrow
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

tree=$work/tree
mkdir -p "$tree/sub/deeper"
touch "$tree/hit-one" "$tree/sub/hit-two" "$tree/sub/deeper/hit-three"
write_settings "$ini" "$tree"
sed -i 's/^name=$/name=hit/' "$ini"
check() { "$here/a11y-check.py" "$@"; }

read_window() {
  expect_results "start-up search" hit-one hit-two hit-three
  check frame Quarrow \
    "Quarrow? Select path, extension and part of filename and i'll tell you if it is there!" ||
    fail "the main window is no frame"
  check count Quarrow "найдено: 3" || fail "the list does not tell its count"
  check label Quarrow "ход поиска" || fail "no progress line"

  click_control hit-two
  check selected Quarrow hit-three End || fail "End: the selection reads wrong"
  check selected Quarrow hit-one Home || fail "Home: the selection reads wrong"

  click_control "выбрать каталог"
  local chooser
  chooser=$(xdotool search --sync --onlyvisible --name '^Выбор директории' | head -n 1)
  check tree Quarrow "каталоги" "Компьютер" || fail "the chooser's tree reads wrong"
  xdotool windowactivate --sync "$chooser" key --clearmodifiers alt+F4
  wait_gone '^Выбор директории'
}

run_program "$program" read_window
echo "accessibility end to end: ok"
