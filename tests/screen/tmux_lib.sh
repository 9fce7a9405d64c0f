# Shared set-up of the display-mode scripts: a private tmux server, a scratch
# folder $W, and helpers to type, wait for text or terminal state, and read
# the screen cell by cell with its colours. Sourced by the *.test.sh scripts;
# QWIL_BIN names the program under test, QWIL_SOURCE_DIR the source tree.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
QWIL=${QWIL_BIN:?QWIL_BIN not set}
SRC=${QWIL_SOURCE_DIR:?QWIL_SOURCE_DIR not set}
need tmux unzip zip perl

new_scratch qwtmux
W=$SCRATCH
TM=(tmux -L "qwil-$(basename "$0" .test.sh)-test.$$" -f /dev/null)
at_exit '"${TM[@]}" kill-server 2>/dev/null'

# new_pane SESSION COLS ROWS [ENV...]: a detached pane of that fixed size
# running a plain shell with the environment given (LANG=C.UTF-8 by default).
new_pane() {
  local s=$1 x=$2 y=$3
  shift 3
  [ $# -gt 0 ] || set -- LANG=C.UTF-8
  "${TM[@]}" new-session -d -s "$s" -x "$x" -y "$y" "env $* 'PS1=\$ ' sh"
  "${TM[@]}" set-option -t "$s" window-size manual >/dev/null
}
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
# The pid of the command running in the pane's shell.
pane_child() {
  ps -o pid= --ppid "$("${TM[@]}" display-message -p -t "$1" '#{pane_pid}')" | head -1 | tr -d ' '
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
  local got n
  n=$(printf %s "$3" | LC_ALL=C.UTF-8 wc -m)  # characters, whatever the caller's locale
  got=$(cells "$1" "$2" $(($2 + n - 1)))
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
