#!/usr/bin/env bash
# A recursive run with an "@archive" slot over folders whose archives share
# their names but not their contents: every folder's descript.ion holds its
# own archives' descriptions, never those of the folder before.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
qwil=${QWIL_BIN:?QWIL_BIN not set}
need zip
need_reader
new_scratch qwarcdirs
W=$SCRATCH
printf '%s\n' "quiet=yes" "blanks=yes" "prog1=@archive" "ext1=zip" >"$W/qwil.ini"
mkdir -p "$W/tree" "$W/stage"
# Each folder holds one a.zip: with only a DESC.SDI in every folder but the
# last, which has only a FILE_ID.DIZ, so that each look comes from the
# folder's own archive.
for d in one two three; do
  mkdir -p "$W/tree/$d"
  rm -f "$W/stage"/*
  if [ "$d" = three ]; then
    printf 'dizzy %s\r\n' "$d" >"$W/stage/FILE_ID.DIZ"
  else
    printf 'sdi of %s\r\n' "$d" >"$W/stage/DESC.SDI"
  fi
  (cd "$W/stage" && zip -q -X "$W/tree/$d/a.zip" ./*)
done
(cd "$W/tree" && QWIL_PATH=$W setsid -w timeout 60 "$qwil" -r '*.zip' </dev/null >"$W/out" 2>&1)
rc=$?
[ "$rc" = 0 ] || fail "exit code $rc: $(cat "$W/out")"
for d in one two three; do
  if [ "$d" = three ]; then want="a.zip dizzy $d"; else want="a.zip sdi of $d"; fi
  lines=$(tr -d '\r' <"$W/tree/$d/descript.ion" 2>/dev/null)
  [ "$lines" = "$want" ] || fail "$d holds '$lines'"
done
finish
