#!/usr/bin/env bash
# bash completion of entry names, through bash-completion's own functions and the built kelvane-cli:
# the descriptions of a vault without master password, escaped, by kind; nothing and no question for
# a vault with one. Usage: completion_test.sh DIR-OF-KELVANE-CLI COMPLETION-SCRIPT
set -euo pipefail
cli_dir=$1
export script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$cli_dir:$PATH" KELVANE_CONFIG_HOME="$work/config"
cd "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

kelvane-cli db-create open.kvl --no-password >/dev/null
kelvane-cli add open.kvl --description "My Bank" >/dev/null <<<"pw1"
kelvane-cli add open.kvl --description "Mail" >/dev/null <<<"pw2"
kelvane-cli add open.kvl --description "Shop" >/dev/null <<<"pw3"
kelvane-cli add open.kvl --cards --description "Visa" >/dev/null <<<$'4111\n1234'
printf 'Secret\n' | kelvane-cli db-create locked.kvl --format compatible --password-stdin >/dev/null
printf 'Secret\npw\n' | kelvane-cli add locked.kvl --description "Hidden" >/dev/null

# The completions bash would offer for the words given, the last being the one completed.
completions() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source "$0"
           compopt() { :; }  # outside a real completion
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _kelvane_cli kelvane-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
           printf "%s\n" "${COMPREPLY[@]}"' "$script" "$@"
}
expect() {
  local wanted=$1
  shift
  local got
  got=$(completions "$@")
  [ "$got" = "$wanted" ] || fail "completing '$*' offers '$got', not '$wanted'"
}

expect $'My\\ Bank\nMail' kelvane-cli show open.kvl M
expect 'My\ Bank' kelvane-cli edit open.kvl 'My\ B'
expect 'My\ Bank' kelvane-cli rm ./open.kvl '"My B'
expect 'Shop' kelvane-cli mv open.kvl S
expect 'Mail' kelvane-cli show --json open.kvl Ma
expect '--json' kelvane-cli analyze open.kvl --j
expect 'Visa' kelvane-cli clip open.kvl --cards ''
expect 'Visa' kelvane-cli show --cards open.kvl V
expect '' kelvane-cli show open.kvl Visa
expect '' kelvane-cli analyze open.kvl ''
expect '' kelvane-cli mv open.kvl Mail ''

# A vault with a master password: nothing offered, and nothing asked.
got=$(timeout 20 bash -c "$(declare -f completions); completions kelvane-cli show locked.kvl ''" "$script" 2>"$work/err") ||
  fail "completing on a vault with a master password did not end by itself"
[ -z "$got" ] || fail "a vault with a master password offered '$got'"
[ ! -s "$work/err" ] || fail "completion wrote: $(cat "$work/err")"
echo "completion of entry names: ok"
