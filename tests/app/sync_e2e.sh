#!/usr/bin/env bash
# One vault on two machines kept equal by a real sync engine: two Syncthing nodes on this machine
# share a folder. Node A's vault is changed with kelvane-cli; the change reaches node B, where the
# tray program shows the vault and reloads it. While B is paused both sides change the vault; on
# resuming Syncthing leaves a conflict copy, the program on B offers to merge it (answered on its
# real dialog), and every entry added on either side ends up in the vault of both nodes.
#
# The nodes talk to each other only on 127.0.0.1: explicit addresses, and discovery, relays, NAT
# traversal, usage and crash reports and upgrades off; their sockets are checked. Every step waits
# for its condition; the whole run fails after 120 s, printing every log. The nodes and the program
# are ended by their PIDs. Run under dbus-run-session: the program's state is read as a screen
# reader reads it (AT-SPI).
# Needs syncthing, Xvfb, trayer, xdotool, xwininfo, xprop, curl, jq, ss and python3 with gi.
# Usage: sync_e2e.sh <kelvane program> <kelvane-cli> <x_selection_owner helper>
set -euo pipefail
program=$(realpath "$1")
cli=$(realpath "$2")
selection_owner=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/e2e_session.sh"
. "$here/../support/x_tray.sh"
require_tools syncthing Xvfb trayer xdotool xwininfo xprop curl jq ss /usr/bin/python3 dbus-update-activation-environment

deadline=$((SECONDS + 120))
fail() {
  echo "FAIL after $SECONDS s: $*"
  for node in a b; do
    [ -f "$work/$node/home/config.xml" ] || continue
    echo "--- node $node: folder"
    ls -la "$work/$node/folder" 2>&1 | sed "s/^/node $node: /" || true
    echo "--- node $node: the folder's state and the vault's record"
    { rest $node GET "db/status?folder=vault" | jq -c .; rest $node GET "db/file?folder=vault&file=vault.kvl" | jq -c .; } 2>&1 |
      sed "s/^/node $node: /" || true
  done
  if [ -n "${kelvane:-}" ]; then
    if kill -0 "$kelvane" 2>/dev/null; then
      echo "--- the program on B still runs"
    else
      wait "$kelvane" && status=0 || status=$?
      echo "--- the program on B ended with status $status"
    fi
    echo "--- what the program on B shows"
    /usr/bin/python3 "$here/accessible_texts.py" "$kelvane" 2>&1 | sed 's/^/B shows: /' || true
  fi
  print_logs
  exit 1
}
trap 'fail "the step at line $LINENO failed"' ERR
# Waits for a condition, within what is left of the run's 120 s.
until_true() {
  local left=$((deadline - SECONDS))
  [ $left -gt 0 ] && wait_for $left "$@"
}

# Four free ports on the loopback address, chosen now.
read -r port_a port_b gui_a gui_b < <(/usr/bin/python3 -c '
import socket
sockets = [socket.socket() for _ in range(4)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in sockets])')

export STNODEFAULTFOLDER=1 STNOUPGRADE=1 STNORESTART=1
for node in a b; do
  mkdir -p "$work/$node/folder/.stfolder"
  syncthing serve --generate="$work/$node/home" >"$work/generate-$node.log" 2>&1 || fail "no keys for node $node"
done
id_a=$(syncthing serve --device-id --home="$work/a/home")
id_b=$(syncthing serve --device-id --home="$work/b/home")
key_a=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
key_b=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')

# Each node's configuration: its own and the other device at their loopback addresses, the shared
# folder (scanned often, watched), and everything that would reach beyond this machine off.
configure() {  # NODE PORT GUIPORT APIKEY
  /usr/bin/python3 - "$work/$1/home/config.xml" "$work/$1/folder" "$2" "$3" "$4" \
    "$id_a" "$port_a" "$id_b" "$port_b" <<'EOF'
import copy
import sys
import xml.etree.ElementTree as ET
config, folder, port, gui_port, api_key, id_a, port_a, id_b, port_b = sys.argv[1:]
tree = ET.parse(config)
root = tree.getroot()
for device in root.findall("device"):
    root.remove(device)
for old in root.findall("folder"):
    root.remove(old)
# The folder from the defaults' template (conflict copies kept, among others), shared by both.
shared = copy.deepcopy(root.find("defaults/folder"))
for device in shared.findall("device"):
    shared.remove(device)
shared.attrib.update(id="vault", label="vault", path=folder, type="sendreceive", rescanIntervalS="2",
                     fsWatcherEnabled="true", fsWatcherDelayS="1")
for device_id, device_port, name in ((id_a, port_a, "a"), (id_b, port_b, "b")):
    device = ET.Element("device", id=device_id, name=name, compression="metadata")
    ET.SubElement(device, "address").text = f"tcp://127.0.0.1:{device_port}"
    ET.SubElement(device, "paused").text = "false"
    root.insert(0, device)
    shared.insert(0, ET.Element("device", id=device_id))
root.insert(0, shared)
gui = root.find("gui")
gui.find("address").text = f"127.0.0.1:{gui_port}"
gui.find("apikey").text = api_key
options = root.find("options")
settings = {
    "listenAddress": f"tcp://127.0.0.1:{port}",
    "globalAnnounceEnabled": "false",
    "localAnnounceEnabled": "false",
    "relaysEnabled": "false",
    "natEnabled": "false",
    "urAccepted": "-1",
    "crashReportingEnabled": "false",
    "autoUpgradeIntervalH": "0",
    "startBrowser": "false",
    "announceLANAddresses": "false",
}
for name, value in settings.items():
    element = options.find(name)
    if element is None:
        element = ET.SubElement(options, name)
    element.text = value
tree.write(config)
EOF
}
configure a "$port_a" "$gui_a" "$key_a" || fail "cannot configure node a"
configure b "$port_b" "$gui_b" "$key_b" || fail "cannot configure node b"
# Kelvane's lock file and unfinished saves stay on each machine, as the help page advises.
for node in a b; do printf '.*.lock\n.*.tmp\n' >"$work/$node/folder/.stignore"; done

syncthing serve --home="$work/a/home" --no-browser --no-restart --logflags=0 >"$work/syncthing-a.log" 2>&1 &
node_a=$!
pids+=($node_a)
syncthing serve --home="$work/b/home" --no-browser --no-restart --logflags=0 >"$work/syncthing-b.log" 2>&1 &
node_b=$!
pids+=($node_b)

rest() {  # NODE METHOD PATH: the node's REST answer
  local port key
  if [ "$1" = a ]; then port=$gui_a key=$key_a; else port=$gui_b key=$key_b; fi
  curl -sf -X "$2" -H "X-API-Key: $key" "http://127.0.0.1:$port/rest/$3"
}
answers() { rest "$1" GET system/ping >/dev/null 2>&1; }
until_true answers a || fail "node a does not answer"
until_true answers b || fail "node b does not answer"
# Each node runs in a child of the process started (its monitor): both are ended by their PIDs.
inner_a=$(pgrep -P $node_a) || fail "node a runs in no child process"
inner_b=$(pgrep -P $node_b) || fail "node b runs in no child process"
pids+=($inner_a $inner_b)
connected() {  # NODE OTHER-ID
  [ "$(rest "$1" GET system/connections | jq -r --arg id "$2" '.connections[$id].connected')" = true ]
}
disconnected() { ! connected "$@"; }
until_true connected a "$id_b" || fail "the nodes never connected"
until_true connected b "$id_a" || fail "the nodes never connected"
echo "two nodes connected on 127.0.0.1:$port_a and 127.0.0.1:$port_b"

# Nothing beyond the loopback address: the settings the nodes run with, and their sockets.
for node in a b; do
  options=$(rest $node GET config/options)
  for setting in '.globalAnnounceEnabled == false' '.localAnnounceEnabled == false' '.relaysEnabled == false' \
    '.natEnabled == false' '.urAccepted == -1' '.crashReportingEnabled == false' \
    '.autoUpgradeIntervalH == 0' ".listenAddresses == [\"tcp://127.0.0.1:$([ $node = a ] && echo $port_a || echo $port_b)\"]"; do
    [ "$(jq "$setting" <<<"$options")" = true ] || fail "node $node does not run with $setting: $options"
  done
done
# The nodes' TCP and UDP sockets as ss lists them: their open files (/proc/PID/fd) found in ss's
# list by inode, since ss itself may not see other processes here. Fails when there are none.
node_sockets() {
  local inodes
  inodes=$(for fd in /proc/{$node_a,$node_b,$inner_a,$inner_b}/fd/*; do readlink "$fd"; done 2>/dev/null |
    sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p' | paste -sd'|')
  [ -n "$inodes" ] && ss -tuanHe | grep -E " ino:($inodes) "
}
# Every address, local and remote, of the nodes' sockets is on the loopback address.
check_loopback_only() {
  local sockets outside
  sockets=$(node_sockets) || fail "no socket of the nodes found"
  outside=$(awk '{ print $5 "\n" $6 }' <<<"$sockets" |
    grep -vE '^(127\.0\.0\.1|\[::ffff:127\.0\.0\.1\]):[0-9*]+$|^(0\.0\.0\.0|\*|\[::\]):\*$') || true
  [ -z "$outside" ] || fail "syncthing has sockets beyond the loopback address: $outside"
  echo "$(wc -l <<<"$sockets") sockets of the nodes, all on 127.0.0.1"
}
check_loopback_only

vault_a=$work/a/folder/vault.kvl
vault_b=$work/b/folder/vault.kvl
password=pw
# kelvane-cli reads the master password (and a new entry's password after it) from stdin.
cli_on() { "$cli" "$@" <<<"$password"; }
add_entry() {  # VAULT NAME
  printf '%s\nsecret of %s\n' "$password" "$2" | "$cli" add "$1" --description "$2" >>"$work/cli.log" 2>&1 ||
    fail "kelvane-cli cannot add \"$2\" to $1"
}
printf '%s\n%s\n' "$password" "$password" | "$cli" db-create "$vault_a" --format compatible >"$work/cli.log" 2>&1 ||
  fail "kelvane-cli cannot create the vault"
add_entry "$vault_a" "first on A"

# Whether the vault on a node lists every entry named.
holds() {  # VAULT ENTRY...
  local vault=$1 listing
  shift
  listing=$(cli_on ls "$vault" 2>/dev/null) || return 1
  for entry in "$@"; do grep -qF -- "$entry" <<<"$listing" || return 1; done
}
complete() {  # NODE OTHER-ID: the other node has everything of this node's folder
  [ "$(rest "$1" GET "db/completion?folder=vault&device=$2" | jq '.completion')" = 100 ]
}
until_true holds "$vault_b" "first on A" || fail "the vault never reached node b"
until_true complete a "$id_b" || fail "node b never completed"
echo "the vault reached node b"

# The tray program on B shows the vault.
start_xvfb || fail "Xvfb did not start or does not answer"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
mkdir -m 700 "$work/runtime" "$work/config"
export XDG_RUNTIME_DIR="$work/runtime" KELVANE_CONFIG_HOME="$work/config"
# The accessibility bus that the session bus starts for the program puts its socket in the runtime
# folder of the session bus's environment, which lacked ours: every session on the machine then
# shares one socket path, and another test's session ending took this one's bus away.
dbus-update-activation-environment XDG_RUNTIME_DIR DISPLAY || fail "the session bus did not take the environment"
# The compatible vault is not offered sealing: that question is another test's.
printf 'NoSealOffer=text:%s\n' "$(realpath "$vault_b")" >"$work/config/settings.conf"
start_tray "$selection_owner" || fail "the tray never owned $tray_selection"
"$program" "$vault_b" >"$work/kelvane.log" 2>&1 &
kelvane=$!
pids+=($kelvane)

# A window of the program by its exact title, focused (there is no window manager).
window=
find_window() {
  kill -0 $kelvane 2>/dev/null || fail "the program ended"
  window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$window" ]
}
until_true find_window "Master Password - vault.kvl" || fail "the program asked no master password"
xdotool windowfocus --sync "$window" type --delay 20 "$password"
# The dialog may have taken the password as typed; else Return confirms it.
dialog=$window
if find_window "Master Password - vault.kvl" && [ "$window" = "$dialog" ]; then xdotool key Return || true; fi
until_true find_window "Kelvane - vault.kvl" || fail "the main window did not show the vault"

# What the program on B shows in its status bar.
status_says() {
  /usr/bin/python3 "$here/accessible_texts.py" "$kelvane" 2>/dev/null | grep -qxF "status bar	$1"
}
shows_window() { /usr/bin/python3 "$here/accessible_texts.py" "$kelvane" 2>/dev/null | grep -q '^status bar'; }
until_true shows_window || fail "the program's window cannot be read"
echo "the program on b shows the vault"

add_entry "$vault_a" "second on A"
until_true holds "$vault_b" "second on A" || fail "the change on a never reached node b"
until_true status_says "Reloaded from disk: 1 added" || fail "the program on b did not reload the vault"
echo "a change on a was reloaded by the program on b"

# Both sides change the vault while B is paused.
local_sequence() {  # NODE: the sequence of the node's own record of the vault
  rest "$1" GET "db/file?folder=vault&file=vault.kvl" | jq '.local.sequence'
}
scanned_since() { [ "$(local_sequence "$1")" -gt "$2" ]; }
rest b POST "system/pause?device=$id_a" >/dev/null || fail "node b cannot pause"
until_true disconnected a "$id_b" || fail "node a still talks to b"
until_true disconnected b "$id_a" || fail "node b still talks to a"
sequence_a=$(local_sequence a)
sequence_b=$(local_sequence b)
add_entry "$vault_a" "paused on A"
add_entry "$vault_b" "paused on B"
until_true scanned_since a "$sequence_a" || fail "node a never saw its change"
until_true scanned_since b "$sequence_b" || fail "node b never saw its change"
echo "both sides changed the vault while b was paused"

rest b POST "system/resume?device=$id_a" >/dev/null || fail "node b cannot resume"

# The program on B offers the conflict copy; Yes is answered on its dialog. A save that meets yet
# another change from the engine can make one more copy: each offer is answered, until both nodes
# hold every entry and no conflict copy is left.
all=("first on A" "second on A" "paused on A" "paused on B")
offers=0
answered=
no_conflict_copies() { ! ls "$work/a/folder" "$work/b/folder" | grep -q 'sync-conflict'; }
merged_everywhere() {
  if find_window "Conflict Copy" && [ "$window" != "$answered" ]; then
    answered=$window
    offers=$((offers + 1))
    echo "the program on b offered a conflict copy: answered Yes"
    xdotool windowfocus --sync "$window" key y || true
  fi
  [ $offers -gt 0 ] && no_conflict_copies && holds "$vault_b" "${all[@]}" && holds "$vault_a" "${all[@]}"
}
until_true merged_everywhere || fail "the conflict copy was not merged into the vault of both nodes ($offers offers)"
until_true complete a "$id_b" || fail "node b never completed"
until_true complete b "$id_a" || fail "node a never completed"
ls "$work/b/folder" | grep -q '^vault\.~kv-merged-' || fail "the merged copy was not set aside"
check_loopback_only
echo "every entry of both sides is in the vault on both nodes; nothing left the loopback address"
echo "1 passed, 0 failed ($SECONDS s)"
