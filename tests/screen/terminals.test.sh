#!/bin/bash
# Display mode on the terminals people have, in a private tmux server: output
# that is no terminal, a dumb or small terminal, a window shrunk during a run,
# an unpacker that moves the cursor, a resize, Ctrl-Z, Ctrl-C and Ctrl-\ while
# it runs, Ctrl-Z and Ctrl-C at the plain help's prompt, a locale without
# UTF-8, and names shown through CP437. SHOW_SCREENS=1 prints each screen.
source "$(dirname "$0")/tmux_lib.sh"

mkdir -p "$W/dl" "$W/home" "$W/bin"
(cd "$W/dl" && printf 'Alpha Tool v2.0\r\n' > FILE_ID.DIZ && zip -q a.zip FILE_ID.DIZ &&
  cp a.zip "café.zip" && cp a.zip averyveryverylongname.tar.zip && rm FILE_ID.DIZ)
cp "$SRC/examples/qwhelp.txt" "$W/home/qwhelp.txt"
printf 'prog1=stubunz\nopt1=\next1=zip\n' > "$W/home/qwil.ini"
# The stub writes its pid, 3 lines, with $W/jump text at the top left and in
# the message box, and waits while $W/hold exists (in one long sleep with
# $W/slow).
stub_unpacker "$W/bin/stubunz" <<EOF
echo \$\$ > "$W/child.pid"
echo "unpacking line 1"; echo "unpacking line 2"
if [ -f "$W/jump" ]; then printf '\033[1;1HTOP-LEFT-JUNK\033[8;10HBOX-JUNK\n'; fi
echo "unpacking line 3"
hold "$W/hold" "$W/slow"
extract
EOF
RUN="env PATH=$W/bin:/usr/bin:/bin QWIL_PATH=$W/home/ $QWIL"

show() {  # SESSION TITLE: the screen as the user sees it, for the record
  [ "${SHOW_SCREENS:-0}" = 1 ] || return 0
  echo "----- $2"; "${TM[@]}" capture-pane -p -t "$1"
}
# restored SESSION WHAT ROWS: the user's terminal is as it was
restored() {
  wait_state "$1" "0 1 0-$(($3 - 1))" || fail "$2: terminal not given back"
  screen_has "$1" "╔" && fail "$2: frame left on the user's screen"
  type_line "$1" "stty -g > $W/stty.now; echo MODES-CHECKED-\$((1+1))"
  wait_for "$1" "MODES-CHECKED-2" || return 1
  cmp -s "$W/stty.before" "$W/stty.now" || fail "$2: terminal modes changed"
  type_line "$1" clear
}
unpacker_state() { ps -o stat= -p "$(cat "$W/child.pid")" 2>/dev/null | cut -c1; }

new_pane s1 80 25
type_line s1 "cd $W/dl; stty -g > $W/stty.before; clear"

# 1. Standard output no terminal: a notice, line mode, no key waited for
# (none is sent); the help is written whole to a file and to a closed pipe.
type_line s1 "rm -f descript.ion; $RUN -dpb a.zip > $W/out.txt; echo E1=\$?"
wait_for s1 "E1=0" 50 || exit 1
show s1 "qwil -dp a.zip > out.txt"
screen_has s1 "qwil: line mode, not display mode: standard output is not a terminal." ||
  fail "no notice for output to a file"
grep -q '^"Alpha Tool v2.0" (15 chars)' "$W/out.txt" || fail "no line-mode output in the file"
grep -q $'\e' "$W/out.txt" && fail "escape sequences written to the file"
type_line s1 "clear; $RUN -h > $W/help.txt; echo E2=\$?"
wait_for s1 "E2=0" 50 || exit 1
grep -q "Press any key" "$W/help.txt" && fail "a prompt written into the help file"
[ "$(grep -c '' "$W/help.txt")" -ge 36 ] || fail "the help file is not whole: $(wc -l < "$W/help.txt") lines"
type_line s1 "clear; $RUN -h | head -3; echo E3=\$?"
wait_for s1 "E3=0" 50 || exit 1
show s1 "qwil -h | head -3"

# 2. TERM dumb or unset, and a terminal of 80 x 20: line mode after a notice.
type_line s1 "clear; rm -f descript.ion; TERM=dumb $RUN -db a.zip; echo E4=\$?"
wait_for s1 "E4=0" 50 || exit 1
screen_has s1 'qwil: line mode, not display mode: the terminal is "dumb".' ||
  fail "no notice for TERM=dumb"
[ "$(state s1)" = "0 1 0-24" ] || fail "TERM=dumb: display mode entered"
type_line s1 "clear; rm -f descript.ion; env -u TERM $RUN -db a.zip; echo E4U=\$?"
wait_for s1 "E4U=0" 50 || exit 1
screen_has s1 'qwil: line mode, not display mode: TERM is not set.' || fail "no notice for TERM unset"
new_pane s2 80 20
type_line s2 "cd $W/dl; clear; rm -f descript.ion; $RUN -dpb a.zip; echo E5=\$?"
wait_for s2 "E5=0" 50 || exit 1
show s2 "80 x 20: qwil -dp a.zip"
screen_has s2 "qwil: line mode, not display mode: the terminal is 80 x 20, under 80 x 24." ||
  fail "no notice for a small terminal"
screen_has s2 '"Alpha Tool v2.0" (15 chars)' || fail "80 x 20: no line-mode output"

# 3. The window shrinks below 80 x 24 during a run: a notice in place of the
# picture, a key then answers no prompt; back at 80 x 25 the picture is whole.
type_line s1 "clear; rm -f descript.ion; $RUN -dpb a.zip; echo E6=\$?"
wait_for s1 "Press any key for next file......" || exit 1
"${TM[@]}" send-keys -t s1 x
wait_for s1 "Ready, press any key to return to DOS......" || exit 1
"${TM[@]}" resize-window -t s1 -x 80 -y 20
wait_for s1 "qwil: the window is 80 x 20; make it at least 80 x 24 to see the run." || exit 1
show s1 "shrunk to 80 x 20 at the Ready prompt"
screen_has s1 "Ready, press" && fail "the prompt shows in a window too small for it"
"${TM[@]}" send-keys -t s1 x
sleep 0.3
screen_has s1 "E6=" && fail "a key ended the run while its prompt could not be seen"
"${TM[@]}" resize-window -t s1 -x 80 -y 25
wait_for s1 "Ready, press any key to return to DOS......" || exit 1
grid s1
frame_checks
expect_text 2 40 "Alpha Tool v2.0"
"${TM[@]}" send-keys -t s1 x
wait_for s1 "E6=0" || exit 1
restored s1 "after the shrink" 25

# 4. An unpacker that moves the cursor: its text at the pause, and none of it
# anywhere after (the frame and the message box whole again).
touch "$W/jump"
type_line s1 "rm -f descript.ion; $RUN -dpb a.zip; echo E7=\$?"
wait_for s1 "Press any key for next file......" || exit 1
show s1 "unpacker moved the cursor: the pause"
screen_has s1 "TOP-LEFT-JUNK" || fail "the pause does not show the unpacker's output"
"${TM[@]}" send-keys -t s1 x
wait_for s1 "Ready, press any key to return to DOS......" || exit 1
show s1 "unpacker moved the cursor: after it"
screen_has s1 "JUNK" && fail "the unpacker's text outside the run area stays"
grid s1
frame_checks
expect_cell 8 10 ' ' 15 4
expect_text 2 40 "Alpha Tool v2.0"
"${TM[@]}" send-keys -t s1 x
wait_for s1 "E7=0" || exit 1
rm -f "$W/jump"
# A resize at the pause keeps the unpacker's output there, and redraws the
# frame; the key after it wipes the output.
type_line s1 "clear; rm -f descript.ion; $RUN -dpb a.zip; echo E7B=\$?"
wait_for s1 "Press any key for next file......" || exit 1
"${TM[@]}" resize-window -t s1 -x 90 -y 25
sleep 0.3
"${TM[@]}" resize-window -t s1 -x 80 -y 25
sleep 0.3
show s1 "resized at the pause"
grid s1
frame_checks
expect_text 16 1 "unpacking line 1"
expect_text 18 1 "unpacking line 3"
"${TM[@]}" send-keys -t s1 x
wait_for s1 "Ready, press any key to return to DOS......" || exit 1
screen_has s1 "unpacking" && fail "the unpacker's output stays after the pause"
"${TM[@]}" send-keys -t s1 x
wait_for s1 "E7B=0" || exit 1
type_line s1 clear

# 5. A resize while the unpacker runs: the run area is set again, the frame
# drawn again; the run goes on to its end.
touch "$W/hold"
type_line s1 "rm -f descript.ion; $RUN -db a.zip; echo E8=\$?"
wait_for s1 child-waiting || exit 1
[ "$(state s1)" = "1 1 15-24" ] || fail "while the unpacker runs: state $(state s1)"
"${TM[@]}" resize-window -t s1 -x 100 -y 30
wait_state s1 "1 1 15-24"
"${TM[@]}" resize-window -t s1 -x 80 -y 25
wait_state s1 "1 1 15-24"
show s1 "resized while the unpacker runs"
grid s1
outer_frame_checks
rm -f "$W/hold"
wait_for s1 "E8=0" || exit 1
type_line s1 clear

# 6. Ctrl-Z while the unpacker runs: the run and the unpacker stop at once;
# fg brings both back with the picture and the run area.
touch "$W/hold"
type_line s1 "rm -f descript.ion; $RUN -db a.zip; echo E9=\$?"
wait_for s1 child-waiting || exit 1
"${TM[@]}" send-keys -t s1 C-z
wait_for s1 "E9=148" 30 || exit 1
show s1 "Ctrl-Z while the unpacker runs"
[ "$(state s1)" = "0 1 0-24" ] || fail "stopped: state $(state s1)"
[ "$(unpacker_state)" = T ] || fail "the unpacker was not stopped: $(unpacker_state)"
type_line s1 "fg; echo F9=\$?"
wait_state s1 "1 1 15-24"
show s1 "fg while the unpacker runs"
[ "$(unpacker_state)" = S ] || [ "$(unpacker_state)" = R ] || fail "the unpacker goes not on: $(unpacker_state)"
grid s1
frame_checks
rm -f "$W/hold"
wait_for s1 "F9=0" || exit 1
restored s1 "after Ctrl-Z and fg" 25

# 7. Ctrl-C and Ctrl-\ while the unpacker sleeps: the run and the unpacker's
# own child end at once with 130 and 131, the terminal given back.
touch "$W/slow"
for key in C-c 'C-\'; do
  want=$([ "$key" = C-c ] && echo 130 || echo 131)
  touch "$W/hold"
  type_line s1 "rm -f descript.ion; $RUN -db a.zip; echo E10=\$?"
  wait_for s1 child-waiting || exit 1
  "${TM[@]}" send-keys -t s1 "$key"
  wait_for s1 "E10=$want" 30 || exit 1
  show s1 "$key while the unpacker runs"
  # Nothing of the unpacker's session (the stub is its leader) still runs
  # once the ends have had a second (a core dump may take a moment); an
  # ended process that nobody has reaped yet does not count.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    left=$(ps -o pid=,stat=,comm= -s "$(cat "$W/child.pid")" 2>/dev/null | awk '$2 !~ /^Z/')
    [ -n "$left" ] || break
    sleep 0.1
  done
  [ -z "$left" ] || fail "$key: the unpacker's session goes on: $left"
  restored s1 "$key while the unpacker runs" 25
  rm -f "$W/hold"
done
rm -f "$W/slow"
# Ctrl-\ at a key wait of display mode ends the run the same way.
type_line s1 "rm -f descript.ion; $RUN -dpb a.zip; echo E10Q=\$?"
wait_for s1 "Press any key for next file......" || exit 1
"${TM[@]}" send-keys -t s1 'C-\'
wait_for s1 "E10Q=131" 30 || exit 1
restored s1 "Ctrl-\\ at the pause" 25

# 8. The plain help's prompt: Ctrl-Z and fg give back the key wait (one key,
# no echo, no Enter); Ctrl-C ends the prompt's line.
type_line s1 "$RUN -h; echo E11=\$?"
wait_for s1 "Press any key for next page...." || exit 1
"${TM[@]}" send-keys -t s1 C-z
wait_for s1 "E11=148" 30 || exit 1
type_line s1 "fg; echo F11=\$?"
sleep 0.3
"${TM[@]}" send-keys -t s1 q
wait_for s1 "F11=0" 30 || exit 1
show s1 "plain help: Ctrl-Z, fg, one key"
"${TM[@]}" capture-pane -p -t s1 | grep -q "page....q" && fail "the key was echoed after fg"
type_line s1 "clear; $RUN -h; echo E12=\$?"
wait_for s1 "Press any key for next page...." || exit 1
"${TM[@]}" send-keys -t s1 C-c
wait_for s1 "E12=130" 30 || exit 1
show s1 "plain help: Ctrl-C"
"${TM[@]}" capture-pane -p -t s1 | grep -qx "E12=130" || fail "Ctrl-C at the help prompt: the line was not ended"
restored s1 "Ctrl-C at the help prompt" 25

# 9. Names through CP437, the 12-cell field with the last extension.
for name in café.zip averyveryverylongname.tar.zip; do
  type_line s1 "rm -f descript.ion; $RUN -dpb $name; echo E13=\$?"
  wait_for s1 "Press any key for next file......" || exit 1
  show s1 "display mode, $name"
  grid s1
  case $name in
    café.zip) expect_text 4 19 "café    .zip" ;;
    *) expect_text 4 19 "...     .zip" ;;
  esac
  "${TM[@]}" send-keys -t s1 x
  wait_for s1 "Ready, press any key to return to DOS......" || exit 1
  "${TM[@]}" send-keys -t s1 x
  wait_for s1 "E13=0" || exit 1
  type_line s1 clear
done

# 10. A locale without UTF-8: the box in plain ASCII, no byte above 0x7F.
new_pane s3 80 25 LC_ALL=C
type_line s3 "cd $W/dl; clear; rm -f descript.ion; $RUN -dpb a.zip; echo E14=\$?"
wait_for s3 "Press any key for next file......" || exit 1
"${TM[@]}" send-keys -t s3 x
wait_for s3 "Ready, press any key to return to DOS......" || exit 1
show s3 "LC_ALL=C"
grid s3
expect_cell 1 1 '+' 13 0; expect_cell 1 2 '=' 13 0; expect_cell 1 39 '+' 13 0
expect_cell 1 80 '+' 13 0; expect_cell 2 1 '|' 13 0; expect_cell 15 80 '+' 13 0
expect_cell 13 4 '#' 9 0
expect_text 2 40 "Alpha Tool v2.0"
"${TM[@]}" capture-pane -p -t s3 | LC_ALL=C grep -q $'[\x80-\xff]' && fail "LC_ALL=C: bytes above 0x7F"
"${TM[@]}" send-keys -t s3 x
wait_for s3 "E14=0" || exit 1

finish
