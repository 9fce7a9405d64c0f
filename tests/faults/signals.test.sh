#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP: while an unpacker runs (a stub that sleeps, in
# line mode and in display mode on a pseudo-terminal) and at every call of a
# recursive run, the destination file's writes among them (the fault library
# sends the signal there). Each run ends with 128 + the signal, the tree
# holds every file it had, each destination file is old or complete, no
# unpacker is left running, and in display mode the terminal is given back.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum
build_tools
source "$FAULTS_DIR/tree.sh"

# The run ended by the signal, the tree as it must be.
check_signalled() {
  local what=$1
  check_tree "$what" "$T/w/run"
  [ "$RC" = "$EXPECT_RC" ] || fail "$what: exit code $RC, not $EXPECT_RC: $(tail -3 "$T/err")"
  [ "$TOP" != partial ] && [ "$SUB" != partial ] || fail "$what: a pass left a file out"
  check_next_run "$what" "$T/w/run"
}

# The signal at every call of each family (writes of the destination files,
# the reads of the old ones, renames, removals, opens, closes, child starts).
total=0
for call in write read rename unlink open close fork; do
  EXPECT_RC=$((128 + 15))
  each_point "$call" check_signalled FAIL_SIGNAL=15
  echo "SIGTERM at each $call: $POINTS points"
  total=$((total + POINTS))
done
for sig in 2 1; do
  EXPECT_RC=$((128 + sig))
  each_point write check_signalled FAIL_SIGNAL=$sig
  echo "signal $sig at each write: $POINTS points"
  total=$((total + POINTS))
done
echo "signalled points in all: $total"

# True once no process runs the stub's sleep of this test (at most 2 s).
stub_gone() {
  local i=0
  while pgrep -f "^sleep $STUB_NAP\$" >/dev/null && [ $i -lt 200 ]; do sleep 0.01; i=$((i + 1)); done
  ! pgrep -f "^sleep $STUB_NAP\$" >/dev/null
}

# A real signal while the (sleeping) unpacker of the first archive runs; it
# has extracted its file already, which must go too.
STUB_NAP="30.$$"
for sig in INT TERM HUP; do
  rm -rf "$T/w/run" "$T/mark"
  cp -a "$tpl" "$T/w/run"
  QWIL_ENV="STUB_MARK=$T/mark STUB_SLEEP=$STUB_NAP" start_qwil "$T/w/run" -r '*.zip'
  if ! wait_file "$T/mark"; then
    fail "SIG$sig: the unpacker never started"
    kill "$QPID"
    continue
  fi
  ls "$T/w/run" | grep -qi '^desc\.sdi$\|^file_id\.diz$' ||
    fail "SIG$sig: no extracted file is lying there"
  kill -"$sig" "$QPID"
  wait "$QPID"
  RC=$?
  EXPECT_RC=$((128 + $(kill -l "$sig")))
  check_signalled "SIG$sig during the unpacker"
  stub_gone || fail "SIG$sig: the unpacker is still running"
  echo "SIG$sig during the unpacker: exit $RC"
done
finish
