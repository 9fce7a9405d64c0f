#!/usr/bin/env bash
# libarchive is loaded only when an "@archive" slot meets an archive the
# reader does not read itself: a run over plain zips, ARJ (an ARJ
# self-extractor too), ARC and ZOO archives never loads it (its start-up
# costs more than reading a thousand zips), a run that meets a gzipped tar
# loads it and reads the tar; when it cannot be loaded, the tar is not looked
# into (no line, exit code 4) and the others are still read.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
qwil=${QWIL_BIN:?QWIL_BIN not set}
need zip tar gzip cc
need_reader
new_scratch qwarcload
W=$SCRATCH
printf '%s\n' "quiet=yes" "blanks=yes" "prog1=@archive" "ext1=zip,tgz,arj,arc,zoo,exe" >"$W/qwil.ini"
mkdir -p "$W/stage" "$W/d"
printf 'zipped words\r\n' >"$W/stage/FILE_ID.DIZ"
(cd "$W/stage" && zip -q -X "$W/d/a.zip" FILE_ID.DIZ && zip -q -X "$W/d/b.zip" FILE_ID.DIZ)
fixtures=$(cd "$(dirname "$0")/../data/fixtures/formats" && pwd)
for f in arj-m4.arj arj-sfx-like.exe arc-m8-crunched.arc zoo-m1-lzw.zoo; do cp "$fixtures/$f" "$W/d/"; done
demo='  FIXTURE DEMO 1.0 - format reader test data'
# The lines of the zips and the DOS archives.
own_lines() {
  local f
  { printf '%s\n' 'a.zip zipped words' 'b.zip zipped words'
    for f in arj-m4.arj arj-sfx-like.exe arc-m8-crunched.arc zoo-m1-lzw.zoo; do echo "$f $demo"; done
    [ $# -gt 0 ] && printf '%s\n' "$@"; } | LC_ALL=C sort
}
# The start of each line of the folder's descript.ion, sorted.
written() { tr -d '\r' <"$W/d/descript.ion" | cut -c1-50 | LC_ALL=C sort; }

# Runs qwil in $W/d with the dynamic linker's log of the libraries it
# initialises in $W/ld.*; rc gets the exit code.
run_logged() {
  rm -f "$W"/ld.* "$W/d/descript.ion"
  (cd "$W/d" && QWIL_PATH=$W LD_DEBUG=libs LD_DEBUG_OUTPUT=$W/ld setsid -w timeout 60 "$qwil" '*.*' \
    </dev/null >"$W/out" 2>&1)
  rc=$?
}

# Whether the last run initialised libarchive.
loaded() { cat "$W"/ld.* 2>/dev/null | grep -q 'calling init: .*libarchive'; }

run_logged
ls "$W"/ld.* >/dev/null 2>&1 || skip "the dynamic linker keeps no log here"
[ "$rc" = 0 ] || fail "zips: exit code $rc: $(cat "$W/out")"
[ "$(written)" = "$(own_lines | cut -c1-50)" ] || fail "zips: descript.ion holds '$(cat -v "$W/d/descript.ion")'"
loaded && fail "a run over plain zips, ARJ, ARC and ZOO loaded libarchive"
grep -q 'calling init: .*libc[.]so' "$W"/ld.* || fail "the log shows no library at all: $(head -3 "$W"/ld.*)"

printf 'tarred words\r\n' >"$W/stage/FILE_ID.DIZ"
tar -czf "$W/d/c.tgz" -C "$W/stage" FILE_ID.DIZ
run_logged
[ "$rc" = 0 ] || fail "tar: exit code $rc: $(cat "$W/out")"
[ "$(written)" = "$(own_lines 'c.tgz tarred words' | cut -c1-50)" ] ||
  fail "tar: descript.ion holds '$(cat -v "$W/d/descript.ion")'"
loaded || fail "a run that read a gzipped tar did not load libarchive"

# A library under libarchive's name that holds none of its functions, found
# first by the dynamic linker.
mkdir "$W/lib"
echo 'int not_libarchive;' >"$W/lib/none.c"
cc -shared -fPIC -o "$W/lib/libarchive.so.13" "$W/lib/none.c" || fail "cannot build the stand-in library"
rm -f "$W/d/descript.ion"
(cd "$W/d" && QWIL_PATH=$W LD_LIBRARY_PATH=$W/lib setsid -w timeout 60 "$qwil" '*.*' </dev/null >"$W/out" 2>"$W/err")
rc=$?
[ "$rc" = 4 ] || fail "no libarchive: exit code $rc, not 4: $(cat "$W/out" "$W/err")"
grep -qx 'c.tgz could not be looked into: libarchive, which reads it, could not be loaded; it gets no new entry.' "$W/err" ||
  fail "no libarchive: the message: $(cat "$W/err")"
[ "$(written)" = "$(own_lines | cut -c1-50)" ] ||
  fail "no libarchive: descript.ion holds '$(cat -v "$W/d/descript.ion")'"
finish
