# bash completion for kelvane-cli. The commands and their options come from the program itself
# (kelvane-cli --list-commands), so this file never lists them a second time; so do the entry
# names, from kelvane-cli ls, for a vault without master password.

# A word as typed, without its quoting (quotes around it, backslashes), and never evaluated.
_kelvane_cli_unquoted() {
  local word=$1 text="" c i
  if [[ $word == [\"\']* ]]; then
    word=${word:1}
    word=${word%[\"\']}
  fi
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    if [[ $c == \\ ]]; then
      ((i++))
      c=${word:i:1}
    fi
    text+=$c
  done
  printf '%s' "$text"
}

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
  # The vault file; merge takes a second one.
  if [[ $command != generate ]] && { ((arguments == 0)) || { [[ $command == merge ]] && ((arguments == 1)); }; }; then
    _filedir kvl
    return
  fi
  # import --from takes the file to import as its second argument.
  if [[ $command == import ]] && ((arguments == 1)); then
    _filedir
    return
  fi

  # The ENTRY of the commands that name one: the descriptions ls lists. stdin is /dev/null, so a
  # vault with a master password fails at once instead of asking: completion never asks for one.
  if ((arguments == 1)) && [[ $command == @(show|edit|history|rm|mv|clip|totp|attach|attachments|attachment|detach) ]]; then
    local file="" kind=--passwords
    for ((i = 2; i < cword; i++)); do
      [[ ${words[i]} == -* ]] && continue
      [[ " $options " == *" ${words[i - 1]}= "* ]] && continue
      file=${words[i]}
      break
    done
    file=$(_kelvane_cli_unquoted "$file")
    [[ $file == "~/"* ]] && file=$HOME/${file#"~/"}
    [[ " ${words[*]} " == *" --cards "* ]] && kind=--cards
    local prefix name
    prefix=$(_kelvane_cli_unquoted "$cur")
    while IFS= read -r name; do
      [[ -n $name && $name == "$prefix"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done < <("${words[0]}" ls "$file" "$kind" </dev/null 2>/dev/null | awk -F'\t' 'NF >= 4 && !seen[$2]++ { print $2 }')
  fi
} &&
  complete -F _kelvane_cli kelvane-cli
