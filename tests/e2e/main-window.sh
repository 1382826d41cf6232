#!/usr/bin/env bash
# End to end, as a user would: start the real program under a real X server and
# window manager, type a name part, read the results list over AT-SPI, close the
# window through the window manager and check what was saved. Three runs: the
# saved place and size must not creep.
# Usage: main-window.sh PATH/TO/Quarrow
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"

tree=$work/tree
mkdir -p "$tree/beta" "$tree/.hidden" "$tree/gamma"
touch "$tree/alpha.txt" "$tree/beta/Alpha2.doc" "$tree/.hidden/alpha3" "$tree/gamma/other"
write_settings "$ini" "$tree"

value() { sed -n "s/^$1=//p" "$ini"; }
geometry() { echo "$(value Left) $(value Top) $(value Width) $(value Height)"; }

type_alpha() {
  xdotool type --delay 40 alpha
  expect_results "typed search" alpha.txt Alpha2.doc
}
startup_results() { expect_results "start-up search" alpha.txt Alpha2.doc; }

run_program "$program" type_alpha
[[ $(value name) == alpha ]] || fail "name not saved: $(value name)"
[[ $(value dir) == "$tree" ]] || fail "folder not saved: $(value dir)"
first=$(geometry)
[[ $first == "40 30 500 360" ]] || fail "the restored place and size were not kept: 40 30 500 360 -> $first"

for run in 2 3; do
  run_program "$program" startup_results
  [[ $(geometry) == "$first" ]] || fail "run $run moved the window: $first -> $(geometry)"
done
echo "main window end to end: ok (geometry $first)"
