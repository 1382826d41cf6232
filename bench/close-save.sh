#!/usr/bin/env bash
# What one close of the window asks of the disk: the rewrites of the settings
# file (a new file renamed over it) and the syncs, counted by strace over the
# whole run of the window (offscreen) from start to end, for a first save (no
# settings file yet) and for a save over the file the first one left.
# Goal: one rewrite and two syncs (the new file and its folder) per close.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/env.sh
bin=${BIN:-build/release/bin}
require_built "$bin/quarrow-window-bench"
command -v strace >/dev/null || bench_fail "strace is missing; install it with: bash scripts/install-deps"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/config"

count() {  # PATTERN: system calls of those names begun, in the trace
  grep -cE "^[0-9]+ +($1)\(" "$scratch/trace" || true
}

close_once() {  # LABEL
  # A sanitizer build's leak check cannot run under strace.
  ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen strace -f -qq -o "$scratch/trace" \
    -e trace=fsync,fdatasync,rename,renameat,renameat2 \
    "$bin/quarrow-window-bench" save "$scratch/config" >/dev/null 2>&1 ||
    bench_fail "the window did not close"
  printf '%-32s rewrites (renames) %s   syncs %s (fsync %s, fdatasync %s)   goal: 1 and 2\n' "$1" \
    "$(count 'rename|renameat|renameat2')" $(($(count fsync) + $(count fdatasync))) \
    "$(count fsync)" "$(count fdatasync)"
}

echo "close-save: one close of the window, system calls counted by strace"
close_once "first close (no settings file):"
close_once "close over the saved file:"
