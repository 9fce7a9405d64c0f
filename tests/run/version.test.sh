#!/usr/bin/env bash
# The version the program prints (the project's version in CMake) is the one
# its shipped texts give: the help text (a plain file, since examples/ serves
# as a home folder as it is), the manual page made for the build, and the
# runs the README shows.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
: "${QWIL_BIN:?QWIL_BIN must name the qwil program}"
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(dirname "$QWIL_BIN")

printed=$("$QWIL_BIN" --version </dev/null)
version=${printed#QWILnotes v}
[ -n "$version" ] && [ "$printed" = "QWILnotes v$version" ] || fail "--version printed: $printed"

help_line=$(head -1 "$src/examples/qwhelp.txt")
[ "$help_line" = "qwil v$version: archive descriptions into descript.ion" ] ||
  fail "examples/qwhelp.txt begins: $help_line (the version is $version)"

page=$build/docs/qwil.1
if [ -f "$page" ]; then
  head -1 "$page" | grep -qF "\"QWILnotes $version\"" || fail "qwil.1 is headed: $(head -1 "$page")"
  grep -qxF ".B \"QWILnotes v$version\"" "$page" || fail "qwil.1 does not print QWILnotes v$version for --version"
  grep -n '@[A-Z_]*@' "$page" && fail "qwil.1 keeps a placeholder of its template"
else
  fail "no manual page made in the build ($page)"
fi

others=$(grep -o 'QWILnotes v[0-9][0-9.]*' "$src/README.md" | grep -vxF "QWILnotes v$version" | sort -u)
[ -z "$others" ] || fail "README.md shows $others (the version is $version)"
grep -qF "QWILnotes v$version" "$src/README.md" || fail "README.md never shows the version"
finish
