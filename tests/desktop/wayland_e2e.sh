#!/usr/bin/env bash
# The tray program as a native Wayland client under a headless Weston: it starts, shows its main
# window with -p, shows it again when started a second time (the hand-over), and ends on SIGTERM as
# Exit does, with its settings written. The window is found in Weston's scene graph (weston-debug).
# Needs weston and qt6-wayland.
# Usage: wayland_e2e.sh <kelvane program>
set -euo pipefail
program=$(realpath "$1")

for tool in weston weston-debug; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do
    [ -f "$log" ] && sed "s|^|$(basename "$log" .log): |" "$log"
  done
  exit 1
}

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=kelvane-test
# The debug protocol lets weston-debug read the scene graph; only this compositor's clients see it.
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 --no-config --debug \
  --log="$work/weston.log" 2>/dev/null &
pids+=($!)
wait_for 10 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "weston did not start"

# A Wayland session as a desktop has it; no X server to fall back on.
unset DISPLAY
export QT_QPA_PLATFORM=wayland KELVANE_CONFIG_HOME="$work/config" XDG_SESSION_TYPE=wayland
cd "$work"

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
echo "1 passed, 0 failed"
