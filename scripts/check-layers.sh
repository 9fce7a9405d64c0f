#!/usr/bin/env bash
# Checks that every file under src/ includes only its own folder and the
# folders below it (the order of README's "How the code is laid out"); prints
# each include that points up or sideways, or climbs out of its folder with
# "..", and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A floor=([base]=0 [platform]=1 [formats]=1 [select]=2 [screen]=2 [descfile]=3 [extract]=4 [run]=5)
bad=0
while IFS=: read -r file _ line; do
  own=${file#src/}
  own=${own%%/*}
  used=${line#*\"}
  used=${used%%\"*}
  case $used in
    /* | .. | ../* | */.. | */../*) ;;  # climbs out of the folders
    */*)
      top=${used%%/*}
      [ "$top" = "$own" ] && continue
      [ -n "${floor[$own]:-}" ] && [ -n "${floor[$top]:-}" ] && [ "${floor[$top]}" -lt "${floor[$own]}" ] && continue
      ;;
    *) continue ;;  # a file of its own folder
  esac
  echo "$file: $line"
  bad=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src)
exit $bad
