#!/usr/bin/env bash
# Installs the build into a scratch prefix with cmake --install and describes a
# folder with the installed qwil and the installed qwil.ini alone (the source
# tree's adapters not on PATH), which names the adapters by full path.
. "$(dirname "$0")/lib.sh"

qwil=${QWIL_BIN:-$src/build/qwil}
build=$(dirname "$qwil")
[ -x "$qwil" ] && [ -f "$build/cmake_install.cmake" ] || skip "no build of qwil to install ($qwil)"
prefix=$scratch/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.out" 2>&1; then
  fail "cmake --install failed:"
  cat "$scratch/install.out"
  finish
fi

for f in bin/qwil libexec/qwil/qwil-unzip libexec/qwil/qwil-tar libexec/qwil/qwil-common.sh \
  share/qwil/qwil.ini share/man/man1/qwil.1; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for n in 1 2 3 4 5 6 7 8 9; do
  prog=$(sed -n "s/^prog$n=//p" "$prefix/share/qwil/qwil.ini")
  case $prog in
    "$prefix"/libexec/qwil/qwil-*) [ -x "$prog" ] || fail "prog$n=$prog is not installed" ;;
    # Served by the program itself (a build without the reader gets the
    # adapter written in instead); the run below shows that it works.
    @archive) reader_built || fail "prog$n=@archive in a build without the reader" ;;
    *) fail "prog$n=$prog is not a full path into libexec/qwil" ;;
  esac
done
passed

# The manual page formats without a warning.
if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/qwil.1" 2>&1)
  if [ -n "$warnings" ]; then fail "groff warns about qwil.1: $warnings"; else passed; fi
fi

# A run that can only work through the full paths: PATH holds no adapter.
make_trees
dir=$scratch/folder
mkdir -p "$dir"
: >"$scratch/expected"
for fmt in tgz zip; do
  command -v "${tools_of[$fmt]%% *}" >/dev/null 2>&1 || { echo "SKIP: ${tools_of[$fmt]} missing"; continue; }
  name=$(make_case "$fmt" folder "$dir")
  printf '%s member in a folder\n' "$name" >>"$scratch/expected"
done
(cd "$dir" && QWIL_PATH=$prefix/share/qwil setsid -w timeout 60 "$prefix/bin/qwil" '*.*' \
  </dev/null >"$scratch/qwil.out" 2>&1) || fail "the installed qwil failed: $(cat "$scratch/qwil.out")"
if grep -q 'Sorry' "$scratch/qwil.out"; then
  fail "the installed qwil complained: $(cat "$scratch/qwil.out")"
fi
if diff <(sort "$scratch/expected") <(tr -d '\r' <"$dir/descript.ion" | sort) >"$scratch/diff"; then
  passed
else
  fail "descript.ion written by the installed qwil differs: $(cat "$scratch/diff")"
fi

finish
