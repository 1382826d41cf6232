# Shared steps of the end-to-end tests.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
program_args=()

# Called with the test's arguments (the program's path): runs the test again
# inside its own X session, then sets program, a scratch folder work that goes
# away at the end, and a settings folder inside it whose file is ini.
begin_test() {  # PROGRAM
  if [[ -z "${QUARROW_IN_DBUS:-}" ]]; then
    exec "$here/x-session.sh" "$0" "$@"
  fi
  program=$(readlink -f "$1")
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export XDG_CONFIG_HOME=$work/config
  ini=$XDG_CONFIG_HOME/Quarrow.INI
}

# For a test that mounts quarrow-slowfs: skips it (exit 77) where FUSE cannot
# be used here, and has the daemons it starts, their ids put in the array
# daemons, stopped by unmount_all and at its end.
use_fuse() {
  daemons=()
  trap 'unmount_all; rm -rf "$work"' EXIT
  local probe fusermount
  if ! { exec {probe}<>/dev/fuse; } 2>/dev/null; then
    echo "SKIP: no usable /dev/fuse here" >&2
    exit 77
  fi
  exec {probe}>&-
  fusermount=$(command -v fusermount3 || true)
  if [[ $EUID -ne 0 && ! -u $fusermount ]]; then
    echo "SKIP: not root, and no set-user-ID fusermount3 to mount with" >&2
    exit 77
  fi
}
unmount_all() {
  local pid
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${daemons[@]}"; do wait "$pid" 2>/dev/null || true; done
  daemons=()
}

# A settings file with the given folder and an empty name part.
write_settings() {  # FILE FOLDER
  mkdir -p "$(dirname "$1")"
  cat >"$1" <<INI
[Form1_poz]
Left=40
Top=30
Width=500
Height=360
[str]
dir=$2
name=
ext=
[bool]
recursive=1
ontop=0
INI
}

# Starts the program (with the arguments in the array program_args, if set),
# waits for its window, runs the given steps, closes it with the window
# manager's close request and waits for the program to end.
run_program() {  # PROGRAM STEP...
  local program=$1
  shift
  "$program" "${program_args[@]}" &
  local pid=$!
  local win
  win=$(xdotool search --sync --onlyvisible --name '^Quarrow\? Select path' | head -n 1)
  # Keys typed before the window has the focus would go nowhere.
  xdotool windowactivate --sync "$win"
  "$@"
  close_and_wait "$pid" "$win"
}

# Asks the window to close and waits for the program to end. A request the
# window manager let fall (the window still there, alone, after a while) is
# asked again; a program that stays after its window went, or that shows
# another window instead, fails with what its threads are doing.
close_and_wait() {  # PID WINDOW
  local pid=$1 win=$2 tries
  for tries in 1 2; do
    xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4
    echo "waiting for the program to end on the close request" >&2
    if ended_within 30 "$pid"; then
      wait "$pid" || fail "the program ended with status $?"
      return 0
    fi
    local windows
    windows=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort -u)
    [[ $windows == "$win" ]] || break
    echo "the close request left the window as it was: asked again" >&2
  done
  report_stuck "$pid"
  fail "the program did not end on the close request"
}

ended_within() {  # SECONDS PID
  local until=$((SECONDS + $1))
  while ((SECONDS < until)); do
    kill -0 "$2" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# What a program that does not end shows and where its threads wait.
report_stuck() {  # PID
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    echo "window of the program: $(xdotool getwindowname "$w")" >&2
  done
  "$here/atspi.py" dump Quarrow >&2 || true
  grep -H . /proc/"$1"/task/*/wchan >&2 2>/dev/null || true
  if command -v gdb >/dev/null; then
    timeout 60 gdb -batch -p "$1" -ex 'thread apply all bt 12' >&2 2>/dev/null || true
  fi
  kill -KILL "$1" 2>/dev/null || true
}

expect_results() {  # WHAT NAME...
  local what=$1
  shift
  echo "waiting for the results of the $what" >&2
  "$here/atspi.py" wait-list Quarrow "$@" || fail "$what"
}

# Waits until the command succeeds: the window manager restacks and restyles
# windows asynchronously, and other programs answer in their own time. There is
# no limit here; the test's own timeout is the limit, and the log then tells
# what was awaited.
eventually() {
  "$@" && return 0
  echo "waiting until: $*" >&2
  until "$@"; do sleep 0.1; done
}

# Waits until no visible window has a title matching the pattern.
wait_gone() {  # TITLE_PATTERN
  eventually no_window_titled "$1"
}
no_window_titled() { ! xdotool search --onlyvisible --name "$1" >/dev/null; }

click_control() {  # ACCESSIBLE_NAME [BUTTON] [CLICKS]
  local xy
  xy=$("$here/atspi.py" center Quarrow "$1") || fail "no control named $1"
  local click=(click --repeat "${3:-1}" --delay 100 "${2:-1}")
  # A synchronous move to where the pointer already is waits for a motion that
  # never comes.
  local X Y
  eval "$(xdotool getmouselocation --shell | grep -E '^[XY]=')"
  if [[ "$X $Y" == "$xy" ]]; then
    xdotool "${click[@]}"
  else
    # shellcheck disable=SC2086
    xdotool mousemove --sync $xy "${click[@]}"
  fi
}

visible_windows() { xdotool search --onlyvisible --class '^Quarrow$' 2>/dev/null | wc -l; }

# Opens the results list's context menu on the named entry with the right mouse
# button, and chooses its N-th entry with the keyboard.
choose_from_menu() {  # ENTRY_NAME N
  local before
  before=$(visible_windows)
  click_control "$1" 3
  # Keys sent before the menu is up would move through the list instead.
  eventually test "$(visible_windows)" -gt "$before" || fail "no menu opened on $1"
  local keys=()
  for _ in $(seq "$2"); do keys+=(Down); done
  xdotool key --delay 100 "${keys[@]}" Return
}
