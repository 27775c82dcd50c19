#!/usr/bin/env bash
# scripts/check-layers: the program's own sources pass, and each kind of include against the layers
# fails the check with the file, line and folders named, on a small source tree made for each case.
# Usage: check_layers_test.sh <scripts/check-layers> <the program's src folder>
set -uo pipefail
check=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

"$check" "$src" >"$work/own.log" 2>&1 || { echo "FAIL: the program's sources: $(cat "$work/own.log")"; failures=$((failures + 1)); }

# file | the include in it | what the check says, or "ok"
cases=(
  'shell/tray_form.cpp|storage/errors.h|ok'
  'ui/main/window.cpp|shell/tray_form.h|ok'
  'browser/web.cpp|browser/link/wire.h|ok'
  'shell/tray_form.cpp|ui/main/window.h|shell/tray_form.cpp:2: shell includes ui/main/window.h of ui/main, a higher layer'
  'shell/tray_form.cpp|ui/common/version_info.h|shell includes ui/common/version_info.h of ui/common, its own layer'
  'generator/dialog.cpp|platform/user_prompts.h|generator includes platform/user_prompts.h of platform, a higher layer'
  'browser/link/wire.cpp|browser/web.h|browser/link includes browser/web.h of browser, a higher layer'
  'storage/vault.h|app/program.h|storage includes app/program.h of app, a higher layer'
  'gadgets/gadget.cpp|storage/errors.h|gadgets/gadget.cpp: its folder is in no layer'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file header expected <<<"$entry"
  tree="$work/case"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include <vector>\n#include "%s"\n#include "beside.h"\n' "$header" >"$tree/$file"
  "$check" "$tree" >"$work/out.log" 2>&1
  status=$?
  if [ "$expected" = ok ]; then
    [ $status -eq 0 ] || { echo "FAIL: $file with $header refused: $(cat "$work/out.log")"; failures=$((failures + 1)); }
  elif [ $status -ne 1 ] || ! grep -qF "$expected" "$work/out.log"; then
    echo "FAIL: $file with $header: status $status, wanted \"$expected\" in: $(cat "$work/out.log")"
    failures=$((failures + 1))
  fi
done
echo "$(( ${#cases[@]} + 1 - failures )) passed, $failures failed"
[ $failures -eq 0 ]
