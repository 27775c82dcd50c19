#!/usr/bin/env bash
# Measures the tray program on a real X server with a real tray and a 100,000-entry vault:
#   start-up: from the program's start to its icon in the tray;
#   first click: from the click on the icon to the main window shown (the vault is read then).
# Usage: startup_bench.sh <kelvane program> <startup_vault program> [runs]
set -euo pipefail
program=$(realpath "$1")
generator=$(realpath "$2")
runs=${3:-5}

. "$(dirname "$0")/../../tests/support/e2e_session.sh"
. "$(dirname "$0")/../../tests/support/x_tray.sh"

now_ms() { date +%s%3N; }
# Polls every 10 ms, finer than the tests' wait_for, since it measures.
wait_for() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(now_ms)" -ge $deadline ] && return 1
    sleep 0.01
  done
}

"$generator" "$work/large.kvl"
echo "vault: $(du -h "$work/large.kvl" | cut -f1) with 100,000 password entries"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for 10 test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" KELVANE_CONFIG_HOME="$work/config"
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)
sleep 1
for run in $(seq "$runs"); do
  rm -rf "$work/config"
  mkdir -p "$work/config"
  printf 'LastUsed=text:%s\n' "$work/large.kvl" >"$work/config/settings.conf"
  icon=
  start=$(now_ms)
  "$program" >/dev/null 2>&1 &
  kelvane=$!
  wait_for 30 find_tray_icon
  iconShown=$(now_ms)
  geometry=$(xwininfo -id "$icon")
  cx=$(($(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry") + 8))
  cy=$(($(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry") + 8))
  sleep 3.5  # past the splash
  click=$(now_ms)
  xdotool mousemove $cx $cy click 1
  wait_for 30 xdotool search --onlyvisible --name '^Kelvane - large.kvl$' >/dev/null
  shown=$(now_ms)
  echo "run $run: start-up to tray icon $((iconShown - start)) ms, click to main window $((shown - click)) ms"
  kill $kelvane
  wait $kelvane 2>/dev/null || true
done
