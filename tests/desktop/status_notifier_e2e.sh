#!/usr/bin/env bash
# The tray program on a StatusNotifier tray: its own Xvfb and its own session bus, with a stand-in
# watcher (status_notifier_check.py) in place of a desktop panel. Needs Xvfb, xdotool,
# dbus-run-session, python3-dbus and python3-gi.
# Usage: status_notifier_e2e.sh <kelvane program>
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

. "$(dirname "$0")/../support/e2e_session.sh"
require_tools Xvfb xdotool dbus-run-session /usr/bin/python3

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

mkdir -m 700 "$work/runtime"
# No desktop named: Qt's generic platform theme picks the D-Bus tray when a watcher with a host is
# on the session bus, as it does on KDE Plasma or GNOME with the AppIndicator extension.
status=0
env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u QT_QPA_PLATFORMTHEME \
  DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
  KELVANE_CONFIG_HOME="$work/config" \
  dbus-run-session -- /usr/bin/python3 "$here/status_notifier_check.py" "$program" "$work" || status=$?
if [ $status -ne 0 ]; then
  sed 's/^/xvfb: /' "$work/xvfb.log"
  exit $status
fi
echo "1 passed, 0 failed"
