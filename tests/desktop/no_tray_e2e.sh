#!/usr/bin/env bash
# The tray program on an X desktop without a tray, end to end. First run: no tray at all, and the
# desktop tools that name the web browser slow to answer; the main window shows when the splash
# goes, and its close box asks as Exit does and ends the program with the settings written. Second run: a tray starts after the program; the icon docks in it, and from
# then the close box hides the window. Every step waits for its condition; a failure prints every log.
# Needs Xvfb, trayer, xdotool, xwininfo and xprop.
# Usage: no_tray_e2e.sh <kelvane program> <x_selection_owner helper> <x_close_window helper> [screenshots]
set -euo pipefail
program=$(realpath "$1")
selection_owner=$(realpath "$2")
close_window=$(realpath "$3")
shots=${4:+$(realpath "$4")}

. "$(dirname "$0")/../support/e2e_session.sh"
. "$(dirname "$0")/../support/x_tray.sh"
require_tools Xvfb trayer xdotool xwininfo xprop

fail() {
  echo "FAIL: $*"
  # Where each thread of a program that still runs stands.
  if [ -n "${kelvane:-}" ] && kill -0 "$kelvane" 2>/dev/null && command -v gdb >/dev/null; then
    gdb -p "$kelvane" -batch -ex "thread apply all bt" 2>&1 | sed 's/^/stack: /' || true
  fi
  print_logs
  if [ -n "${DISPLAY:-}" ]; then
    echo "--- tray selection owner: $("$selection_owner" "$tray_selection" 2>&1 || true)"
    xwininfo -root -tree 2>&1 | sed 's/^/windows: /' || true
  fi
  exit 1
}

start_xvfb || fail "Xvfb did not start or does not answer"
# The X11 tray only: no session bus, so no D-Bus tray either, and no desktop's platform theme.
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
cd "$work"

# start_program RUN: the program with a configuration folder of its own, its output in RUN.log.
# A start that could not open the display that answers everyone else (now and then, on a loaded
# machine) is tried again; each attempt's output is kept.
start_program() {
  run=$1
  local attempt
  for attempt in $(seq 5); do
    echo "attempt $attempt" >>"$work/$run.log"
    KELVANE_CONFIG_HOME="$work/$run" "$program" >>"$work/$run.log" 2>&1 &
    kelvane=$!
    pids+=($kelvane)
    wait_for 60 window_or_end || return 0
    running && return 0
    grep -q 'could not connect to display' "$work/$run.log" || return 0
  done
}
window_or_end() { ! running || main_window_visible; }
running() { kill -0 $kelvane 2>/dev/null; }
ended() { ! running; }
window=
main_window_visible() { window=$(xdotool search --onlyvisible --name '^Kelvane - Untitled$' | head -n1) && [ -n "$window" ]; }
main_window_shown() {
  running || fail "$run: the program ended"
  main_window_visible
}
main_window_hidden() { ! xdotool search --onlyvisible --name '^Kelvane - Untitled$' >/dev/null; }
click_close_box() { "$close_window" "$window" >/dev/null || fail "$run: the close request was not delivered"; }
confirm=
find_confirm() { confirm=$(xdotool search --onlyvisible --name '^Confirm$' | head -n1) && [ -n "$confirm" ]; }
settings_written() {
  local settings="$work/$run/settings.conf"
  [ -f "$settings" ] || fail "$run: no settings file written"
  for value in 'LastUsed=text:Untitled' 'WindowWidth=int:' 'WindowState=int:0'; do
    grep -q "^$value" "$settings" || fail "$run: settings lack $value: $(cat "$settings")"
  done
}

# No tray at all, and the desktop's tools that name the web browser answering late, as on a loaded
# machine: they must neither hold up the window nor turn into a question that blocks its close box.
mkdir "$work/slow-tools"
for tool in xdg-settings xdg-mime; do
  printf '#!/bin/sh\nexec sleep 30\n' >"$work/slow-tools/$tool"
  chmod +x "$work/slow-tools/$tool"
done
tray_owned "$selection_owner" && fail "a tray runs on the new X server"
PATH="$work/slow-tools:$PATH" start_program no-tray
wait_for 60 main_window_shown || fail "no-tray: the main window did not show when the splash went"
echo "no-tray: main window shown"
[ -n "$shots" ] && import -window root "$shots/no-tray-start.png" 2>/dev/null || true
click_close_box
wait_for 60 find_confirm || fail "no-tray: the close box asked no question"
xdotool windowfocus --sync "$confirm" key y
wait_for 60 ended || fail "no-tray: the program did not end after the question was answered"
wait $kelvane 2>/dev/null || true
settings_written
echo "no-tray: the close box ended the program, settings written"

# A tray that starts after the program.
start_program late-tray
wait_for 60 main_window_shown || fail "late-tray: the main window did not show when the splash went"
start_tray "$selection_owner" || fail "late-tray: the tray never owned $tray_selection"
icon=
find_icon() {
  running || fail "late-tray: the program ended"
  find_tray_icon
}
wait_for 60 find_icon || fail "late-tray: no icon docked in the tray that started late"
echo "late-tray: icon docked"
click_close_box
wait_for 60 main_window_hidden || fail "late-tray: the close box did not hide the window"
find_confirm && fail "late-tray: the close box asked to exit"
running || fail "late-tray: the program ended on close"
echo "late-tray: the close box hid the window"
kill -TERM $kelvane
wait_for 60 ended || fail "late-tray: the program did not end on SIGTERM"
wait $kelvane 2>/dev/null || true
settings_written
echo "1 passed, 0 failed"
