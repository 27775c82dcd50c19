#!/usr/bin/env bash
# How often the idle tray program wakes: it starts on an Xvfb of its own with a real tray (trayer),
# waits until the icon is in the tray and the splash has gone, then counts the context switches of
# all its threads over a span (voluntary ones are wake-ups from sleep), from /proc/PID/task/*/status.
# Usage: bench/desktop/idle_wakeups.sh <kelvane program> <x_selection_owner helper> [seconds, 10]
set -euo pipefail
program=$(realpath "$1")
selection_owner=$(realpath "$2")
span=${3:-10}
top=$(cd "$(dirname "$0")/../.." && pwd)

. "$top/tests/support/e2e_session.sh"
. "$top/tests/support/x_tray.sh"
require_tools Xvfb trayer xwininfo xprop xdotool

start_xvfb || { echo "Xvfb did not start"; exit 1; }
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" KELVANE_CONFIG_HOME="$work/config"
cd "$work"
start_tray "$selection_owner" || { echo "the tray never started"; exit 1; }

"$program" >"$work/kelvane.log" 2>&1 &
kelvane=$!
pids+=($kelvane)
icon=
wait_for 60 find_tray_icon || { echo "no tray icon appeared"; print_logs; exit 1; }
# The splash shows for three timer ticks; the program is idle once it has gone.
splash_shown() { xdotool search --all --onlyvisible --pid $kelvane --name '^Kelvane$' >/dev/null; }
wait_for 60 splash_shown || { echo "no splash"; print_logs; exit 1; }
wait_for 60 eval '! splash_shown' || { echo "the splash stayed"; print_logs; exit 1; }

# One line per thread: its id, name, voluntary and involuntary switches so far.
sample() {
  local task
  for task in /proc/$kelvane/task/*; do
    awk -v id="${task##*/}" '$1 == "Name:" {n = $2} $1 == "voluntary_ctxt_switches:" {v = $2}
      $1 == "nonvoluntary_ctxt_switches:" {i = $2} END {print id, n, v, i}' "$task/status"
  done
}
sample >"$work/before"
sleep "$span"
sample >"$work/after"
echo "context switches of the idle program in $span s (voluntary involuntary), by thread:"
join "$work/before" "$work/after" | awk '{v = $6 - $3; i = $7 - $4; tv += v; ti += i; print "  " $2, v, i}
  END {print "total", tv, ti}'
