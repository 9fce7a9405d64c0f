#!/usr/bin/env bash
# What a pass does when the folder changes under it or a look fails:
#  - an unpacker that replaces descript.ion with a link to a read-only file
#    elsewhere, or deletes it: the file elsewhere is untouched, the new file
#    is kept under a temporary name, said so, exit 1;
#  - a file that cannot be looked into (its unpacker exits 127, the
#    extracted file cannot be opened or read): no line, the old entry kept
#    also with -n, the file named on the error stream, exit 4;
#  - a failed directory listing at any point: the pass stops (exit 1) and
#    the folder is as before it;
#  - a subdirectory swapped with a link to a folder elsewhere, again and
#    again while runs descend: nothing is written elsewhere;
#  - a second run over a described folder: descript.ion is not rewritten;
#  - qwil.ini or qwhelp.txt as a FIFO: the run ends by itself;
#  - a tree 1,000 folders deep under a small limit of open files.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum strace
build_tools
strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"

# An unpacker that first does what EVIL says, then what the stub does.
cat >"$T/bin/evilunz" <<'EOF'
#!/bin/sh
case "${EVIL:-}" in
  link) rm -f descript.ion && ln -s "$EVIL_TARGET" descript.ion ;;
  delete) rm -f descript.ion ;;
  missing) exit 127 ;;
  slow) sleep 1 ;;
esac
exec stubunz "$@"
EOF
chmod 755 "$T/bin/evilunz"

# A folder with an old destination file, the user's FILE_ID.DIZ, a described
# archive and an archive without a description.
make_folder() {
  rm -rf "$1"
  mkdir -p "$1"
  (
    cd "$1" || exit 1
    printf 'a.zip Old A entry\r\nold.zip Kept entry\r\n' >descript.ion
    printf "the user's own FILE_ID.DIZ\r\n" >FILE_ID.DIZ
    make_zip a.zip FILE_ID.DIZ $'New A text\r\n'
    make_zip b.zip FILE_ID.DIZ $'B text\r\n'
  ) || exit 1
}
old_dest=$(printf 'a.zip Old A entry\r\nold.zip Kept entry\r\n')
user_diz=$(printf "the user's own FILE_ID.DIZ\r\n")

# The user's file is back, and neither a journal nor an extracted file is left.
check_folder_clean() {
  local what=$1 dir=$2
  [ "$(cat "$dir/FILE_ID.DIZ")" = "$user_diz" ] || fail "$what: the user's FILE_ID.DIZ is not back"
  [ -z "$(cd "$dir" && ls -A | grep -v '^\(a\|b\)\.zip$\|^descript\.ion$\|^FILE_ID\.DIZ$\|^qwtmp[0-9]*\.\$\$\$$')" ] ||
    fail "$what: left $(ls -A "$dir" | tr '\n' ' ')"
}

# --- The destination file replaced or removed by the unpacker.
outside="$T/outside"
mkdir -p "$outside"
printf 'not ours\r\n' >"$outside/target"
chmod 444 "$outside/target"
write_ini "prog2=evilunz" "opt2=-x"
for evil in link delete; do
  d="$T/w/$evil"
  make_folder "$d"
  QWIL_ENV="EVIL=$evil EVIL_TARGET=$outside/target" run_qwil "$d" '*.zip'
  [ "$RC" = 1 ] || fail "$evil: exit $RC, not 1: $(cat "$T/err")"
  grep -q "descript.ion was changed, replaced or removed during the pass" "$T/err" || fail "$evil: not said: $(cat "$T/err")"
  kept=$(sed -n 's/.*the new one is kept as \(qwtmp[0-9]*\.\$\$\$\)\.$/\1/p' "$T/err")
  [ -n "$kept" ] && [ -f "$d/$kept" ] || fail "$evil: the new file is not kept: $(cat "$T/err")"
  # The new file is whole: the old entries and both new lines.
  [ "$(sort "$d/$kept" 2>/dev/null)" = "$(printf 'a.zip Old A entry\r\nb.zip B\xfftext\r\nold.zip Kept entry\r\n' | sort)" ] ||
    fail "$evil: the kept file holds $(od -c "$d/$kept" | head -5)"
  check_folder_clean "$evil" "$d"
  [ "$(cat "$outside/target")" = "$(printf 'not ours\r')" ] && [ "$(stat -c %a "$outside/target")" = 444 ] &&
    [ "$("$T/bin/dosattr" get "$outside/target")" = - ] || fail "$evil: the file outside was changed"
done
[ -L "$T/w/link/descript.ion" ] || fail "link: the link swapped in was not left as it was"
[ ! -e "$T/w/delete/descript.ion" ] || fail "delete: a descript.ion was made after all"

# --- A run over a folder described before changes nothing: the destination
# file is the same file, not rewritten.
write_ini
d="$T/w/again"
make_folder "$d"
run_qwil "$d" '*.zip'
touch -d '2001-01-01' "$d/descript.ion"
before=$(stat -c '%i %Y %s' "$d/descript.ion")
run_qwil "$d" '*.zip'
[ "$RC" = 0 ] && [ "$(stat -c '%i %Y %s' "$d/descript.ion")" = "$before" ] ||
  fail "again: exit $RC, descript.ion was rewritten: $before / $(stat -c '%i %Y %s' "$d/descript.ion")"
check_folder_clean again "$d"

# --- Files that cannot be looked into: exit 4, no line, old entries kept.
# check_not_looked WHAT DIR NAME WANT: NAME was not looked into, and the
# destination file holds WANT.
check_not_looked() {
  local what=$1 dir=$2 name=$3 want=$4
  [ "$RC" = 4 ] || fail "$what: exit $RC, not 4: $(cat "$T/err")"
  grep -q "^$name could not be looked into: " "$T/err" || fail "$what: $name not named: $(cat "$T/err")"
  grep -q "Some files could not be looked into; run again." "$T/err" || fail "$what: no closing word"
  [ "$(cat "$dir/descript.ion")" = "$want" ] || fail "$what: wrote $(od -c "$dir/descript.ion" | head -6)"
  check_folder_clean "$what" "$dir"
  [ -z "$(temp_files "$dir")" ] || fail "$what: left $(temp_files "$dir")"
}
# a.zip described afresh (-n) but not looked into: its old entry stays.
replaced_a=$(printf 'old.zip Kept entry\r\nb.zip B\xfftext\r\na.zip Old A entry\r')
# b.zip, new, not looked into: no line for it.
new_b_left=$(printf 'a.zip Old A entry\r\nold.zip Kept entry\r')

# The unpacker's tool is missing (exit 127) for one archive.
cat >"$T/bin/missingunz" <<'EOF'
#!/bin/sh
for word; do archive=$name; name=$word; done
[ "$archive" != "./$FAIL_ARCHIVE" ] && [ "$archive" != "$FAIL_ARCHIVE" ] || exit 127
exec stubunz "$@"
EOF
chmod 755 "$T/bin/missingunz"
write_ini "prog2=missingunz" "opt2=-x"
d="$T/w/missing-n"
make_folder "$d"
QWIL_ENV="FAIL_ARCHIVE=a.zip" run_qwil "$d" -n '*.zip'
check_not_looked "exit 127, -n" "$d" a.zip "$replaced_a"
grep -q "exited with 127" "$T/err" || fail "exit 127: the reason is not given: $(cat "$T/err")"
d="$T/w/missing"
make_folder "$d"
QWIL_ENV="FAIL_ARCHIVE=b.zip" run_qwil "$d" '*.zip'
check_not_looked "exit 127, new file" "$d" b.zip "$new_b_left"

# The file b.zip's unpacker extracted (b.zip is described first) cannot be
# opened, or cannot be read: the first open or read of the name it is
# extracted under.
write_ini
for fault in "openat:error=EACCES" "read:error=EIO"; do
  call=${fault%%:*}
  d="$T/w/$call"
  make_folder "$d"
  (cd "$d" && exec timeout -k 5 60 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C \
    STUB_LOG="$STUB_LOG" strace -qq -o /dev/null -P file_id.diz -P "$d/file_id.diz" -e trace="$call" -e inject="$fault:when=1" \
    "$QWIL_BIN" -n '*.zip' </dev/null >"$T/out" 2>"$T/err")
  RC=$?
  sed -i '/^strace: Requested path/d' "$T/err"
  check_not_looked "extracted file, $fault" "$d" b.zip "$(printf 'old.zip Kept entry\r\na.zip New\xffA\xfftext\r')"
  grep -q "extracted file_id.diz cannot be" "$T/err" || fail "$fault: the reason is not given: $(cat "$T/err")"
done

# The old destination file cannot be looked at as it is opened (the first
# look at it: the name itself the listing showed): the run
# stops with the system's reason for that look, and the file is as it was.
d="$T/w/identity"
make_folder "$d"
(cd "$d" && exec timeout -k 5 60 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C \
  STUB_LOG="$STUB_LOG" strace -qq -o /dev/null -P descript.ion -P "$d/descript.ion" -e trace=newfstatat \
  -e inject=newfstatat:error=EIO:when=1 "$QWIL_BIN" '*.zip' </dev/null >"$T/out" 2>"$T/err")
RC=$?
sed -i '/^strace: Requested path/d' "$T/err"
[ "$RC" = 1 ] || fail "identity: exit $RC, not 1: $(cat "$T/err")"
grep -qx "Sorry, I can't read descript.ion; it is left as it was: Input/output error" "$T/err" ||
  fail "identity: not the reason of the failed look: $(cat "$T/err")"
[ "$(cat "$d/descript.ion")" = "$old_dest" ] || fail "identity: descript.ion changed"
check_folder_clean identity "$d"

# --- A failed directory listing at every point of a run, built-in reader and
# unpacker: the run stops with exit 1 and the folder is as it was.
for mode in reader unpacker; do
  if [ "$mode" = reader ] && ! reader_built; then
    skip_part "listing, reader: this qwil was built without libarchive"
    continue
  fi
  case $mode in
    reader) write_ini "prog2=@archive"; least=2 ;;  # no unpacker: the own files stay, unlisted
    unpacker) write_ini; least=4 ;;
  esac
  make_folder "$T/w/list-tpl"
  snapshot "$T/w/list-tpl" >"$T/list-tpl.snap"
  n=1
  while [ "$n" -le 100 ]; do
    rm -rf "$T/w/list"
    cp -a "$T/w/list-tpl" "$T/w/list"
    (cd "$T/w/list" && exec timeout -k 5 60 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" \
      LC_ALL=C STUB_LOG="$STUB_LOG" strace -qq -o /dev/null -e trace=getdents64 \
      -e inject=getdents64:error=EIO:when=$n "$QWIL_BIN" '*.zip' </dev/null >"$T/out" 2>"$T/err")
    RC=$?
    # The points where the run ends the same with and without the fault are
    # those no pass depends on; the last one goes through.
    if [ "$RC" = 0 ]; then
      snapshot "$T/w/list" >"$T/list.snap"
      cmp -s "$T/list.snap" "$T/list-tpl.snap" && fail "$mode, listing #$n: exit 0, nothing done"
      break
    fi
    [ "$RC" = 1 ] || fail "$mode, listing #$n failed: exit $RC, not 1: $(cat "$T/err")"
    snapshot "$T/w/list" >"$T/list.snap"
    cmp -s "$T/list.snap" "$T/list-tpl.snap" ||
      fail "$mode, listing #$n failed: the folder changed: $(diff "$T/list.snap" "$T/list-tpl.snap" | tr '\n' ' ')"
    n=$((n + 1))
  done
  [ "$((n - 1))" -ge "$least" ] || fail "$mode: only $((n - 1)) listings were failed"
  echo "$mode: a failed listing at each of $((n - 1)) points stopped the pass"
done

# --- Descending while a subdirectory and a link to a folder elsewhere swap
# names all the time: the run never describes the folder elsewhere.
if reader_built; then
  cc -O1 -Wall -o "$T/bin/swapper" "$FAULTS_DIR/swapper.c" || exit 1
  write_ini "prog2=@archive"
  top="$T/w/swap"
  mkdir -p "$top/sub" "$T/elsewhere"
  make_zip "$top/sub/a.zip" FILE_ID.DIZ $'A\r\n'
  make_zip "$T/elsewhere/b.zip" FILE_ID.DIZ $'B\r\n'
  ln -s "$T/elsewhere" "$top/lnk"
  (cd "$top" && exec "$T/bin/swapper" sub lnk 2) >"$T/swaps" &
  swapper=$!
  runs=0
  while kill -0 "$swapper" 2>/dev/null; do
    run_qwil "$top" -r -q '*.zip'
    [ "$RC" = 0 ] || fail "swap: exit $RC: $(tail -2 "$T/err")"
    runs=$((runs + 1))
  done
  wait "$swapper" || fail "swap: the swapper failed"
  [ "$(ls -A "$T/elsewhere")" = b.zip ] || fail "swap: the folder elsewhere was written: $(ls -A "$T/elsewhere" | tr '\n' ' ')"
  [ "$runs" -gt 5 ] || fail "swap: only $runs runs"
  echo "swap: $runs runs during $(cat "$T/swaps") swaps"
else
  skip_part "swap: this qwil was built without libarchive"
fi

# --- qwil.ini and qwhelp.txt as FIFOs: nothing waits for a writer.
mkdir -p "$T/fifohome" "$T/w/fifo"
mkfifo "$T/fifohome/qwil.ini" "$T/fifohome/qwhelp.txt"
for words in "*.zip" "--help"; do
  start=$SECONDS
  (cd "$T/w/fifo" && exec timeout -k 2 10 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/fifohome/" HOME="$T" \
    LC_ALL=C "$QWIL_BIN" $words </dev/null >"$T/out" 2>"$T/err")
  RC=$?
  [ "$RC" != 124 ] && [ "$RC" != 137 ] && [ $((SECONDS - start)) -lt 5 ] ||
    fail "FIFO, qwil $words: the run hung"
  grep -q "Sorry, I can't find .*QWIL.INI" "$T/out" || fail "FIFO, qwil $words: the FIFO was taken: $(cat "$T/out")"
done

# --- The wait for an unpacker fails: the unpacker is ended before the undo,
# so nothing it extracts later lands on the user's own FILE_ID.DIZ.
write_ini "prog2=evilunz" "opt2=-x"
d="$T/w/wait"
make_folder "$d"
(cd "$d" && exec timeout -k 5 60 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C \
  STUB_LOG="$STUB_LOG" EVIL=slow strace -qq -o /dev/null -e trace=wait4 -e inject=wait4:error=EIO:when=1 \
  "$QWIL_BIN" '*.zip' </dev/null >"$T/out" 2>"$T/err")
RC=$?
sleep 2  # an unpacker left running would extract by now
[ "$RC" != 0 ] || fail "wait fails: exit 0"
[ "$(cat "$d/descript.ion")" = "$old_dest" ] || fail "wait fails: descript.ion became $(od -c "$d/descript.ion" | head -4)"
check_folder_clean "wait fails" "$d"

# --- A tree 1,000 folders deep, with at most 24 files open at once: every
# level is described; with 4 (too few for any pass: the folder, the old
# descript.ion and the standard three) the limit is said.
if reader_built; then
  deep="$T/w/deep"
  mkdir -p "$deep"
  (cd "$deep" && for i in $(seq 1 1000); do mkdir d && cd d || exit 1; done && make_zip a.zip FILE_ID.DIZ $'Deep\r\n') ||
    exit 1
  write_ini "prog2=@archive"
  # Only the three standard descriptors are handed on: whatever the caller
  # left open would count against the limit.
  close_inherited() {
    local fd
    for fd in $(ls /proc/$BASHPID/fd); do
      [ "$fd" -gt 2 ] && eval "exec $fd>&-"
    done
    return 0
  }
  (cd "$deep" && close_inherited && ulimit -n 24 && exec timeout -k 5 120 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" \
    LC_ALL=C "$QWIL_BIN" -r -q '*.zip' </dev/null >"$T/out" 2>"$T/err")
  RC=$?
  [ "$RC" = 0 ] || fail "deep tree: exit $RC: $(tail -3 "$T/err")"
  bottom="$deep$(printf '/d%.0s' $(seq 1 1000))"
  [ "$(cat "$bottom/descript.ion" 2>/dev/null)" = "$(printf 'a.zip Deep\r')" ] || fail "deep tree: the bottom folder was not described"
  (cd "$deep" && close_inherited && ulimit -n 4 && exec timeout -k 5 120 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" \
    LC_ALL=C "$QWIL_BIN" -r -n -q '*.zip') </dev/null >"$T/out" 2>"$T/err"
  RC=$?
  [ "$RC" = 1 ] || fail "deep tree, 4 files: exit $RC, not 1"
  grep -q "at most 4 files open at once" "$T/err" || fail "deep tree, 4 files: the limit is not said: $(tail -3 "$T/err")"
else
  skip_part "deep tree: this qwil was built without libarchive"
fi
finish
