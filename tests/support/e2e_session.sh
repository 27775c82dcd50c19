# Sourced by the end-to-end scripts: a scratch folder ($work) and the list of processes the script
# started ($pids), which are ended newest first, and only they, when the script ends.
# require_tools NAME...: stops the script with a message when a tool is missing.
# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
# print_logs: every $work/*.log, each line headed by its log's name.
# start_xvfb: an X server of its own (screen XVFB_SCREEN, default 1024x768x24), its log in
#   $work/xvfb.log; exports DISPLAY, or returns 1.
require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
  done
}

work=$(mktemp -d)
pids=()
end_session() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap end_session EXIT

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

print_logs() {
  for log in "$work"/*.log; do
    [ -f "$log" ] && sed "s|^|$(basename "$log" .log): |" "$log"
  done
  return 0
}

# A display number of its own, away from the low numbers that other servers on this machine take
# and give back: a client of a number just given back can reach the server that is going away.
# -noreset: else the server resets whenever its last client leaves, and a client connecting during
# the reset (a tray starting while a check polls the display) is refused.
start_xvfb() {
  local attempt number xvfb=
  for attempt in $(seq 20); do
    number=$((100 + RANDOM % 900))
    : >"$work/display"
    Xvfb ":$number" -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    pids+=($xvfb)
    server_up() { test -s "$work/display" || ! kill -0 $xvfb 2>/dev/null; }
    wait_for 60 server_up || return 1
    test -s "$work/display" && break
    wait $xvfb 2>/dev/null || true  # the number was taken: another one
    xvfb=
  done
  [ -n "$xvfb" ] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
  wait_for 60 xwininfo -root >/dev/null 2>&1
}
