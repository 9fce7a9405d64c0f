#!/usr/bin/env bash
# A descript.ion that begins with a UTF-16 byte-order mark (a file manager
# writes one when set to) cannot be carried over byte for byte: read so, it
# holds no entry of its own, and every file would get a second one in another
# encoding. It is refused and left as it was, the run ends with exit 1 at
# once, and the folders finished before it stay finished.
source "$(dirname "$0")/../faults/lib.sh"
need zip unzip md5sum
build_tools

# utf16 ORDER TEXT: TEXT in UTF-16 (le or be), with its mark first.
utf16() {
  if [ "$1" = le ]; then printf '\xff\xfe'; else printf '\xfe\xff'; fi
  printf '%s' "$2" | iconv -f UTF-8 -t "UTF-16${1^^}"
}

for order in le be; do
  w=$T/w/$order
  mkdir -p "$w"
  make_zip "$w/a.zip" FILE_ID.DIZ $'New text\r\n'
  make_zip "$w/b.zip" FILE_ID.DIZ $'Other\r\n'
  utf16 "$order" $'a.zip Old comment\r\n' >"$w/descript.ion"
  before=$(snapshot "$w")
  run_qwil "$w" '*.zip'
  [ "$RC" -eq 1 ] || fail "$order: exit $RC, not 1: $(cat "$T/out" "$T/err")"
  grep -q "descript.ion begins with a UTF-16 byte-order mark" "$T/err" ||
    fail "$order: no message naming the mark: $(cat "$T/err")"
  [ "$(snapshot "$w")" = "$before" ] || fail "$order: the folder changed: $(listing "$w")"
done

# Depth first in byte order: top, then one (refused), then two, never reached.
top=$T/w/tree
mkdir -p "$top/one" "$top/two"
make_zip "$top/x.zip" FILE_ID.DIZ $'Top\r\n'
make_zip "$top/one/y.zip" FILE_ID.DIZ $'One\r\n'
make_zip "$top/two/z.zip" FILE_ID.DIZ $'Two\r\n'
utf16 le $'y.zip Kept\r\n' >"$top/one/descript.ion"
one_before=$(snapshot "$top/one")
run_qwil "$top" -r '*.zip'
[ "$RC" -eq 1 ] || fail "tree: exit $RC, not 1: $(cat "$T/out" "$T/err")"
[ "$(tr -d '\r' <"$top/descript.ion" 2>/dev/null)" = "x.zip Top" ] ||
  fail "tree: the folder before the refused one is not finished: $(cat -v "$top/descript.ion" 2>/dev/null)"
[ "$(snapshot "$top/one")" = "$one_before" ] || fail "tree: the refused folder changed: $(listing "$top/one")"
[ ! -e "$top/two/descript.ion" ] || fail "tree: the run went on past the refused folder"
finish
