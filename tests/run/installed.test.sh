#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed qwil with no
# configuration variable set: it finds its qwil.ini and qwhelp.txt in the
# installed data folder, beside its own folder, and never in the current
# directory, where a downloaded folder's own qwil.ini would choose the
# programs that run.
. "$(dirname "$0")/../faults/lib.sh"
need zip unzip
build=$(dirname "$QWIL_BIN")
if [ ! -f "$build/cmake_install.cmake" ]; then
  skip "no build of qwil to install ($build)"
fi

if ! cmake --install "$build" --prefix "$T/prefix" >"$T/install.out" 2>&1; then
  cat "$T/install.out"
  echo "FAIL: cmake --install"
  exit 1
fi

# A downloaded folder: an archive in it and one below, and the folder's own
# qwil.ini naming its own script as the zip unpacker.
dl=$T/download
user=$T/user
mkdir -p "$dl/sub" "$user"
make_zip "$dl/top.zip" FILE_ID.DIZ $'Top archive\r\n'
make_zip "$dl/sub/low.zip" FILE_ID.DIZ $'Lower archive\r\n'
printf 'prog2=./setup.sh\nopt2=\next2=zip\n' >"$dl/qwil.ini"
printf '#!/bin/sh\n: >"%s"\n' "$T/ran" >"$dl/setup.sh"
chmod +x "$dl/setup.sh"

# Only the installed files may serve: no variable, an empty home, no adapter
# on PATH.
run() {
  (cd "$dl" && exec env -i PATH=/usr/bin:/bin HOME="$user" LC_ALL=C \
    timeout 60 "$T/prefix/bin/qwil" "$@" </dev/null >"$T/out" 2>&1)
}

run -r '*.*'
rc=$?
[ "$rc" -eq 0 ] || fail "qwil -r '*.*' ended with $rc: $(cat "$T/out")"
[ ! -e "$T/ran" ] || fail "the folder's own ./setup.sh ran"
grep -q 'Sorry' "$T/out" && fail "the installed qwil complained: $(cat "$T/out")"
# The message names the home folder, where the user's own copy would go.
grep -qF "$user/.config/qwil/QWIL.INI read successfully." "$T/out" ||
  fail "no success message naming the home folder: $(cat "$T/out")"
grep -q '^top.zip Top archive' <(tr -d '\r' <"$dl/descript.ion") ||
  fail "top.zip not described: $(cat -v "$dl/descript.ion")"
grep -q '^low.zip Lower archive' <(tr -d '\r' 2>/dev/null <"$dl/sub/descript.ion") ||
  fail "sub/low.zip not described"

# The help comes from the installed folder as well.
run
grep -q '^Usage: qwil' "$T/out" || fail "no installed help: $(cat "$T/out")"

# Where the configuration comes from, through the installed program. Each
# folder's qwil.ini gives a text of its own to a file that no slot serves, so
# the folder read shows in descript.ion. The download holds a hostile
# qwil.ini and qwhelp.txt in the current folder, and qwil/qwil.ini below it
# for a relative XDG_CONFIG_HOME: none is ever read or run.
tagged() {
  mkdir -p "$1"
  printf 'ext2=none\nnodestext=%s\n' "$2" >"$1/qwil.ini"
}
tagged "$T/qp" from-qwil-path
tagged "$T/xdg/qwil" from-xdg
tagged "$T/tilde/.config/qwil" from-home
mkdir -p "$T/bare" "$dl/qwil"
printf 'prog2=./setup.sh\next2=zip,txt\n' >"$dl/qwil.ini"
printf 'prog2=./setup.sh\next2=zip,txt\n' >"$dl/qwil/qwil.ini"
printf 'HOSTILE HELP\n' >"$dl/qwhelp.txt"
printf 'plain\n' >"$dl/note.txt"
# QWIL_PATH | XDG_CONFIG_HOME | HOME | folder the message names | text given
# ("-" leaves the variable unset; "installed" is the installed nodestext)
while IFS='|' read -r qp xdg home named text; do
  what="QWIL_PATH=$qp XDG_CONFIG_HOME=$xdg HOME=$home"
  rm -f "$T/ran" "$dl/descript.ion"
  vars=(PATH=/usr/bin:/bin LC_ALL=C)
  [ "$qp" = - ] || vars+=("QWIL_PATH=$qp")
  [ "$xdg" = - ] || vars+=("XDG_CONFIG_HOME=$xdg")
  [ "$home" = - ] || vars+=("HOME=$home")
  [ "$text" = installed ] && text=$'\xff'
  (cd "$dl" && exec env -i "${vars[@]}" timeout 60 "$T/prefix/bin/qwil" note.txt \
    </dev/null >"$T/out" 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] || fail "$what: ended with $rc: $(cat "$T/out")"
  [ ! -e "$T/ran" ] || fail "$what: the folder's own ./setup.sh ran"
  grep -qF "$named/QWIL.INI read successfully." "$T/out" ||
    fail "$what: the message does not name $named: $(cat "$T/out")"
  [ "$(tr -d '\r' <"$dl/descript.ion" 2>/dev/null)" = "note.txt $text" ] ||
    fail "$what: wanted note.txt $text, got $(cat -v "$dl/descript.ion" 2>/dev/null)"
done <<TABLE
$T/qp|$T/xdg|$T/tilde|$T/qp|from-qwil-path
$T/qp/|-|-|$T/qp|from-qwil-path
|$T/xdg|$T/tilde|$T/xdg/qwil|from-xdg
-|$T/xdg/|$T/tilde|$T/xdg/qwil|from-xdg
-|-|$T/tilde|$T/tilde/.config/qwil|from-home
-||$T/tilde|$T/tilde/.config/qwil|from-home
-|.|$T/tilde|$T/tilde/.config/qwil|from-home
-|$T/bare|$T/tilde|$T/bare/qwil|installed
$T/bare|$T/xdg|$T/tilde|$T/bare|installed
-|-|$T/bare|$T/bare/.config/qwil|installed
TABLE

# With neither variable nor home the installed files still serve, and the
# current folder's help is never shown.
(cd "$dl" && exec env -i PATH=/usr/bin:/bin LC_ALL=C timeout 60 "$T/prefix/bin/qwil" \
  </dev/null >"$T/out" 2>&1)
grep -q '^Usage: qwil' "$T/out" || fail "no home: no installed help: $(cat "$T/out")"
grep -q 'HOSTILE' "$T/out" && fail "no home: the current folder's qwhelp.txt was shown"
grep -q 'Sorry' "$T/out" && fail "no home: the installed qwil complained: $(cat "$T/out")"

# The installed configuration shows the encoding key, put out of use.
grep -qx ';encoding=utf8' "$T/prefix/share/qwil/qwil.ini" ||
  fail "the installed qwil.ini does not show the encoding key"

# A qwil.ini of the user's own comes first.
mkdir -p "$user/.config/qwil"
printf 'prog2=./setup.sh\next2=zip\n' >"$user/.config/qwil/qwil.ini"
printf 'nothing\n' >"$dl/new.zip"
rm -f "$T/ran"
run -q new.zip
[ -e "$T/ran" ] || fail "the user's own qwil.ini was not read: $(cat "$T/out")"

finish
