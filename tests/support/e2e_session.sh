# Sourced by the end-to-end scripts: a scratch folder ($work) and the list of processes the script
# started ($pids), which are ended newest first, and only they, when the script ends.
# require_tools NAME...: stops the script with a message when a tool is missing.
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
