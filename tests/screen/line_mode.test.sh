#!/bin/bash
# Line mode's text on a terminal and elsewhere: on a pseudo-terminal whose
# locale is UTF-8 the CP437 description and a name that is no UTF-8 come out
# as UTF-8, control bytes still escaped; in a C locale, to a pipe and to a
# file the bytes come out as they are; descript.ion gets the bytes always.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
QWIL=${QWIL_BIN:?QWIL_BIN not set}
PTY_RUN=$(cd "$(dirname "$0")/../faults" && pwd)/pty_run.py
need zip unzip python3
new_scratch qwline
W=$SCRATCH

mkdir -p "$W/home" "$W/tpl"
printf 'prog1=unzip\nopt1=-o -C -qq\next1=zip\n' > "$W/home/qwil.ini"
sub=$(printf 'old\x82\x01')  # a name from an old program, with a control byte
(cd "$W/tpl" && printf 'd\x82j\x85 vu \x1b[2J \xe1\xff end\r\n' > FILE_ID.DIZ &&
  zip -q x.zip FILE_ID.DIZ && rm FILE_ID.DIZ && mkdir "$sub" && cp x.zip "$sub/")

# The description line and the folder line as each kind of output shows them.
cp437_desc=$(printf '"d\x82j\x85 vu \\x1B[2J \xe1\xff end" (19 chars)')
utf8_desc=$(printf '"d\xc3\xa9j\xc3\xa0 vu \\x1B[2J \xc3\x9f\xc2\xa0 end" (19 chars)')
cp437_dir=$(printf 'Changing to old\x82\\x01:')
utf8_dir=$(printf 'Changing to old\xc3\xa9\\x01:')

# run HOW LOCALE: qwil -r over a fresh copy, its output in $W/out
run() {
  rm -rf "$W/run" && cp -a "$W/tpl" "$W/run"
  local cmd=(/usr/bin/env -i PATH=/usr/bin:/bin QWIL_PATH="$W/home/" LC_ALL="$2" "$QWIL" -r -b '*.zip')
  case $1 in
    pty) (cd "$W/run" && python3 "$PTY_RUN" "$W/out" -- "${cmd[@]}" > "$W/rc") ;;
    pipe) (cd "$W/run" && "${cmd[@]}" | cat > "$W/out") ;;
    file) (cd "$W/run" && "${cmd[@]}" > "$W/out") ;;
  esac
  for f in "$W/run/descript.ion" "$W/run/$sub/descript.ion"; do
    grep -qaF "x.zip $(printf 'd\x82j\x85 vu ')" "$f" || fail "$1 $2: descript.ion not in CP437: $(od -c "$f" | head -3)"
  done
}
# has WHAT TEXT: the output holds TEXT as bytes
has() { grep -qaF -- "$2" "$W/out" || fail "$1: no '$2' in: $(tail -c 300 "$W/out" | od -c | head -12)"; }

run pty C.UTF-8
has "UTF-8 terminal" "$utf8_desc"
has "UTF-8 terminal" "$utf8_dir"
grep -qa $'\e' "$W/out" && fail "UTF-8 terminal: an escape byte reached the terminal"
for how in "pty C" "pipe C.UTF-8" "file C.UTF-8"; do
  run $how
  has "$how" "$cp437_desc"
  has "$how" "$cp437_dir"
done

finish
