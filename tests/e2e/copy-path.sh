#!/usr/bin/env bash
# End to end: act on a found entry the way a user does. Right-click an entry,
# choose "Копировать путь" and read the clipboard as a terminal (text) and as a
# file manager (a file URL list) would; Ctrl+C on an entry whose name is no
# valid UTF-8, which a terminal gets quoted; and the focus that a screen reader follows through the list.
# Usage: copy-path.sh PATH/TO/Quarrow
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"

tree=$work/tree
quoted="it's \"one\" hit.txt"
odd=$'caf\xe9 hit'
odd_shown=$'caf\xef\xbf\xbd hit'  # as the list shows it: U+FFFD for the stray byte
mkdir -p "$tree/a b" "$tree/c"
touch "$tree/a b/$quoted" "$tree/c/$odd" "$tree/c/hit-three"
write_settings "$ini" "$tree"
sed -i 's/^name=$/name=hit/' "$ini"

file_url() { /usr/bin/python3 -c 'import sys, urllib.parse, os
print("file://" + urllib.parse.quote(os.fsencode(sys.argv[1]), safe="/"))' "$1"; }
clipboard() { xclip -o -selection clipboard "$@"; }
clipboard_is() {  # EXPECTED [XCLIP_ARGS...]
  local expected=$1
  shift
  [[ $(clipboard "$@" 2>/dev/null) == "$expected" ]]
}
# Waits for a copy, which the program makes in its own time, to replace the text.
copied_over() {  # TEXT_BEFORE
  eventually not_clipboard "$1"
}
not_clipboard() { ! clipboard_is "$1"; }

act_on_hits() {
  expect_results "start-up search" "$quoted" "$odd_shown" hit-three
  choose_from_menu "$quoted" 3
  copied_over ""
  clipboard_is "$tree/a b/$quoted" ||
    fail "the clipboard holds $(clipboard | od -c | head -n 3), not the entry's path"
  clipboard_is "$(file_url "$tree/a b/$quoted")"$'\r' -t text/uri-list ||
    fail "the clipboard's URL list is $(clipboard -t text/uri-list | od -c | head -n 3)"

  click_control "$odd_shown"
  xdotool key --clearmodifiers ctrl+c
  copied_over "$tree/a b/$quoted"
  # Text for a terminal: a byte outside UTF-8 quoted, as a shell reads it back.
  clipboard_is "'$tree/c/caf'\$'\\351'' hit'" ||
    fail "Ctrl+C copied $(clipboard | od -c | head -n 3), not the entry's quoted path"
  [[ $(bash -c "printf %s $(clipboard)") == "$tree/c/$odd" ]] ||
    fail "bash does not read the copied text back as the entry's path"

  # Moving through the list tells assistive technology which entry is current.
  # Pressed again, the keys end on the same entry.
  "$here/atspi.py" focus-after-keys Quarrow hit-three Up Down Down ||
    fail "the screen reader was not told of the entry the keyboard moved to"
}

run_program "$program" act_on_hits
echo "copy path end to end: ok"
