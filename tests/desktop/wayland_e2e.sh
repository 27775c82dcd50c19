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
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=":$(head -n1 "$work/display")" start_weston seated --backend=x11-backend.so --use-pixman --width=1024 --height=700
xkeys() { DISPLAY=":$(head -n1 "$work/display")" xdotool "$@"; }

"$program" -p "$work/clip.kvl" >"$work/kelvane-clip.log" 2>&1 &
kelvane=$!
pids+=($kelvane)
wait_for 30 shows 'Kelvane - clip.kvl' || fail "the main window did not show the vault; windows: $(windows | tr '\n' ',')"
# A click on the window's title bar (Qt draws it) makes it the active one, with the seat's
# keyboard; then Edit > Copy... > Password by their keys. A key that came before its window or menu
# had the keyboard is typed again, after a wait long enough for a menu opened late to show.
menus_open() { [ "$(weston-debug scene-graph 2>/dev/null | grep -c 'role xdg_popup')" -ge "$1" ]; }
open_edit_menu() {
  local at left top
  at=$(weston-debug scene-graph 2>/dev/null | grep -A1 "top-level window 'Kelvane - clip.kvl'" |
    sed -n 's/.*position: (\([0-9-]*\), \([0-9-]*\)).*/\1 \2/p')
  [ -n "$at" ] || return 1
  read -r left top <<<"$at"
  xkeys mousemove $((left + 200)) $((top + 12)) click 1 key alt+e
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
