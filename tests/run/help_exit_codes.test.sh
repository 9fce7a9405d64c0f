#!/usr/bin/env bash
# The help text names every exit code that the README's table gives, so a new
# code is never documented in one place and missing from the other.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
src=$(cd "$(dirname "$0")/../.." && pwd)

codes=$(sed -n '/^## Exit codes/,/^## /p' "$src/README.md" | sed -n 's/^| \([0-9][0-9+N]*\) |.*/\1/p')
[ "$(echo "$codes" | wc -w)" -ge 5 ] || fail "the README's exit-code table was not found: $codes"
help=$(sed -n '/^Exit codes:/,/^[^ E]/p' "$src/examples/qwhelp.txt" | tr '\n' ' ')
for code in $codes; do
  case " $help" in
    *[" ,"]"$code "*) ;;
    *) fail "the help does not name exit code $code: $help" ;;
  esac
done
finish
