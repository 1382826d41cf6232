#!/usr/bin/env bash
# End to end, as a screen reader reads it over AT-SPI: the main window is a frame,
# the progress line is a label, the results list tells its count once the search
# has ended, or why it found nothing, and that it is out of date once another
# field changed, and which entry is selected as the keyboard moves (Home, End),
# and the folder chooser's tree is named and holds tree items only, no header.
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

stale="Список устарел: расширение, каталог или «с подкаталогами» изменились после поиска."
stale+=" Чтобы искать заново, измените «часть имени»."

# Replaces the text of the field with the accessible name by typing. The folder
# field's label reads as the field does: that field is the name field's Shift+Tab.
type_into() {  # FIELD TEXT
  if [[ $1 == каталог ]]; then
    click_control "часть имени"
    xdotool key --clearmodifiers shift+Tab
  else
    click_control "$1"
  fi
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$2"
}

read_notes() {
  type_into "расширение" "x"
  check count Quarrow "найдено: 3"$'\n'"$stale" || fail "the list does not say it is out of date"
  xdotool key BackSpace
  check count Quarrow "найдено: 3" || fail "the list is still out of date"

  type_into "часть имени" "zzz"
  check count Quarrow "Ничего не найдено." || fail "the empty list does not say why"
  type_into "каталог" "$work/missing"
  check count Quarrow "Ничего не найдено."$'\n'"$stale" ||
    fail "the empty list does not say it is out of date"
  type_into "часть имени" "hit"
  check count Quarrow "Ничего не найдено: такого каталога нет." ||
    fail "the list does not say that the folder is missing"
  type_into "каталог" "$tree/hit-one"
  type_into "часть имени" "hit"
  check count Quarrow "Ничего не найдено: это не каталог." ||
    fail "the list does not say that the folder is a file"
}

read_in_english() {
  expect_results "start-up search" hit-one hit-two hit-three
  check count Quarrow "found: 3" || fail "the list does not tell its count in English"
  type_into "part of name" "zzz"
  check count Quarrow "Nothing found." || fail "the empty list does not say why in English"
}

run_program "$program" read_window
run_program "$program" read_notes
write_settings "$ini" "$tree"
sed -i 's/^name=$/name=hit/' "$ini"
LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 run_program "$program" read_in_english
echo "accessibility end to end: ok"
