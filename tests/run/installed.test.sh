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
  echo "SKIP: no build of qwil to install ($build)"
  exit 77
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

# A qwil.ini of the user's own comes first.
mkdir -p "$user/.config/qwil"
printf 'prog2=./setup.sh\next2=zip\n' >"$user/.config/qwil/qwil.ini"
printf 'nothing\n' >"$dl/new.zip"
rm -f "$T/ran"
run -q new.zip
[ -e "$T/ran" ] || fail "the user's own qwil.ini was not read: $(cat "$T/out")"

finish
