#!/usr/bin/env bash
# SIGKILL at every system call of a recursive run, one call family at a
# time (opens, renames, removals, writes, closes, flushes, directory reads,
# looks at files, reads back, random names, attribute changes, process
# starts, waits for an unpacker), in line mode with the built-in
# reader and with an unpacker. Right after the kill each destination file is whole: the old
# one or the finished new one. One ordinary run afterwards must leave the
# folder exactly as one uninterrupted run does: every old entry, every
# description, the user's own files with their attributes, and no
# temporary file, journal or extracted file.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum strace
build_tools
strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"

tpl="$T/template"
mkdir -p "$tpl/sub"
(
  cd "$tpl" || exit 1
  printf 'old.zip Old entry kept\r\n"my file.zip" Quoted old entry\r\n' >descript.ion
  "$T/bin/dosattr" set descript.ion 0x23
  chmod 600 descript.ion
  # Another owner, where this process may give one (root may).
  chown 65534:65534 descript.ion 2>/dev/null || true
  printf "the user's own FILE_ID.DIZ\r\n" >FILE_ID.DIZ
  printf "the user's own desc.sdi\r\n" >desc.sdi
  make_zip a.zip FILE_ID.DIZ $'Archive A\r\nsecond line\r\n'
  make_zip b.zip DESC.SDI $'B from sdi\r\n'
  make_zip c.zip
  printf 'e1.zip Sub entry one\r\ne2.zip Sub entry two\r\n' >sub/descript.ion
  printf "sub's own file_id.diz\r\n" >sub/file_id.diz
  make_zip sub/d.zip FILE_ID.DIZ $'D in sub\r\n'
) || exit 1
old_top=$(md5sum <"$tpl/descript.ion")
old_sub=$(md5sum <"$tpl/sub/descript.ion")

# A quick snapshot of everything below DIR: names, types, permissions,
# sizes, owners, contents and stored DOS attributes.
quick_snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%p %y %m %s %U:%G\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r "$T/bin/dosattr" list)
}

# run_in DIR [WRAPPER...]: one run of qwil -r '*.zip' in DIR with the mode's
# configuration (and STUB_ENV), through the wrapper; output in $W/out and $W/err, the exit
# code in RC.
run_in() {
  local dir=$1
  shift
  (cd "$dir" && exec timeout -k 5 60 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$W/home" HOME="$W" \
    LC_ALL=C STUB_LOG="$W/unpacker.log" ${STUB_ENV:-} "$@" "$QWIL_BIN" -r '*.zip' </dev/null >"$W/out" 2>"$W/err")
  RC=$?
}

# Each destination file right after a kill: the old one or the new one.
check_whole() {
  local what=$1 got
  got=$(md5sum <"$W/run/descript.ion")
  [ "$got" = "$old_top" ] || [ "$got" = "$new_top" ] || fail "$what: top descript.ion is neither old nor new"
  got=$(md5sum <"$W/run/sub/descript.ion")
  [ "$got" = "$old_sub" ] || [ "$got" = "$new_sub" ] || fail "$what: sub/descript.ion is neither old nor new"
}

# Kills the run at the Nth call of CALL for N = 1, 2, ... until a run goes
# through; after each kill, one ordinary run must give the clean result.
sweep() {
  local call=$1 n=1 what left
  while [ "$n" -le 400 ]; do
    rm -rf "$W/run"
    cp -a "$tpl" "$W/run"
    { run_in "$W/run" strace -qq -o /dev/null -e trace="$call" -e inject="$call":signal=SIGKILL:when=$n; } 2>/dev/null
    [ "$RC" = 137 ] || break
    what="$MODE, SIGKILL at $call #$n"
    check_whole "$what"
    left=$(find "$W/run" -name '.qwil-*')
    run_in "$W/run"
    [ "$RC" = 0 ] || fail "$what, next run: exit $RC: $(tail -3 "$W/err")"
    quick_snapshot "$W/run" >"$W/next.snap"
    cmp -s "$W/next.snap" "$W/clean.snap" ||
      fail "$what, next run: not what a clean run leaves: $(diff "$W/next.snap" "$W/clean.snap" | tr '\n' ' ')"
    [ -z "$left" ] || grep -q "stopped before it ended" "$W/err" ||
      fail "$what: the undo of the stopped run went unsaid"
    n=$((n + 1))
  done
  [ "$RC" = 0 ] || fail "$MODE: the run past the last $call point ended with $RC: $(tail -3 "$W/err")"
  quick_snapshot "$W/run" >"$W/next.snap"
  cmp -s "$W/next.snap" "$W/clean.snap" || fail "$MODE: the traced run past the last $call point differs"
  POINTS=$((POINTS + n - 1))
  echo "$MODE: $call: $((n - 1)) points"
}

# Killed right after the top folder's new descript.ion took the old one's
# name (at the close of the old file that follows; the folder is not
# flushed after that rename): the folder is complete, the new file whole
# under its name and nothing of the pass's left in it, and the next run
# finishes the rest exactly. The closes are counted, not all calls: how
# often the wait for an unpacker calls in varies from run to run.
killed_after_rename() {
  local k left
  rm -rf "$W/run"
  cp -a "$tpl" "$W/run"
  run_in "$W/run" strace -qq -o "$W/calls.tr" -e trace=close,rename,renameat,renameat2
  [ "$RC" = 0 ] || { fail "$MODE, traced run: exit $RC"; return; }
  k=$(grep -v '^---\|^+++' "$W/calls.tr" | sed -n '/^rename.*"\.qwil-new".*"descript\.ion"/q;p' | grep -c '^close(')
  grep -q '^rename.*"\.qwil-new".*"descript\.ion"' "$W/calls.tr" || { fail "$MODE: no rename of .qwil-new in the trace"; return; }
  rm -rf "$W/run"
  cp -a "$tpl" "$W/run"
  { run_in "$W/run" strace -qq -o /dev/null -e trace=close -e inject=close:signal=SIGKILL:when=$((k + 1)); } 2>/dev/null
  [ "$RC" = 137 ] || fail "$MODE, killed after the rename: exit $RC, not 137"
  [ "$(md5sum <"$W/run/descript.ion")" = "$new_top" ] || fail "$MODE, killed after the rename: descript.ion is not the new one"
  [ "$(md5sum <"$W/run/sub/descript.ion")" = "$old_sub" ] || fail "$MODE, killed after the rename: sub/ was changed"
  left=$(cd "$W/run" && find . -maxdepth 1 \( -name '.qwil-*' -o -name 'qwtmp*' \))
  [ -z "$left" ] || fail "$MODE, killed after the rename: left $left"
  [ "$(cat "$W/run/FILE_ID.DIZ")" = "$(printf "the user's own FILE_ID.DIZ\r")" ] ||
    fail "$MODE, killed after the rename: the user's FILE_ID.DIZ is not in place"
  run_in "$W/run"
  [ "$RC" = 0 ] || fail "$MODE, killed after the rename, next run: exit $RC: $(tail -3 "$W/err")"
  quick_snapshot "$W/run" >"$W/next.snap"
  cmp -s "$W/next.snap" "$W/clean.snap" ||
    fail "$MODE, killed after the rename, next run: $(diff "$W/next.snap" "$W/clean.snap" | tr '\n' ' ')"
  echo "$MODE: killed at close #$((k + 1)), the one after the rename: the folder complete"
}

# Killed while its unpacker works (and goes on working after it, with the
# folder's lock): the next run waits for the unpacker, then clears up.
killed_while_unpacking() {
  rm -rf "$W/run"
  cp -a "$tpl" "$W/run"
  rm -f "$W/mark"
  # The subshell becomes qwil itself (exec, then env's exec): $! is its pid.
  (cd "$W/run" && exec env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$W/home" HOME="$W" LC_ALL=C \
    STUB_LOG="$W/unpacker.log" STUB_SLEEP=1 STUB_MARK="$W/mark" "$QWIL_BIN" -r '*.zip' </dev/null >"$W/out" 2>"$W/err") &
  local qpid=$!
  wait_file "$W/mark" || fail "$MODE: the unpacker never extracted anything"
  kill -KILL "$qpid"
  wait "$qpid" 2>/dev/null
  run_in "$W/run"
  [ "$RC" = 0 ] || fail "$MODE, killed while unpacking, next run: exit $RC: $(tail -3 "$W/err")"
  grep -q "Waiting for another qwil run" "$W/err" || fail "$MODE, killed while unpacking: the next run did not wait"
  quick_snapshot "$W/run" >"$W/next.snap"
  cmp -s "$W/next.snap" "$W/clean.snap" ||
    fail "$MODE, killed while unpacking, next run: $(diff "$W/next.snap" "$W/clean.snap" | tr '\n' ' ')"
}

# Sweeps every call family in one mode: the built-in reader or the stub
# unpacker in the zip slot.
sweep_mode() {
  MODE=$1
  W="$T/w/$MODE"
  mkdir -p "$W/home"
  case $MODE in
    reader) printf 'prog2=@archive\r\n' >"$W/home/qwil.ini" ;;
    unpacker) printf 'prog2=stubunz\r\nopt2=-x\r\n' >"$W/home/qwil.ini" ;;
  esac
  cp -a "$tpl" "$W/clean"
  run_in "$W/clean"
  [ "$RC" = 0 ] || { fail "$MODE: the clean run ended with $RC: $(cat "$W/err")"; return; }
  quick_snapshot "$W/clean" >"$W/clean.snap"
  new_top=$(md5sum <"$W/clean/descript.ion")
  new_sub=$(md5sum <"$W/clean/sub/descript.ion")
  grep -q "^./descript.ion f 600 [0-9]* $(stat -c %u:%g "$tpl/descript.ion")\$" "$W/clean.snap" &&
    grep -q '^./descript.ion 0x23$' "$W/clean.snap" || fail "$MODE: the clean run lost the attributes of descript.ion"
  POINTS=0
  # qwil itself never calls execve: strace starts it, the unpackers are
  # started with clone3. A kill as it waits for an unpacker leaves that one
  # working in the folder: the next run waits for it, then clears up.
  local call
  for call in ${KILL_CALLS:-open openat creat rename renameat renameat2 unlink unlinkat write pwrite64 close fsync \
    fdatasync getdents64 newfstatat fstat statx pread64 getrandom fchmod fchown fsetxattr clone clone3 vfork fork \
    wait4 waitid}; do
    sweep "$call"
  done
  [ "$POINTS" -gt 50 ] || fail "$MODE: only $POINTS points were swept"
  killed_after_rename
  [ "$MODE" = unpacker ] && killed_while_unpacking
  echo "$MODE: $POINTS points swept, $FAILS failed"
}

# The two modes side by side, each in a folder of its own.
if reader_built; then
  sweep_mode reader >"$T/reader.log" 2>&1 &
else
  skip_part "reader: this qwil was built without libarchive" >"$T/reader.log"
fi
sweep_mode unpacker >"$T/unpacker.log" 2>&1 &
wait
cat "$T/reader.log" "$T/unpacker.log"
FAILS=$(grep -c '^FAIL' "$T/reader.log" "$T/unpacker.log" | awk -F: '{ s += $2 } END { print s }')
total=$(sed -n 's/^[a-z]*: \([0-9]*\) points swept.*/\1/p' "$T/reader.log" "$T/unpacker.log" | awk '{ s += $1 } END { print s + 0 }')
echo "SIGKILL points in all: $total"
[ "$total" -gt 100 ] || fail "only $total points in all"
finish
