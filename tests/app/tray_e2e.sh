#!/usr/bin/env bash
# The tray program end to end on a real X server with a real tray: it starts, its icon appears in
# the tray, a click shows the main window, and Exit from the tray menu ends it with the settings
# written. Every step waits for its condition (bounded generously, for loaded machines), and a
# failure prints every log: the program's, the tray's and the X server's.
# Needs Xvfb, trayer, xdotool, xwininfo and xprop.
# Usage: tray_e2e.sh <kelvane program> <x_selection_owner helper> [folder for screenshots]
set -euo pipefail
program=$(realpath "$1")
selection_owner=$(realpath "$2")
shots=${3:+$(realpath "$3")}

. "$(dirname "$0")/../support/e2e_session.sh"
. "$(dirname "$0")/../support/x_tray.sh"
require_tools Xvfb trayer xdotool xwininfo xprop

show_log() {
  echo "--- $1 ($2)"
  if [ -s "$2" ]; then sed "s/^/$1: /" "$2"; else echo "$1: (empty)"; fi
}

fail() {
  echo "FAIL: $*"
  show_log kelvane "$work/kelvane.log"
  show_log trayer "$work/trayer.log"
  show_log Xvfb "$work/xvfb.log"
  if [ -n "${DISPLAY:-}" ]; then
    echo "--- tray selection owner: $("$selection_owner" "$tray_selection" 2>&1 || true)"
    echo "--- windows"
    xwininfo -root -tree 2>&1 | sed 's/^/windows: /' || true
    for w in $(xdotool search --classname kelvane 2>/dev/null); do
      echo "--- window $w: $(xprop -id "$w" WM_NAME _NET_WM_PID _NET_WM_WINDOW_TYPE 2>&1 | tr '\n' ' ')"
      xwininfo -id "$w" 2>&1 | grep 'Map State' || true
    done
  fi
  exit 1
}

start_xvfb || fail "Xvfb did not start or does not answer"
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export KELVANE_CONFIG_HOME="$work/config"
cd "$work"

start_tray "$selection_owner" || fail "the tray never owned $tray_selection"

"$program" >"$work/kelvane.log" 2>&1 &
kelvane=$!
pids+=($kelvane)

find_icon() {
  kill -0 $kelvane 2>/dev/null || fail "the program ended at start"
  find_tray_icon
}
icon=
wait_for 60 find_icon || fail "no tray icon appeared"
[ -n "$shots" ] && import -window root "$shots/splash.png" 2>/dev/null || true

# The icon's centre, once the tray has given it its place and size.
icon_placed() {
  local geometry
  geometry=$(xwininfo -id "$icon") || return 1
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
  w=$(awk '/Width:/ {print $2}' <<<"$geometry")
  h=$(awk '/Height:/ {print $2}' <<<"$geometry")
  grep -q 'Map State: IsViewable' <<<"$geometry" && [ "$w" -gt 1 ] && [ "$h" -gt 1 ]
}
wait_for 60 icon_placed || fail "the tray icon never became viewable"
cx=$((x + w / 2))
cy=$((y + h / 2))

xdotool mousemove $cx $cy click 1
wait_for 60 xdotool search --onlyvisible --name '^Kelvane - Untitled$' >/dev/null ||
  fail "the main window did not show after the click"
echo "main window shown: Kelvane - Untitled"
[ -n "$shots" ] && import -window root "$shots/main-window.png" 2>/dev/null || true

# The program's popups (menus) on the screen: viewable override-redirect windows.
popups() {
  local w
  for w in $(xdotool search --onlyvisible --pid $kelvane 2>/dev/null); do
    xwininfo -id "$w" -all 2>/dev/null | grep -q 'Override Redirect State: yes' && echo "$w"
  done
  return 0
}
before=$(popups)
menu=
menu_shown() {
  local w
  for w in $(popups); do grep -qx "$w" <<<"$before" || { menu=$w; return 0; }; done
  return 1
}

# Exit from the tray menu, confirmed.
xdotool mousemove $cx $cy click 3
wait_for 60 menu_shown || fail "the tray menu did not open"
# A click on its last item, "Exit": a pointer click reaches the menu whatever has the keyboard.
geometry=$(xwininfo -id "$menu")
mx=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
my=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
mw=$(awk '/Width:/ {print $2}' <<<"$geometry")
mh=$(awk '/Height:/ {print $2}' <<<"$geometry")
xdotool mousemove $((mx + mw / 2)) $((my + mh - 8))
# A small move first, so that the menu has seen the pointer over the item it then clicks.
xdotool mousemove_relative 1 0 click 1
confirm=
find_confirm() { confirm=$(xdotool search --onlyvisible --name '^Confirm$' | head -n1) && [ -n "$confirm" ]; }
wait_for 60 find_confirm || fail "Exit asked no question"
# There is no window manager: the question gets the keyboard explicitly.
xdotool windowfocus --sync "$confirm" key y
wait_for 60 bash -c "! kill -0 $kelvane 2>/dev/null" || fail "the program did not end after Exit"
wait $kelvane 2>/dev/null || true

settings="$work/config/settings.conf"
[ -f "$settings" ] || fail "no settings file written"
for value in 'LastUsed=text:Untitled' 'StayOnTop=int:1' 'AutoAddURL=int:1' 'WindowWidth=int:' 'WindowState=int:0'; do
  grep -q "^$value" "$settings" || fail "settings lack $value: $(cat "$settings")"
done
echo "settings written:"
sed 's/^/  /' "$settings"
echo "1 passed, 0 failed"
