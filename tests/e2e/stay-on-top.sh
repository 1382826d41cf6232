#!/usr/bin/env bash
# End to end: a main window kept on top must never cover the program's own
# modal windows, the folder chooser and the error box of a failed save.
# Usage: stay-on-top.sh PATH/TO/Quarrow
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"
write_settings "$ini" "$work"
sed -i 's/^ontop=0/ontop=1/' "$ini"

# Client windows from bottom to top, as the window manager stacks them.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'; }
above() {  # LOWER UPPER (decimal ids): true when UPPER stands above LOWER
  local order lower upper
  order=$(stacking | tr ' ' '\n')
  lower=$(grep -n -x "$(printf '0x%x' "$1")" <<<"$order" | cut -d: -f1)
  upper=$(grep -n -x "$(printf '0x%x' "$2")" <<<"$order" | cut -d: -f1)
  [[ -n $lower && -n $upper && $upper -gt $lower ]]
}
on_top() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }

modal_windows_stay_above() {
  local main chooser box
  main=$(xdotool search --onlyvisible --name '^Quarrow\? Select path' | head -n 1)
  eventually on_top "$main"

  click_control "выбрать каталог"
  chooser=$(xdotool search --sync --onlyvisible --name '^Выбор директории' | head -n 1)
  eventually above "$main" "$chooser"
  xdotool windowactivate --sync "$chooser" key --clearmodifiers alt+F4
  wait_gone '^Выбор директории'
  eventually on_top "$main"

  # A folder where the settings file should be makes every save fail.
  rm -f "$ini"
  mkdir "$ini"
  xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4
  box=$(xdotool search --sync --onlyvisible --name '^Quarrow$' | head -n 1)
  eventually above "$main" "$box"
  xdotool windowactivate --sync "$box" key Return
  wait_gone '^Quarrow$'
  xdotool search --onlyvisible --name '^Quarrow\? Select path' >/dev/null ||
    fail "the main window closed although its settings could not be saved"
  rmdir "$ini"
}

run_program "$program" modal_windows_stay_above
grep -q '^ontop=1$' "$ini" || fail "the second close did not save"
echo "stay on top end to end: ok"
