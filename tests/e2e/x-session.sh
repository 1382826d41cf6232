#!/usr/bin/env bash
# Runs a command inside a private X server with a window manager and its own
# D-Bus session (so the assistive-technology bus is private too).
# Usage: x-session.sh COMMAND [ARGS...]
set -euo pipefail

source "$(dirname "$0")/lib.sh"

# Each session gets its own runtime folder before its bus starts: the
# assistive-technology bus keeps its socket there, and sessions run side by side.
# The bus has a configuration of its own: the only service it can start is the
# assistive-technology bus, never one the machine happens to have installed,
# such as a file manager.
if [[ -z "${QUARROW_IN_DBUS:-}" ]]; then
  export QUARROW_IN_DBUS=1
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  a11y_service=/usr/share/dbus-1/services/org.a11y.Bus.service
  [[ -f $a11y_service ]] || fail "$a11y_service is missing: install at-spi2-core"
  mkdir "$XDG_RUNTIME_DIR/services"
  cp "$a11y_service" "$XDG_RUNTIME_DIR/services/"
  cat >"$XDG_RUNTIME_DIR/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$XDG_RUNTIME_DIR/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  # Removed once the bus has ended: it watches its configuration until then.
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  dbus-run-session --config-file="$XDG_RUNTIME_DIR/bus.conf" -- "$0" "$@"
  exit
fi

# The tests read the window's own Russian names: no language is asked for.
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES

runtime=$XDG_RUNTIME_DIR
started() {  # PID NAME LOG: fails, with the log, when the process has ended
  kill -0 "$1" 2>/dev/null || fail "$2 ended before it was ready: $(cat "$3")"
}

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp -noreset >"$runtime/xvfb.log" 2>&1 &
xvfb=$!
until read -r -t 1 -u "$fd" display; do started "$xvfb" Xvfb "$runtime/xvfb.log"; done
export DISPLAY=":$display"
dbus-update-activation-environment DISPLAY
openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
wm=$!

cleanup() {
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$wm" "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# The window manager is ready once it owns the screen's manager selection.
wm_ready() {
  started "$wm" openbox "$runtime/openbox.log"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
eventually wm_ready

# Start the assistive-technology bus before any program, so each one finds it.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb
"$@"
