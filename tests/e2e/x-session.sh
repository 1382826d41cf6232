#!/usr/bin/env bash
# Runs a command inside a private X server with a window manager and its own
# D-Bus session (so the assistive-technology bus is private too).
# Usage: x-session.sh COMMAND [ARGS...]
set -euo pipefail

# Each session gets its own runtime folder before its bus starts: the
# assistive-technology bus keeps its socket there, and sessions run side by side.
if [[ -z "${QUARROW_IN_DBUS:-}" ]]; then
  export QUARROW_IN_DBUS=1
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  exec dbus-run-session -- "$0" "$@"
fi

runtime=$XDG_RUNTIME_DIR
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp -noreset >"$runtime/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 -u "$fd" display
export DISPLAY=":$display"
dbus-update-activation-environment DISPLAY
openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
wm=$!

cleanup() {
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$wm" "$xvfb" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

# The window manager is ready once it owns the screen's manager selection.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# Start the assistive-technology bus before any program, so each one finds it.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb
"$@"
