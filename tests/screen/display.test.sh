#!/bin/bash
# Display mode end to end in a private tmux server: the main screen, a
# converted description, the unpacker's output held in rows 16-25 and gone
# after it, paged help with PgDn/PgUp/Esc, Ctrl-Z and fg, a 24-row terminal,
# and the terminal given back as it was.
source "$(dirname "$0")/tmux_lib.sh"

# A folder with one archive, a home with qwil.ini and the shipped help text,
# and a stub unpacker on a private PATH.
mkdir -p "$W/dl" "$W/home" "$W/bin"
(cd "$W/dl" && printf 'Alpha Tool v2.0\r\nsecond line\r\n' > FILE_ID.DIZ &&
  zip -q a.zip FILE_ID.DIZ && rm FILE_ID.DIZ)
cp "$SRC/examples/qwhelp.txt" "$W/home/qwhelp.txt"
printf 'prog1=stubunz\nopt1=\next1=zip\n' > "$W/home/qwil.ini"
# The stub keeps the terminal modes it was given, writes 30 lines and waits
# while $W/hold exists.
stub_unpacker "$W/bin/stubunz" <<EOF
stty -g <&1 > "$W/stty.child" 2>/dev/null
i=1
while [ \$i -le 30 ]; do echo "unpacking line \$i"; i=\$((i + 1)); done
hold "$W/hold"
extract
EOF
RUN="env PATH=$W/bin:/usr/bin:/bin QWIL_PATH=$W/home/ $QWIL"

# 0. Output not a terminal: line mode after a notice on the error stream, no
# escape sequence, no key waited for; the missing unpacker's message is line
# mode's.
mkdir "$W/plain" && cp "$W/dl/a.zip" "$W/plain/" && (cd "$W/plain" &&
  $RUN -dpb a.zip > "$W/plain.out" 2> "$W/plain.err" < /dev/null; echo $? > "$W/plain.rc")
[ "$(cat "$W/plain.rc")" = 0 ] || fail "not a terminal: exit $(cat "$W/plain.rc")"
grep -q $'\e' "$W/plain.out" && fail "escape sequences written to a file"
grep -qx 'qwil: line mode, not display mode: standard output is not a terminal.' "$W/plain.err" ||
  fail "not a terminal: notice: $(cat "$W/plain.err")"
grep -q '^"Alpha Tool v2.0 second line" (27 chars)' "$W/plain.out" ||
  fail "not a terminal: no line mode output: $(cat "$W/plain.out")"
grep -q '^a\.zip Alpha Tool' "$W/plain/descript.ion" || fail "not a terminal: no description"
mkdir "$W/home2" && printf 'prog1=no-such-unpacker\next1=zip\n' > "$W/home2/qwil.ini"
(cd "$W/plain" && rm -f descript.ion &&
  env PATH="$W/bin:/usr/bin:/bin" QWIL_PATH="$W/home2/" "$QWIL" -d a.zip > "$W/exec.out" 2> /dev/null < /dev/null
  echo $? > "$W/exec.rc")
[ "$(cat "$W/exec.rc")" = 2 ] || fail "missing unpacker: exit $(cat "$W/exec.rc")"
grep -q "Can't execute NO-SUCH-UNPACKER. Are you sure this file is in your path ?" "$W/exec.out" ||
  fail "missing unpacker: no message: $(cat "$W/exec.out")"

new_pane s1 80 25
type_line s1 "cd $W/dl; stty -g > $W/stty.before; echo BEFORE-MARKER-\$((1+1))"
wait_for s1 BEFORE-MARKER-2 || exit 1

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
type_line s1 "stty -g > $W/stty.after; echo AFTER-MARKER-\$((1+1))"
wait_for s1 AFTER-MARKER-2 || exit 1
cmp -s "$W/stty.before" "$W/stty.after" || fail "terminal modes changed"
"${TM[@]}" capture-pane -p -e -t s1 | grep -q $'\e' && fail "colours left on the screen"
screen_has s1 "╔" && fail "frame left on the user's screen"

# 3. A terminal of 24 rows shows the screen clipped, without scrolling.
new_pane s2 80 24
type_line s2 "cd $W/dl; $RUN -d; echo EXIT2=\$?"
wait_for s2 "PgUp/PgDn/Esc" || exit 1
grid s2
help_checks
expect_text 5 13 "qwil v1.8: archive descriptions into descript.ion"
# A resize repaints: at 60 x 20 a notice stands in for the picture; back at
# 80 x 24 the whole picture is drawn again.
"${TM[@]}" resize-window -t s2 -x 60 -y 20
wait_for s2 "qwil: the window is 60 x 20; make it at least 80 x 24 to se" || exit 1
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
pid=$(pane_child s2)
[ -n "$pid" ] && kill -TERM $pid
wait_for s2 "EXIT3=143" || exit 1
[ "$(state s2)" = "0 1 0-23" ] || fail "after SIGTERM: state $(state s2)"
type_line s2 "stty -g > $W/stty.term; echo TERM-MARKER-\$((1+1))"
wait_for s2 TERM-MARKER-2 || exit 1
cmp -s "$W/stty.before" "$W/stty.term" || fail "terminal modes changed after SIGTERM"

finish
