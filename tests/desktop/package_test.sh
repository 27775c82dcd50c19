#!/usr/bin/env bash
# The Debian package end to end: built by scripts/package, checked by lintian, installed with
# dpkg -i, its programs (and their hardening), desktop entry, file type, manual pages, completion and
# browser host registrations checked, the tray end-to-end test run against the installed program, and
# purged again - also when a step fails (trap) - so the machine is left as it was. Needs root.
# Usage: package_test.sh SOURCE-DIR PACKAGE-BUILD-DIR X-SELECTION-OWNER-HELPER
set -euo pipefail
top=$(realpath "$1")
build=$2
selection_owner=$3

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}\n' kelvane 2>/dev/null | grep -qv 'not-installed'; then
  echo "SKIP: a kelvane package is on this machine already; this test would replace it"
  exit 77
fi

# dpkg, waiting while another apt-get or dpkg on the machine holds its lock.
run_dpkg() {
  local deadline=$((SECONDS + 600))
  until dpkg "$@" 2>"$work/dpkg.err"; do
    grep -q 'lock' "$work/dpkg.err" && [ $SECONDS -lt $deadline ] || { cat "$work/dpkg.err"; return 1; }
    sleep 1
  done
}

. "$top/tests/support/e2e_session.sh"
installed=0
cleanup() {
  local status=$?
  if [ $installed -eq 1 ]; then
    run_dpkg --purge kelvane >"$work/purge.log" 2>&1 || { echo "dpkg --purge failed:"; cat "$work/purge.log"; status=1; }
  fi
  end_session
  exit $status
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  print_logs
  exit 1
}
step() { echo "== $*"; }

step "build the package"
deb=$("$top/scripts/package" "$build" 2>"$work/package.log") || fail "scripts/package failed"
[ -f "$deb" ] || fail "no package built: $deb"
echo "$deb"

step "lintian"
lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 || fail "lintian reports errors"
sed 's/^/  /' "$work/lintian.log"
rm "$work/lintian.log"

step "install"
# Files the package holds, to see them gone again after the purge.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' >"$work/files"
installed=1
run_dpkg -i "$deb" >"$work/install.log" 2>&1 || fail "dpkg -i failed"

step "hardening of the installed programs"
"$top/scripts/check-hardening" --fortify /usr/bin/kelvane /usr/bin/kelvane-cli /usr/bin/kelvane-browser-host \
  /usr/libexec/kelvane/kelvane-clip || fail "an installed program lacks the hardening above"

step "kelvane-cli --version"
version=$(dpkg-deb -f "$deb" Version)
[ "$(kelvane-cli --version)" = "kelvane-cli $version" ] || fail "kelvane-cli --version says $(kelvane-cli --version), not $version"

step "desktop entry and metadata"
desktop-file-validate /usr/share/applications/kelvane.desktop >"$work/desktop-file.log" 2>&1 ||
  fail "desktop-file-validate rejects the entry"
appstreamcli validate --no-net /usr/share/metainfo/com.orvesta.kelvane.metainfo.xml >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli rejects the metainfo"

step "vault file type"
env -u XDG_CURRENT_DESKTOP kelvane-cli db-create "$work/probe.kvl" --no-password >"$work/cli.log" 2>&1 ||
  fail "kelvane-cli db-create failed"
type=$(env -u XDG_CURRENT_DESKTOP xdg-mime query filetype "$work/probe.kvl")
[ "$type" = "application/x-kelvane-vault" ] || fail "xdg-mime calls a vault $type"

step "manual pages and completion"
for page in kelvane kelvane-cli kelvane-browser-host; do
  man -w "$page" >/dev/null 2>&1 || fail "no manual page for $page"
done
# kelvane-cli's page names every command and option the program knows.
page=$(zcat "$(man -w kelvane-cli)" | sed 's/\\-/-/g')
while read -r command options; do
  for word in "$command" $options; do
    grep -qF -- "${word%=}" <<<"$page" || fail "kelvane-cli's manual page does not name $word ($command)"
  done
done < <(kelvane-cli --list-commands)
completions() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source /usr/share/bash-completion/completions/kelvane-cli
           compopt() { :; }  # outside a real completion
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _kelvane_cli kelvane-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
           printf "%s\n" "${COMPREPLY[@]}"' completion "$@"
}
[ "$(completions kelvane-cli exp)" = "export" ] || fail "completing a command offers: $(completions kelvane-cli exp)"
[ "$(completions kelvane-cli export v.kvl --form)" = "--format=" ] ||
  fail "completing an option offers: $(completions kelvane-cli export v.kvl --form)"
[ "$(completions kelvane-cli export v.kvl --format j)" = "json" ] ||
  fail "completing an option's value offers: $(completions kelvane-cli export v.kvl --format j)"
[ "$(completions kelvane-cli db-create v.kvl --format s)" = "sealed" ] ||
  fail "completing db-create's format offers: $(completions kelvane-cli db-create v.kvl --format s)"
[ "$(completions kelvane-cli convert v.kvl --to c)" = "compatible" ] ||
  fail "completing convert's format offers: $(completions kelvane-cli convert v.kvl --to c)"

step "browser host registrations"
# The system-wide manifests are what the program writes for one user.
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" kelvane --install-browser-link >"$work/link.log" 2>&1 ||
  fail "kelvane --install-browser-link failed"
manifest=com.orvesta.kelvane.json
cmp /etc/chromium/native-messaging-hosts/$manifest "$work/home/.config/chromium/NativeMessagingHosts/$manifest" ||
  fail "Chromium's system-wide manifest differs from the per-user one"
cmp /etc/opt/chrome/native-messaging-hosts/$manifest "$work/home/.config/google-chrome/NativeMessagingHosts/$manifest" ||
  fail "Google Chrome's system-wide manifest differs from the per-user one"
cmp /usr/lib/mozilla/native-messaging-hosts/$manifest "$work/home/.mozilla/native-messaging-hosts/$manifest" ||
  fail "Firefox's system-wide manifest differs from the per-user one"
grep -q '"path": "/usr/bin/kelvane-browser-host"' /etc/chromium/native-messaging-hosts/$manifest ||
  fail "the manifest does not name the installed host"
[ -f /usr/share/kelvane/browser-extension/manifest.json ] || fail "the browser extension is missing"

step "the tray program, installed, end to end"
"$top/tests/app/tray_e2e.sh" /usr/bin/kelvane "$selection_owner" >"$work/tray_e2e.log" 2>&1 || fail "the tray end-to-end test failed"
sed 's/^/  /' "$work/tray_e2e.log"

step "purge"
installed=0
run_dpkg --purge kelvane >"$work/purge.log" 2>&1 || fail "dpkg --purge failed"
dpkg-query -W -f='${Status}\n' kelvane 2>/dev/null | grep -qv 'not-installed' && fail "kelvane is still known to dpkg"
while read -r file; do
  [ -e "$file" ] && fail "$file is left after the purge"
done <"$work/files"
type=$(env -u XDG_CURRENT_DESKTOP xdg-mime query filetype "$work/probe.kvl")
[ "$type" != "application/x-kelvane-vault" ] || fail "the vault file type is still known after the purge"
echo "1 passed, 0 failed"
