#!/usr/bin/env bash
# An unpacker that fails is never taken for "no description": a start that
# fails in quiet mode (the program not on PATH, the spawn itself failing), the
# statuses 125, 126 and 127, a limit of open files under which no script can
# run, a death by signal, an unpacker stopped at its deadline and a look
# for what it extracted that fails each leave the archive not looked into: no line, the old entry
# kept (also with -n), the file named on the error stream, exit code 4, and
# nothing left in the folder or in TMPDIR. Without quiet a program that
# cannot start still stops the run with exit code 2, the folder as it was.
# Then what qwil does around its unpackers: the run's own TMPDIR folder (and
# the stale ones of runs that are gone), what an unpacker leaves running,
# and the wait for a folder's lock, said also in quiet mode.
source "$(dirname "$0")/lib.sh"
need zip unzip strace flock
build_tools
mkdir -p "$T/tmp" "$T/keep"

# The stub extracts the member, notes its TMPDIR, and then fails as
# STUB_FAIL says (or leaves a process behind, or ends well without it).
stub_unpacker "$T/bin/stubfail" <<'EOF'
extract
printf '%s\n' "$TMPDIR" >"$STUB_SEEN"
case ${STUB_FAIL:-} in
  125 | 126 | 127) exit "$STUB_FAIL" ;;
  signal)
    : >"$TMPDIR/left-by-the-stub"
    kill -s SEGV $$ ;;
  hang)
    # Deaf to SIGTERM: only the SIGKILL that follows ends it.
    trap '' TERM
    while :; do sleep 1; done ;;
  leftover) sleep "$STUB_NAP" & ;;
esac
EOF
STUB_SEEN=$T/seen
# Runs its words under a limit of 10 open files.
printf '#!/bin/sh\nulimit -n 10 && exec "$@"\n' >"$T/bin/lowfiles"
chmod +x "$T/bin/lowfiles"

tpl=$T/template
mkdir -p "$tpl"
make_zip "$tpl/a.zip" FILE_ID.DIZ $'Archive A\r\n'
printf 'a.zip hand-written\r\n' >"$tpl/descript.ion"
old=$(od -c "$tpl/descript.ion")

# run_case DIR WRAP ENV OPTIONS: runs qwil in DIR, under the command WRAP
# (words, or empty) and with the extra environment ENV (words); output in
# $T/out and $T/err, the exit code in RC.
run_case() {
  local dir=$1 wrap=$2 env=$3
  shift 3
  # shellcheck disable=SC2086
  (cd "$dir" && exec timeout -k 5 60 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C \
    TMPDIR="$T/tmp" STUB_LOG="$STUB_LOG" STUB_SEEN="$STUB_SEEN" $env $wrap "$QWIL_BIN" "$@" \
    </dev/null >"$T/out" 2>"$T/err")
  RC=$?
}

spawn_fails="strace -qq -o /dev/null -e trace=clone,clone3,fork,vfork -e inject=clone,clone3,fork,vfork:error=EIO"
# qwil's second look at the name (the first comes before the unpacker runs,
# the second looks for what it extracted) fails; its children are not traced.
look_fails="strace -qq -o /dev/null -P file_id.diz -e trace=newfstatat -e inject=newfstatat:error=EIO:when=2"
# label | prog2 | wrapper | environment | options | exit code | what the error stream says
cases=(
  "quiet, not on PATH|no-such-prog|||-q -n|4|its unpacker no-such-prog could not be started (No such file or directory)"
  "quiet, the spawn fails|stubfail|$spawn_fails||-q -n|4|its unpacker stubfail could not be started (Input/output error)"
  "125|stubfail||STUB_FAIL=125|-n|4|its unpacker stubfail exited with 125 (it could not look into the archive)"
  "quiet, 125|stubfail||STUB_FAIL=125|-q -n|4|its unpacker stubfail exited with 125 (it could not look into the archive)"
  "126|stubfail||STUB_FAIL=126|-n|4|its unpacker stubfail exited with 126 (a program it needs is missing or cannot run)"
  "quiet, 127|stubfail||STUB_FAIL=127|-q -n|4|its unpacker stubfail exited with 127 (a program it needs is missing or cannot run)"
  "ulimit -n 10|stubfail|lowfiles||-n|4|only 10 open files are allowed (ulimit -n), too few to start its unpacker stubfail (16 needed)"
  "death by signal|stubfail||STUB_FAIL=signal|-n|4|its unpacker stubfail was killed by signal 11 (SIGSEGV)"
  "quiet, deadline|stubfail||STUB_FAIL=hang|-q -n|4|its unpacker stubfail did not end within 2 seconds (unpackertimeout) and was stopped"
  "the look for the extracted file fails|stubfail|$look_fails||-n|4|the extracted file_id.diz cannot be looked for: Input/output error"
  "not on PATH|no-such-prog|||-n|2|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r label prog wrap env options code says <<<"$row"
  write_ini "prog2=$prog" "opt2=" "unpackertimeout=2"
  dir=$T/w/case
  rm -rf "$dir" "$STUB_SEEN"
  cp -a "$tpl" "$dir"
  start=$SECONDS
  # shellcheck disable=SC2086
  run_case "$dir" "$wrap" "$env" $options 'a.zip'
  took=$((SECONDS - start))
  [ "$RC" = "$code" ] || fail "$label: exit code $RC, not $code: $(cat "$T/out" "$T/err" | tail -3)"
  [ "$(od -c "$dir/descript.ion")" = "$old" ] || fail "$label: descript.ion became: $(od -c "$dir/descript.ion")"
  [ "$(listing "$dir")" = "$(listing "$tpl")" ] || fail "$label: the folder holds $(listing "$dir" | tr '\n' ' ')"
  [ -z "$(ls -A "$T/tmp")" ] || fail "$label: left in TMPDIR: $(ls -A "$T/tmp")"
  if [ "$code" = 4 ]; then
    grep -qF "a.zip could not be looked into: $says; it gets no new entry." "$T/err" ||
      fail "$label: the error stream says: $(cat "$T/err")"
  else
    grep -q "^Can't execute NO-SUCH-PROG. Are you sure this file is in your path ?" "$T/out" ||
      fail "$label: no stop message: $(cat "$T/out" "$T/err")"
  fi
  [ "$took" -lt 15 ] || fail "$label: the run took $took s"
  rm -rf "${T:?}/tmp/"*
done

# The unpacker's TMPDIR is the run's own folder, removed at the end with what
# a killed unpacker left in it. Stale folders of runs that are gone go first;
# a link, a folder open to others and other names under the prefix stay.
dead=()
for _ in 1 2 3; do dead+=("$(sh -c 'echo $$')"); done
stale=$T/tmp/qwil-run.${dead[0]}
mkdir -p "$stale/deep/er"
: >"$stale/deep/er/file"
chmod 0700 "$stale"
chmod 0 "$stale/deep"
echo kept >"$T/keep/file"
ln -s "$T/keep" "$T/tmp/qwil-run.${dead[1]}"
mkdir -m 0755 "$T/tmp/qwil-run.${dead[2]}"
: >"$T/tmp/qwil-run.not-a-pid"
write_ini "prog2=stubfail" "opt2="
dir=$T/w/folder
rm -rf "$dir"
cp -a "$tpl" "$dir"
run_case "$dir" "" STUB_FAIL=signal -n 'a.zip'
seen=$(cat "$STUB_SEEN" 2>/dev/null)
[ "$RC" = 4 ] || fail "run folder: exit code $RC: $(cat "$T/err")"
case $seen in
  "$T/tmp/qwil-run."[0-9]*) [ ! -e "$seen" ] || fail "run folder: $seen is left: $(ls -A "$seen")" ;;
  *) fail "run folder: the unpacker's TMPDIR was \"$seen\"" ;;
esac
[ ! -e "$stale" ] || fail "run folder: the stale folder $stale is left"
[ "$(cat "$T/keep/file")" = kept ] && [ -L "$T/tmp/qwil-run.${dead[1]}" ] || fail "run folder: the link or its folder changed"
[ -d "$T/tmp/qwil-run.${dead[2]}" ] && [ -f "$T/tmp/qwil-run.not-a-pid" ] || fail "run folder: a folder not ours was removed"
rm -rf "$T/tmp/"*

# What an unpacker leaves running when it ends is killed: nothing holds the
# folder's lock, which the unpackers share, once the run is over.
STUB_NAP="31.$$"
dir=$T/w/leftover
rm -rf "$dir"
cp -a "$tpl" "$dir"
run_case "$dir" "" "STUB_FAIL=leftover STUB_NAP=$STUB_NAP" -n 'a.zip'
[ "$RC" = 0 ] || fail "leftover: exit code $RC: $(cat "$T/err")"
grep -q '^a.zip Archive' "$dir/descript.ion" || fail "leftover: descript.ion holds $(cat "$dir/descript.ion")"
flock -n "$dir" true || fail "leftover: the folder's lock is still held"
if pgrep -f "^sleep $STUB_NAP\$" >/dev/null; then
  fail "leftover: the unpacker's child still runs"
  pkill -f "^sleep $STUB_NAP\$"
fi

# A run that must wait for the folder's lock says so, also in quiet mode.
dir=$T/w/locked
rm -rf "$dir"
cp -a "$tpl" "$dir"
flock "$dir" sleep 2 &
holder=$!
sleep 0.3
run_case "$dir" "" "" -q 'a.zip'
wait "$holder"
[ "$RC" = 0 ] || fail "lock: exit code $RC: $(cat "$T/err")"
grep -qF "Waiting for another qwil run in this directory to finish (or another program that holds the lock of $dir)..." \
  "$T/err" || fail "lock: the error stream says: $(cat "$T/err")"

finish
