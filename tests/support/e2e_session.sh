# Sourced by the end-to-end scripts: a scratch folder ($work) and the list of processes the script
# started ($pids), which are ended newest first, and only they, when the script ends.
# require_tools NAME...: stops the script with a message when a tool is missing.
# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
# print_logs: every $work/*.log, each line headed by its log's name.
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
