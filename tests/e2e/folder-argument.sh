#!/usr/bin/env bash
# End to end: "Quarrow FOLDER" searches FOLDER for the restored name part, not
# the folder the settings hold, and shows it in the folder field; a relative
# FOLDER goes there, and into the settings, made absolute.
# Usage: folder-argument.sh PATH/TO/Quarrow
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"

given="$work/given folder"
mkdir -p "$work/restored" "$given/sub"
touch "$work/restored/alpha-restored" "$given/alpha-given.txt" "$given/sub/alpha-deeper"
write_settings "$ini" "$work/restored"
sed -i 's/^name=$/name=alpha/' "$ini"

searched_in_given() {
  expect_results "start-up search in the given folder" alpha-given.txt alpha-deeper
  local shown
  shown=$("$here/atspi.py" text Quarrow "каталог") || fail "no folder field"
  [[ $shown == "$given" ]] || fail "the folder field shows $shown"
}

program_args=("$given")
run_program "$program" searched_in_given

write_settings "$ini" "$work/restored"
sed -i 's/^name=$/name=alpha/' "$ini"
program_args=("./given folder/sub/..")
(cd "$work" && run_program "$program" searched_in_given)
grep -qxF "dir=$given" "$ini" || fail "the settings hold $(grep '^dir=' "$ini")"
echo "folder argument end to end: ok"
