# Sourced by the end-to-end scripts that need an XEmbed tray, after e2e_session.sh and start_xvfb.
# tray_owned SELECTION_OWNER_HELPER: whether a tray manager owns the screen's tray selection.
# start_tray SELECTION_OWNER_HELPER: starts trayer ($trayer, log in $work/trayer.log) and returns once
#   it owns the tray selection, or 1.
# find_tray_icon: sets $icon to a window embedded in the tray with XEmbed, or returns 1.
tray_selection=_NET_SYSTEM_TRAY_S0

tray_owned() { "$1" "$tray_selection" >/dev/null 2>&1; }

# The tray takes icons once it owns the tray selection of the screen.
start_tray() {
  local owner=$1
  tray_settled() { tray_owned "$owner" || ! kill -0 $trayer 2>/dev/null; }
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
  trayer=$!
  pids+=($trayer)
  wait_for 60 tray_settled
  tray_owned "$owner"
}

# The icon: a window embedded with XEmbed whose parent is the tray's, not the root window.
find_tray_icon() {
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
