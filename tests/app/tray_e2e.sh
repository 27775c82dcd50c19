#!/usr/bin/env bash
# The tray program end to end on a real X server with a real tray: it starts, its icon appears in
# the tray, a click shows the main window, and Exit from the tray menu ends it with the settings
# written. Needs Xvfb, trayer, xdotool, xwininfo and xprop.
# Usage: tray_e2e.sh <kelvane program> [folder for screenshots]
set -euo pipefail
program=$(realpath "$1")
shots=${2:+$(realpath "$2")}

for tool in Xvfb trayer xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  # Only what this script started, newest first.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -f "$work/kelvane.log" ] && sed 's/^/kelvane: /' "$work/kelvane.log"
  exit 1
}

# Polls a command for up to $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export KELVANE_CONFIG_HOME="$work/config"
cd "$work"

trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 10 xprop -root _NET_SYSTEM_TRAY_S0 >/dev/null 2>&1 || true

"$program" >"$work/kelvane.log" 2>&1 &
kelvane=$!
pids+=($kelvane)

# The icon: a window embedded with XEmbed whose parent is the tray's, not the root window.
find_icon() {
  local root w
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  for w in $(xwininfo -root -tree | awk '$1 ~ /^0x/ {print $1}'); do
    xprop -id "$w" _XEMBED_INFO 2>/dev/null | grep -q '_XEMBED_INFO(' || continue
    xwininfo -id "$w" -children | grep -q "Parent window id: $root" && continue
    icon=$w
    return 0
  done
  return 1
}
icon=
wait_for 20 find_icon || fail "no tray icon appeared"
kill -0 $kelvane 2>/dev/null || fail "the program ended at start"
[ -n "$shots" ] && import -window root "$shots/splash.png" 2>/dev/null || true

geometry=$(xwininfo -id "$icon")
x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
w=$(awk '/Width:/ {print $2}' <<<"$geometry")
h=$(awk '/Height:/ {print $2}' <<<"$geometry")
cx=$((x + w / 2))
cy=$((y + h / 2))

xdotool mousemove $cx $cy click 1
wait_for 10 xdotool search --onlyvisible --name '^Kelvane - Untitled$' >/dev/null ||
  fail "the main window did not show after the click"
echo "main window shown: Kelvane - Untitled"
[ -n "$shots" ] && { sleep 0.5; import -window root "$shots/main-window.png" 2>/dev/null || true; }

# Exit from the tray menu, confirmed.
xdotool mousemove $cx $cy click 3
sleep 0.5
xdotool key x
wait_for 10 xdotool search --onlyvisible --name '^Confirm$' >/dev/null || fail "Exit asked no question"
xdotool key y
wait_for 15 bash -c "! kill -0 $kelvane 2>/dev/null" || fail "the program did not end after Exit"
wait $kelvane 2>/dev/null || true

settings="$work/config/settings.conf"
[ -f "$settings" ] || fail "no settings file written"
for value in 'LastUsed=text:Untitled' 'StayOnTop=int:1' 'AutoAddURL=int:1' 'WindowWidth=int:' 'WindowState=int:0'; do
  grep -q "^$value" "$settings" || fail "settings lack $value: $(cat "$settings")"
done
echo "settings written:"
sed 's/^/  /' "$settings"
echo "1 passed, 0 failed"
