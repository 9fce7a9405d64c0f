#!/usr/bin/env bash
# Runs over the same directory at once: each waits for the directory's lock
# (saying so) instead of racing another for the destination file, so every
# run's entries end up in it. Five runs over one directory, each describing
# its own archive, and a recursive run from above against a run inside its
# subdirectory.
source "$(dirname "$0")/lib.sh"
need zip unzip
build_tools

dl="$T/w/dl"
mkdir -p "$dl/sub"
printf 'old.zip Old entry\r\n' >"$dl/descript.ion"
for x in a b c d e; do make_zip "$dl/$x.zip" FILE_ID.DIZ "Archive $x"; done
make_zip "$dl/sub/s.zip" FILE_ID.DIZ "Archive s"
make_zip "$dl/sub/t.zip" FILE_ID.DIZ "Archive t"

# Every unpacker run takes a while, so that the runs overlap.
pids=()
for x in a b c d e; do
  QWIL_TAG=.$x QWIL_ENV="STUB_SLEEP=0.2" start_qwil "$dl" "$x.zip"
  pids+=("$QPID")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || fail "run $i ended with $?: $(cat "$T/err.$(echo a b c d e | cut -d' ' -f$((i + 1)))")"
done
got=$(tr -d '\r' <"$dl/descript.ion" | LC_ALL=C sort | tr '\n' '|')
want="a.zip Archive\xffa|b.zip Archive\xffb|c.zip Archive\xffc|d.zip Archive\xffd|e.zip Archive\xffe|old.zip Old entry|"
[ "$got" = "$(printf "$want")" ] || fail "five runs at once left: $got"
[ "$(cat "$T"/err.? | grep -c '^Waiting for another qwil run in this directory to finish')" -ge 1 ] ||
  fail "no run said that it waited: $(cat "$T"/err.?)"
[ -z "$(temp_files "$T/w")" ] || fail "temporary files left: $(temp_files "$T/w")"

# A recursive run from above meets a run inside the subdirectory.
QWIL_TAG=.top QWIL_ENV="STUB_SLEEP=0.2" start_qwil "$dl" -r 's.zip'
top=$QPID
QWIL_TAG=.sub QWIL_ENV="STUB_SLEEP=0.2" start_qwil "$dl/sub" 't.zip'
sub=$QPID
wait "$top" || fail "the recursive run ended with $?: $(cat "$T/err.top")"
wait "$sub" || fail "the run in sub ended with $?: $(cat "$T/err.sub")"
got=$(tr -d '\r' <"$dl/sub/descript.ion" | LC_ALL=C sort | tr '\n' '|')
[ "$got" = "$(printf 's.zip Archive\xffs|t.zip Archive\xfft|')" ] || fail "sub after two runs: $got"
[ -z "$(temp_files "$T/w")" ] || fail "temporary files left: $(temp_files "$T/w")"
finish
