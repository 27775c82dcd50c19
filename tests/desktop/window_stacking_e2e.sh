#!/usr/bin/env bash
# The program's dialogs under a real window manager (openbox), with the main window staying on top
# as it does by default: New Password Entry, Options and the Exit question, each opened by its keys,
# must be transient for the main window and stacked above it, as the window manager reports it.
# There is no tray, so the main window shows when the splash goes. Every step waits for its
# condition; a failure prints every log and the window manager's view of the windows.
# Needs Xvfb, openbox, xdotool, xwininfo and xprop (and import for screenshots).
# Usage: window_stacking_e2e.sh <kelvane program> [folder for screenshots]
# QT_SCALE_FACTOR, when set, is passed to the program.
set -euo pipefail
program=$(realpath "$1")
shots=${2:+$(realpath "$2")}

. "$(dirname "$0")/../support/e2e_session.sh"
require_tools Xvfb openbox xdotool xwininfo xprop

fail() {
  echo "FAIL: $*"
  print_logs
  if [ -n "${DISPLAY:-}" ]; then
    echo "--- stacking: $(xprop -root _NET_CLIENT_LIST_STACKING 2>&1)"
    for w in $(xdotool search --classname kelvane 2>/dev/null); do
      echo "--- window $w: $(xprop -id "$w" WM_NAME WM_TRANSIENT_FOR _NET_WM_STATE 2>&1 | tr '\n' ' ')"
    done
  fi
  exit 1
}

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }

start_xvfb || fail "Xvfb did not start or does not answer"
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export KELVANE_CONFIG_HOME="$work/config"
cd "$work"

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wm_settled() { wm_running || ! kill -0 $openbox 2>/dev/null; }
openbox --sm-disable >"$work/openbox.log" 2>&1 &
openbox=$!
pids+=($openbox)
wait_for 60 wm_settled
wm_running || fail "openbox did not take the screen"

"$program" >"$work/kelvane.log" 2>&1 &
kelvane=$!
pids+=($kelvane)
running() { kill -0 $kelvane 2>/dev/null || fail "the program ended"; }

# find_window NAME: sets $found to the program's viewable window titled exactly NAME.
found=
find_window() {
  running
  found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$found" ]
}
wait_for 60 find_window 'Kelvane - Untitled' || fail "the main window did not show"
main=$found
above() { xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
wait_for 60 above || fail "the main window does not stay on top"
active() { xprop -root _NET_ACTIVE_WINDOW | grep -qi "$(printf '0x%x' "$main")"; }
focus_main() {
  xdotool windowactivate "$main" 2>/dev/null || true
  active
}
wait_for 60 focus_main || fail "the main window never became the active window"
shot main-window

# The position of a window in the window manager's stacking order, bottom first.
stack_position() {
  xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr ',' '\n' | tr -d ' ' |
    grep -nix "$(printf '0x%x' "$1")" | cut -d: -f1
}
dialog=
placed_above() {
  local transient d m
  transient=$(xprop -id "$dialog" WM_TRANSIENT_FOR 2>/dev/null | awk '{print $NF}')
  [ "$((transient))" = "$main" ] || return 1
  d=$(stack_position "$dialog")
  m=$(stack_position "$main")
  [ -n "$d" ] && [ -n "$m" ] && [ "$d" -gt "$m" ]
}
# Whether window $1 with its frame lies fully on the screen.
on_screen() {
  local geometry x y w h extents l r t b
  geometry=$(xwininfo -id "$1") || return 1
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
  w=$(awk '/Width:/ {print $2}' <<<"$geometry")
  h=$(awk '/Height:/ {print $2}' <<<"$geometry")
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  [ -n "$extents" ] || return 1
  IFS=, read -r l r t b <<<"$extents"
  [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] && [ $((x + w + r)) -le "$screen_width" ] &&
    [ $((y + h + b)) -le "$screen_height" ]
}
screen_width=$(xwininfo -root | awk '/Width:/ {print $2}')
screen_height=$(xwininfo -root | awk '/Height:/ {print $2}')
gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# check_dialog TITLE SHOT KEYS... : the keys open the dialog TITLE over the main window; Escape closes it.
check_dialog() {
  local title=$1 picture=$2
  shift 2
  wait_for 60 focus_main || fail "the main window is not active before $title"
  xdotool key --delay 100 "$@"
  wait_for 60 find_window "$title" || fail "$title did not open"
  dialog=$found
  wait_for 60 placed_above || { shot "$picture"; fail "$title is not transient for the main window and above it"; }
  wait_for 60 on_screen "$dialog" || { shot "$picture"; fail "$title is not fully on the screen"; }
  echo "$title: transient for the main window, above it and on the screen"
  shot "$picture"
  xdotool key Escape
  wait_for 60 gone "$title" || fail "$title did not close on Escape"
}

check_dialog 'Password Item Properties' new-password-entry alt+f n p
check_dialog 'Options' options alt+e o
check_dialog 'Confirm' exit-question alt+f x
echo "1 passed, 0 failed"
