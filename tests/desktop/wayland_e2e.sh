#!/usr/bin/env bash
# The tray program as a native Wayland client.
#  1. Under a headless Weston: it starts, shows its main window with -p, shows it again when started
#     a second time (the hand-over), and ends on SIGTERM as Exit does, with its settings written.
#  2. The clipboard: a headless Weston has no seat, and Wayland hands the clipboard only to clients
#     of a seat, so this part runs Weston's X11 back end on the test's own Xvfb, whose keyboard is
#     the seat's: the keys Alt+E, C, P copy an entry's password, and wl-paste reads it back.
# Windows are found in Weston's scene graph (weston-debug). Needs weston, qt6-wayland, Xvfb,
# xdotool and wl-clipboard.
# Usage: wayland_e2e.sh <kelvane program> <kelvane-cli program>
set -euo pipefail
program=$(realpath "$1")
cli=$(realpath "$2")

. "$(dirname "$0")/../support/e2e_session.sh"
require_tools weston weston-debug Xvfb xdotool wl-paste

fail() {
  echo "FAIL: $*"
  print_logs
  exit 1
}

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
# A compositor on its own socket; the debug protocol lets weston-debug read its scene graph, and
# only its own clients see that.
start_weston() {
  export WAYLAND_DISPLAY=$1
  shift
  weston "$@" --socket="$WAYLAND_DISPLAY" --idle-time=0 --no-config --debug --log="$work/$WAYLAND_DISPLAY.log" 2>/dev/null &
  pids+=($!)
  wait_for 10 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "weston $* did not start"
}

# The program sees a Wayland session as a desktop has it, with no X server to fall back on, and
# Chromium as the default web browser (else it says at each showing that it found none).
export QT_QPA_PLATFORM=wayland KELVANE_CONFIG_HOME="$work/config" XDG_SESSION_TYPE=wayland
export XDG_CONFIG_HOME="$work/xdg"
mkdir -p "$XDG_CONFIG_HOME"
printf '[Default Applications]\nx-scheme-handler/http=chromium.desktop\nx-scheme-handler/https=chromium.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"
unset DISPLAY
cd "$work"
start_weston headless --backend=headless-backend.so

# The top-level windows Weston shows, by title.
windows() { weston-debug scene-graph 2>/dev/null | sed -n "s/.*role xdg_toplevel.*top-level window '\(.*\)' of .*/\1/p"; }
shows() { windows | grep -qx "$1"; }

"$program" -p >"$work/kelvane.log" 2>&1 &
kelvane=$!
pids+=($kelvane)
wait_for 30 shows 'Kelvane - Untitled' || fail "the main window did not show with -p; windows: $(windows | tr '\n' ',')"
echo "main window shown with -p: Kelvane - Untitled"

# A second start hands its request over and ends; the running program keeps one main window.
"$program" -p >"$work/second.log" 2>&1 || fail "the second start failed"
kill -0 $kelvane 2>/dev/null || fail "the program ended when started a second time"
[ "$(windows | grep -cx 'Kelvane - Untitled')" -eq 1 ] || fail "windows after the hand-over: $(windows | tr '\n' ',')"
echo "second start handed over"

kill -TERM $kelvane
wait_for 15 bash -c "! kill -0 $kelvane 2>/dev/null" || fail "the program did not end on SIGTERM"
wait $kelvane || fail "the program ended with status $?"
echo "ended on SIGTERM"

settings="$work/config/settings.conf"
[ -f "$settings" ] || fail "no settings file written"
for value in 'LastUsed=text:Untitled' 'WindowWidth=int:' 'WindowState=int:0'; do
  grep -q "^$value" "$settings" || fail "settings lack $value: $(cat "$settings")"
done
echo "settings written"

# 2. The clipboard, on a compositor with a seat.
"$cli" db-create "$work/clip.kvl" --no-password >"$work/cli.log" 2>&1 || fail "kelvane-cli db-create failed"
printf '\nClip-Secret-42\n' | "$cli" add "$work/clip.kvl" --description Bank --password-stdin >>"$work/cli.log" 2>&1 ||
  fail "kelvane-cli add failed"
# Weston's window covers only part of the X screen, so the pointer can leave it and come back.
start_xvfb || fail "Xvfb did not start or does not answer"
screen_width=900 screen_height=660
start_weston seated --backend=x11-backend.so --use-pixman --width=$screen_width --height=$screen_height
unset DISPLAY
xkeys() { DISPLAY=":$(head -n1 "$work/display")" xdotool "$@"; }

"$program" -p "$work/clip.kvl" >"$work/kelvane-clip.log" 2>&1 &
kelvane=$!
pids+=($kelvane)
wait_for 30 shows 'Kelvane - clip.kvl' || fail "the main window did not show the vault; windows: $(windows | tr '\n' ',')"

# Weston's X11 back end places its pointer only when the X pointer enters its window and follows it
# by relative motion after that; the X pointer starts inside that window, so a first move is lost
# and a click would land wherever Weston's pointer was (at first on the panel's terminal launcher).
# So the pointer leaves the window and enters it at the point, and the click waits until Weston's
# cursor is there. The point is the middle of the title bar's part on the screen, wherever Weston
# put the window.
cursor_at() {
  local x y
  read -r x y < <(weston-debug scene-graph 2>/dev/null | grep -A1 'role wl_pointer-cursor' |
    sed -n 's/.*position: (\([0-9-]*\), \([0-9-]*\)).*/\1 \2/p')
  [ -n "$x" ] && [ $((x - $1)) -le 0 ] && [ $((x - $1)) -ge -32 ] && [ $((y - $2)) -le 0 ] && [ $((y - $2)) -ge -32 ]
}
click_title_bar() {
  local left top right
  read -r left top right < <(weston-debug scene-graph 2>/dev/null | grep -A1 "top-level window 'Kelvane - clip.kvl'" |
    sed -n 's/.*position: (\([0-9-]*\), \([0-9-]*\)) -> (\([0-9-]*\), [0-9-]*).*/\1 \2 \3/p')
  [ -n "$left" ] || return 1
  [ "$left" -ge 0 ] || left=0
  [ "$right" -le $screen_width ] || right=$screen_width
  local x=$(((left + right) / 2)) y=$((top + 12))
  [ $y -gt 32 ] && [ $y -lt $screen_height ] || fail "the window's title bar is off the screen: $left,$top"
  xkeys mousemove $((screen_width + 20)) $((screen_height + 20)) mousemove $x $y
  wait_for 10 cursor_at $x $y || return 1
  xkeys click 1
}
# A click on the window's title bar (Qt draws it) makes it the active one, with the seat's
# keyboard; then Edit > Copy... > Password by their keys. A key that came before its window or menu
# had the keyboard is typed again, after a wait long enough for a menu opened late to show.
menus_open() { [ "$(weston-debug scene-graph 2>/dev/null | grep -c 'role xdg_popup')" -ge "$1" ]; }
open_edit_menu() {
  click_title_bar || return 1
  xkeys key alt+e
  wait_for 8 menus_open 1
}
open_copy_menu() {
  menus_open 2 && return 0
  if menus_open 1; then xkeys key c; else open_edit_menu && xkeys key c; fi
  wait_for 5 menus_open 2
}
pasted() { [ "$(timeout 5 wl-paste --no-newline 2>/dev/null)" = "Clip-Secret-42" ]; }
copy_password() {
  pasted && return 0
  wait_for 30 open_copy_menu || return 1
  xkeys key p
  wait_for 5 pasted
}
wait_for 90 copy_password || fail "the clipboard holds $(timeout 5 wl-paste --no-newline 2>&1), not the entry's \
password; scene graph: $(weston-debug scene-graph 2>&1 | grep -A1 role)"
echo "copied the entry's password; read back through the compositor"
kill -TERM $kelvane
wait_for 15 bash -c "! kill -0 $kelvane 2>/dev/null" || fail "the program did not end on SIGTERM"
echo "1 passed, 0 failed"
