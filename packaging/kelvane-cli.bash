# bash completion for kelvane-cli. The commands and their options come from the program itself
# (kelvane-cli --list-commands), so this file never lists them a second time.

_kelvane_cli() {
  local cur prev words cword
  _init_completion -n = || return

  local listing
  listing=$("${words[0]}" --list-commands 2>/dev/null) || return

  if ((cword == 1)); then
    COMPREPLY=($(compgen -W "$(cut -d' ' -f1 <<<"$listing") --help --version" -- "$cur"))
    return
  fi

  local command=${words[1]} options
  options=$(awk -v c="$command" '$1 == c { $1 = ""; print }' <<<"$listing")

  # The value of an option: files where a file is named, the formats, else nothing to offer.
  local option=$prev value=$cur
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    value=${cur#*=}
  fi
  if [[ " $options " == *" $option= "* ]]; then
    case $option in
      --output | --json | --base) _filedir ;;
      --format)
        if [[ $command == db-create ]]; then
          COMPREPLY=($(compgen -W "sealed compatible" -- "$value"))
        else
          COMPREPLY=($(compgen -W "json csv keepass-xml keepassxc-csv" -- "$value"))
        fi
        ;;
      --from) COMPREPLY=($(compgen -W "keepass-xml keepassxc-csv bitwarden-json chromium-csv firefox-csv" -- "$value")) ;;
      --to) COMPREPLY=($(compgen -W "sealed compatible" -- "$value")) ;;
    esac
    return
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi

  # The first argument of every command but generate is the vault file.
  local i arguments=0
  for ((i = 2; i < cword; i++)); do
    [[ ${words[i]} == -* ]] && continue
    [[ " $options " == *" ${words[i - 1]}= "* ]] && continue
    ((arguments++))
  done
  # merge takes a second vault file, import --from the file to import.
  if [[ $command != generate ]] && { ((arguments == 0)) || { [[ $command == merge ]] && ((arguments == 1)); }; }; then
    _filedir kvl
  elif [[ $command == import ]] && ((arguments == 1)); then
    _filedir
  fi
} &&
  complete -F _kelvane_cli kelvane-cli
