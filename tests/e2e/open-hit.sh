#!/usr/bin/env bash
# End to end: "Открыть" and "Открыть папку" from the results list's context menu,
# a double click, Enter, and the menu opened with the Menu key hand the entry to
# the desktop as a user's desktop would get it. xdg-open runs a
# test handler, made the default application in private XDG folders, that
# writes down the path it was given; a stand-in file manager on the session bus
# writes down the D-Bus call it was given.
# Usage: open-hit.sh PATH/TO/Quarrow PATH/TO/filemanager-recorder
set -euo pipefail
source "$(dirname "$0")/lib.sh"
begin_test "$@"
recorder=$(readlink -f "$2")

tree=$work/tree
name="it's a \"hit\".txt"
mkdir -p "$tree/a b"
echo text >"$tree/a b/$name"
write_settings "$ini" "$tree"
sed -i 's/^name=$/name=hit/' "$ini"

# The handler, the default for the entry's type and for folders. xdg-open takes
# the generic way when no desktop is named.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$work/record" <<SH
#!/bin/sh
printf '%s' "\$1" >"$work/opened.part" && mv "$work/opened.part" "$work/opened"
SH
chmod +x "$work/record"
cat >"$XDG_DATA_HOME/applications/quarrow-test-record.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Record
Exec=$work/record %f
DESKTOP
type=$(xdg-mime query filetype "$tree/a b/$name" | sed 's/;.*//')
printf '[Default Applications]\n%s=quarrow-test-record.desktop\ninode/directory=quarrow-test-record.desktop\n' \
  "$type" >"$XDG_CONFIG_HOME/mimeapps.list"

# The handler writes its file whole; the desktop starts it in its own time.
opened_is() {  # PATH
  eventually test -f "$work/opened"
  [[ $(cat "$work/opened") == "$1" ]]
}
file_manager_on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.FileManager1 | grep -q 'boolean true'
}
activatable() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames | grep -q '"org.freedesktop.FileManager1"'
}

open_and_show() {
  expect_results "start-up search" "$name"

  choose_from_menu "$name" 1
  opened_is "$tree/a b/$name" || fail "Open handed over $(cat "$work/opened" 2>/dev/null)"
  rm "$work/opened"

  # A double click, Enter on the selected entry, and the keyboard's menu, whose
  # first entry is "Открыть", open it the same way.
  local how
  for how in "double click" Return "Menu Return"; do
    if [[ $how == "double click" ]]; then
      click_control "$name" 1 2
    else
      # shellcheck disable=SC2086
      xdotool key --delay 150 $how
    fi
    opened_is "$tree/a b/$name" || fail "$how handed over $(cat "$work/opened" 2>/dev/null)"
    rm "$work/opened"
  done

  # No file manager on this bus: the folder opens with its default application.
  ! activatable || fail "this session can start a file manager; the test needs one without"
  choose_from_menu "$name" 2
  opened_is "$tree/a b/" || fail "Show in folder opened $(cat "$work/opened" 2>/dev/null)"
  rm "$work/opened"

  "$recorder" "$work/calls" &
  local stand_in=$!
  eventually file_manager_on_bus
  choose_from_menu "$name" 2
  eventually test -s "$work/calls"
  kill "$stand_in"
  local uri
  uri=$(/usr/bin/python3 -c 'import sys, urllib.parse, os
print("file://" + urllib.parse.quote(os.fsencode(sys.argv[1]), safe="/"))' "$tree/a b/$name")
  [[ $(cat "$work/calls") == "ShowItems"$'\t'"$uri"$'\t' ]] ||
    fail "the file manager got $(cat "$work/calls")"
  [[ ! -e $work/opened ]] || fail "a file manager answered, yet the folder opened too"
}

run_program "$program" open_and_show
echo "open and show in folder end to end: ok"
