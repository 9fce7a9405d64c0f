#!/bin/bash
# Display mode end to end in a private tmux server: the main screen, a
# converted description, the unpacker's output held in rows 16-25 and gone
# after it, paged help with PgDn/PgUp/Esc, Ctrl-Z and fg, a 24-row terminal,
# and the terminal given back as it was.
set -u
QWIL=${QWIL_BIN:?QWIL_BIN not set}
SRC=${QWIL_SOURCE_DIR:?QWIL_SOURCE_DIR not set}
for tool in tmux unzip zip perl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool missing"; exit 77; }
done

W=$(mktemp -d)
TM=(tmux -L "qwil-display-test.$$" -f /dev/null)
trap '"${TM[@]}" kill-server 2>/dev/null; rm -rf "$W"' EXIT
FAILS=0
fail() { echo "FAIL $*"; FAILS=$((FAILS + 1)); }

# A folder with one archive, a home with qwil.ini and the shipped help text,
# and a stub unpacker on a private PATH.
mkdir -p "$W/dl" "$W/home" "$W/bin"
(cd "$W/dl" && printf 'Alpha Tool v2.0\r\nsecond line\r\n' > FILE_ID.DIZ &&
  zip -q a.zip FILE_ID.DIZ && rm FILE_ID.DIZ)
cp "$SRC/examples/qwhelp.txt" "$W/home/qwhelp.txt"
printf 'prog1=stubunz\nopt1=\next1=zip\n' > "$W/home/qwil.ini"
UNZIP=$(command -v unzip)
cat > "$W/bin/stubunz" <<EOF
#!/bin/sh
# the last two words: the archive and the member to extract
for a; do arch=\$name; name=\$a; done
stty -g <&1 > "$W/stty.child" 2>/dev/null   # the modes the unpacker gets
i=1
while [ \$i -le 30 ]; do echo "unpacking line \$i"; i=\$((i + 1)); done
if [ -f "$W/hold" ]; then
  echo child-waiting
  while [ -f "$W/hold" ]; do sleep 0.05; done
fi
"$UNZIP" -p -C "\$arch" "\$name" > "\$name" 2>/dev/null || rm -f "\$name"
EOF
chmod +x "$W/bin/stubunz"
RUN="env PATH=$W/bin:/usr/bin:/bin QWIL_PATH=$W/home/ $QWIL"

type_line() { "${TM[@]}" send-keys -t "$1" -l "$2"; "${TM[@]}" send-keys -t "$1" Enter; }
wait_for() {  # SESSION TEXT [tenths]
  local n=${3:-100}
  while [ "$n" -gt 0 ]; do
    "${TM[@]}" capture-pane -p -N -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.1; n=$((n - 1))
  done
  fail "timeout waiting for $2"; "${TM[@]}" capture-pane -p -t "$1"; return 1
}
wait_state() {  # SESSION WANTED-STATE
  local n=100
  while [ "$n" -gt 0 ]; do
    [ "$(state "$1")" = "$2" ] && return 0
    sleep 0.1; n=$((n - 1))
  done
  fail "state $(state "$1"), wanted $2"; return 1
}
# alternate screen, cursor shown, scroll region (0-based)
state() {
  "${TM[@]}" display-message -p -t "$1" \
    '#{alternate_on} #{cursor_flag} #{scroll_region_upper}-#{scroll_region_lower}'
}
# grid SESSION: one line per cell, row<TAB>col<TAB>char<TAB>fg<TAB>bg (SGR numbers)
grid() {
  "${TM[@]}" capture-pane -p -e -N -t "$1" | perl -CS -ne '
    BEGIN { $fg = 39; $bg = 49; $row = 0 }
    chomp; $row++; $col = 0;
    while (length) {
      if (s/^\e\[([0-9;]*)m//) {
        my @p = split /;/, ($1 eq "" ? "0" : $1);
        while (@p) { my $c = shift @p;
          if ($c == 0) { $fg = 39; $bg = 49 }
          elsif (($c>=30&&$c<=37)||($c>=90&&$c<=97)||$c==39) { $fg = $c }
          elsif (($c>=40&&$c<=47)||($c>=100&&$c<=107)||$c==49) { $bg = $c }
          elsif ($c==38||$c==48) { my $m = shift @p; splice @p, 0, ($m==5 ? 1 : 3) } } }
      elsif (s/^\e[^a-zA-Z]*[a-zA-Z]//) { }
      else { s/^(.)//; $col++; print "$row\t$col\t$1\t$fg\t$bg\n" }
    }' > "$W/grid.tsv"
}
PCFG=(30 34 32 36 31 35 33 37 90 94 92 96 91 95 93 97); PCBG=(40 44 42 46 41 45 43 47)
expect_cell() {  # ROW COL CHAR PC-FG PC-BG
  local got want="$3|${PCFG[$4]}|${PCBG[$5]}"
  got=$(awk -F'\t' -v r="$1" -v c="$2" '$1==r && $2==c {print $3 "|" $4 "|" $5; exit}' "$W/grid.tsv")
  [ "$got" = "$want" ] || fail "cell ($2,$1): want $want got $got"
}
# text of ROW, columns FROM..TO, from the last grid
cells() {
  awk -F'\t' -v r="$1" -v a="$2" -v b="$3" '$1==r && $2>=a && $2<=b {printf "%s", $3} END {print ""}' "$W/grid.tsv"
}
expect_text() {  # ROW FROM TEXT
  local got
  got=$(cells "$1" "$2" $(($2 + ${#3} - 1)))
  [ "$got" = "$3" ] || fail "row $1 col $2: want '$3' got '$got'"
}
screen_has() { "${TM[@]}" capture-pane -p -N -t "$1" | grep -qF -- "$2"; }
# the main screen's cells that the help window leaves uncovered
outer_frame_checks() {
  expect_cell 1 1 '╔' 13 0; expect_cell 1 39 '╤' 13 0; expect_cell 1 53 'D' 14 5
  expect_cell 1 80 '╗' 13 0; expect_cell 7 3 ' ' 15 4; expect_cell 15 1 '╚' 13 0
  expect_cell 15 80 '╝' 13 0; expect_cell 2 14 'Q' 10 0; expect_cell 2 18 'n' 11 0
  expect_text 2 14 "QWILnotes          v1.8"
}
frame_checks() {
  outer_frame_checks
  expect_cell 3 39 '┤' 13 0; expect_cell 4 27 '.' 15 1; expect_cell 7 38 ' ' 13 0
  expect_text 4 5 "Current file:"
}
# the help window over the main screen, its shadow in grey
help_checks() {
  outer_frame_checks
  expect_cell 3 39 '┤' 7 0; expect_cell 10 71 ' ' 7 0; expect_cell 15 71 '═' 7 0
  expect_cell 4 11 '╔' 3 1; expect_cell 21 70 '╝' 3 1
  expect_text 4 38 "Help"; expect_cell 4 38 'H' 14 3
  expect_text 20 53 "PgUp/PgDn/Esc"; expect_cell 20 53 'P' 14 3
}

# 0. Output not a terminal: display mode draws nothing; a fatal message still
# reaches the error stream.
mkdir "$W/plain" && cp "$W/dl/a.zip" "$W/plain/" && (cd "$W/plain" &&
  $RUN -dpb a.zip > "$W/plain.out" 2> "$W/plain.err" < /dev/null; echo $? > "$W/plain.rc")
[ "$(cat "$W/plain.rc")" = 0 ] || fail "not a terminal: exit $(cat "$W/plain.rc")"
grep -q $'\e' "$W/plain.out" && fail "escape sequences written to a file"
grep -q '^a\.zip Alpha Tool' "$W/plain/descript.ion" || fail "not a terminal: no description"
mkdir "$W/home2" && printf 'prog1=no-such-unpacker\next1=zip\n' > "$W/home2/qwil.ini"
(cd "$W/plain" && rm -f descript.ion &&
  env PATH="$W/bin:/usr/bin:/bin" QWIL_PATH="$W/home2/" "$QWIL" -d a.zip > /dev/null 2> "$W/exec.err" < /dev/null
  echo $? > "$W/exec.rc")
[ "$(cat "$W/exec.rc")" = 2 ] || fail "missing unpacker: exit $(cat "$W/exec.rc")"
grep -q "Can't execute NO-SUCH-UNPACKER. Are you sure this file is in your path ?" "$W/exec.err" ||
  fail "missing unpacker: no message on the error stream: $(cat "$W/exec.err")"

"${TM[@]}" new-session -d -s s1 -x 80 -y 25 "env LANG=C.UTF-8 'PS1=\$ ' sh"
"${TM[@]}" set-option -t s1 window-size manual >/dev/null
type_line s1 "cd $W/dl; stty -g > $W/stty.before; echo BEFORE-MARKER"
wait_for s1 BEFORE-MARKER || exit 1

# 1. One archive, with a pause after the unpacker and at the end.
touch "$W/hold"
type_line s1 "$RUN -dpb a.zip; echo EXIT=\$?"
wait_for s1 child-waiting || exit 1
[ "$(state s1)" = "1 1 15-24" ] || fail "while the unpacker runs: state $(state s1)"
cmp -s "$W/stty.before" "$W/stty.child" || fail "the unpacker did not get the user's terminal modes"
grid s1
for r in $(seq 1 15); do
  cells "$r" 1 80 | grep -q unpacking && fail "unpacker output in row $r"
done
for i in $(seq 23 30); do expect_text $((i - 7)) 1 "unpacking line $i"; done
expect_text 24 1 "child-waiting"
[ -z "$(cells 25 1 80 | tr -d ' ')" ] || fail "row 25 not blank while the unpacker waits"
frame_checks
rm -f "$W/hold"
wait_for s1 "Press any key for next file......" || exit 1
grid s1
expect_text 24 20 "Press any key for next file......"
expect_cell 24 20 'P' 11 0
expect_text 16 1 "unpacking line 23"
[ "$(state s1)" = "1 0 0-24" ] || fail "after the unpacker: state $(state s1)"
"${TM[@]}" send-keys -t s1 x
wait_for s1 "Ready, press any key to return to DOS......" || exit 1
grid s1
screen_has s1 unpacking && fail "the unpacker's output is still on screen"
frame_checks
expect_text 2 40 "Alpha Tool v2.0"
cells 2 40 79 | grep -q "second line" || cells 3 40 79 | grep -q "second line" ||
  fail "second description line not in the window"
expect_cell 2 40 'A' 14 0
expect_text 4 19 "a       .zip"
expect_text 14 15 "  1 of 1"
expect_text 13 34 "100%"
expect_cell 13 4 '▒' 9 0; expect_cell 13 32 '▒' 9 0
expect_cell 24 20 'R' 11 0
"${TM[@]}" send-keys -t s1 Enter
wait_for s1 "EXIT=0" || exit 1
[ "$(state s1)" = "0 1 0-24" ] || fail "after the run: state $(state s1)"
grep -q '^a\.zip Alpha Tool v2\.0' "$W/dl/descript.ion" || fail "descript.ion: $(cat "$W/dl/descript.ion")"

# 2. Paged help, stopped with Ctrl-Z and brought back with fg.
type_line s1 "clear; $RUN -d; echo EXIT=\$?"
wait_for s1 "PgUp/PgDn/Esc" || exit 1
grid s1
help_checks
expect_text 5 13 "qwil v1.8: archive descriptions into descript.ion"
expect_cell 5 13 'q' 14 1
"${TM[@]}" send-keys -t s1 NPage
wait_for s1 " -q   quiet" || exit 1
grid s1
expect_text 5 13 " -q   quiet (display: hides the unpacker's output)"
"${TM[@]}" send-keys -t s1 C-z
wait_for s1 "EXIT=148" || exit 1
[ "$(state s1)" = "0 1 0-24" ] || fail "while stopped: state $(state s1)"
screen_has s1 "PgUp/PgDn/Esc" && fail "the help window shows while stopped"
type_line s1 "fg"
wait_for s1 "PgUp/PgDn/Esc" || exit 1
wait_state s1 "1 0 0-24"
grid s1
expect_text 5 13 " -q   quiet (display: hides the unpacker's output)"
help_checks
"${TM[@]}" send-keys -t s1 NPage
wait_for s1 "Examples:" || exit 1
grid s1
expect_text 5 13 "Examples:"
"${TM[@]}" send-keys -t s1 NPage PPage
wait_for s1 " -q   quiet" || exit 1
"${TM[@]}" send-keys -t s1 Escape
wait_state s1 "0 1 0-24"
type_line s1 "stty -g > $W/stty.after; echo AFTER-MARKER"
wait_for s1 AFTER-MARKER || exit 1
cmp -s "$W/stty.before" "$W/stty.after" || fail "terminal modes changed"
"${TM[@]}" capture-pane -p -e -t s1 | grep -q $'\e' && fail "colours left on the screen"
screen_has s1 "╔" && fail "frame left on the user's screen"

# 3. A terminal of 24 rows shows the screen clipped, without scrolling.
"${TM[@]}" new-session -d -s s2 -x 80 -y 24 "env LANG=C.UTF-8 'PS1=\$ ' sh"
"${TM[@]}" set-option -t s2 window-size manual >/dev/null
type_line s2 "cd $W/dl; $RUN -d; echo EXIT2=\$?"
wait_for s2 "PgUp/PgDn/Esc" || exit 1
grid s2
help_checks
expect_text 5 13 "qwil v1.8: archive descriptions into descript.ion"
# A resize repaints: after 60 x 20 and back, the cut-off cells are drawn again.
"${TM[@]}" resize-window -t s2 -x 60 -y 20
wait_for s2 "Usage: qwil [-options] files...   e.g. qwil -r *" || exit 1
"${TM[@]}" resize-window -t s2 -x 80 -y 24
wait_for s2 "Usage: qwil [-options] files...   e.g. qwil -r *.zip" || exit 1
grid s2
help_checks
expect_cell 4 70 '╗' 3 1
"${TM[@]}" send-keys -t s2 Escape
wait_for s2 "EXIT2=0" || exit 1
[ "$(state s2)" = "0 1 0-23" ] || fail "24 rows, after the run: state $(state s2)"

# 4. SIGTERM while waiting for a key: the terminal comes back, exit 143.
type_line s2 "clear; $RUN -d; echo EXIT3=\$?"
wait_for s2 "PgUp/PgDn/Esc" || exit 1
pid=$(ps -o pid= --ppid "$("${TM[@]}" display-message -p -t s2 '#{pane_pid}')" | head -1)
[ -n "$pid" ] && kill -TERM $pid
wait_for s2 "EXIT3=143" || exit 1
[ "$(state s2)" = "0 1 0-23" ] || fail "after SIGTERM: state $(state s2)"
type_line s2 "stty -g > $W/stty.term; echo TERM-MARKER"
wait_for s2 TERM-MARKER || exit 1
cmp -s "$W/stty.before" "$W/stty.term" || fail "terminal modes changed after SIGTERM"

[ "$FAILS" -eq 0 ] && echo "all display checks passed"
[ "$FAILS" -eq 0 ]
