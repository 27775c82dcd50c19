#!/usr/bin/env bash
# The master password leaves the tray program's memory when the vault locks: a real X server, the
# master password typed into the real prompt key by key, the screen lock reported by a stand-in
# screen saver on a session bus of its own, then the process's memory read as a debugger would
# (/proc/PID/mem) for any copy, whole or with its start overwritten by the allocator, in UTF-8 and
# UTF-16. A short password (kept inside string objects) and a long one (on the heap). Every step
# waits for its condition. Run under dbus-run-session; needs the rights to read another process's
# memory (skipped with 77 without them).
# Usage: lock_memory_e2e.sh <kelvane program> <kelvane-cli>
set -euo pipefail
program=$(realpath "$1")
cli=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/e2e_session.sh"
require_tools Xvfb xdotool xwininfo

fail() {
  echo "FAIL: $*"
  print_logs
  exit 1
}

start_xvfb || fail "Xvfb did not start or does not answer"
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export KELVANE_CONFIG_HOME="$work/config"

mkfifo "$work/screen-saver"
/usr/bin/python3 "$here/session_services.py" <"$work/screen-saver" >"$work/services.log" 2>&1 &
pids+=($!)
exec 7>"$work/screen-saver"
wait_for 60 grep -q '^ready$' "$work/services.log" || fail "the stand-in screen saver did not start"

visible() { xdotool search --all --onlyvisible --pid "$kelvane" --name "$1" >/dev/null 2>&1; }
hidden() { ! visible "$1"; }
prompt=
find_prompt() { prompt=$(xdotool search --onlyvisible --name '^Master Password - v.kvl$' | head -n1) && [ -n "$prompt" ]; }

for password in 'Qz7#Kvurple!9' 'Qz7#Kvurple!9-wombat-trellis-Ostrich'; do
  echo "--- a master password of ${#password} characters"
  vault="$work/${#password}/v.kvl"
  mkdir -p "$(dirname "$vault")"
  printf '%s\n%s\n' "$password" "$password" | "$cli" db-create "$vault" --password-stdin >/dev/null ||
    fail "kelvane-cli could not make the vault"
  "$program" "$vault" >"$work/kelvane-${#password}.log" 2>&1 &
  kelvane=$!
  pids+=($kelvane)

  wait_for 60 find_prompt || fail "no master password prompt"
  # There is no window manager: the prompt gets the keyboard explicitly.
  xdotool windowfocus --sync "$prompt"
  xdotool type --window "$prompt" --delay 20 "$password"
  xdotool key --window "$prompt" Return
  wait_for 60 visible '^Kelvane - v.kvl$' || fail "the main window did not show after the password"
  # Without a tray the main window also shows when the splash goes: that must be over before the lock.
  wait_for 60 hidden '^Kelvane$' || fail "the splash did not go"

  # While unlocked the vault holds its master password: the search finds it, so it can find it.
  set +e
  /usr/bin/python3 "$here/process_memory_search.py" "$kelvane" "$password" >"$work/unlocked.txt"
  found=$?
  set -e
  [ $found -eq 77 ] && { cat "$work/unlocked.txt"; echo "cannot read another process's memory here"; exit 77; }
  [ $found -eq 1 ] || fail "the unlocked program's master password was not found in its memory"

  echo freedesktop-active >&7
  wait_for 60 hidden '^Kelvane - v.kvl$' || fail "the screen lock did not lock the vault"
  if ! /usr/bin/python3 "$here/process_memory_search.py" "$kelvane" "$password" >"$work/locked.txt"; then
    cat "$work/locked.txt"
    fail "a copy of the master password is left in memory after the lock"
  fi
  echo "no copy left after the lock"
  kill "$kelvane"
  wait "$kelvane" 2>/dev/null || true
done
echo "1 passed, 0 failed"
