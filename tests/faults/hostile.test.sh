#!/usr/bin/env bash
# Downloaded archives that try something: a description member that is a
# symbolic link to a file outside the directory (real unzip restores it), a
# FIFO or a directory under the description name (made by a stub), an
# archive whose name begins with "-", and names and descriptions holding
# terminal control bytes. Nothing outside is read or changed, the unsafe
# entry is removed and counted as not extracted, no run hangs, the name
# reaches the unpacker as "./-x.zip", and no control byte reaches the
# terminal raw.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum
build_tools

outside="$T/outside"
mkdir -p "$outside"
printf 'SECRET LINE OUTSIDE\r\n' >"$outside/secret.txt"
cp "$outside/secret.txt" "$T/secret.orig"

# A symbolic link as the archive's FILE_ID.DIZ, unpacked by real unzip; a
# second archive also holds a real DESC.SDI, which is then taken instead.
dl="$T/w/links"
mkdir -p "$dl" "$T/stage"
ln -s "$outside/secret.txt" "$T/stage/FILE_ID.DIZ"
printf 'Real desc.sdi text\r\n' >"$T/stage/DESC.SDI"
(cd "$T/stage" && zip -q --symlinks "$dl/link.zip" FILE_ID.DIZ &&
  zip -q --symlinks "$dl/both.zip" FILE_ID.DIZ DESC.SDI) || exit 1
rm -rf "$T/stage"
printf "the user's own file_id.diz\r\n" >"$dl/file_id.diz"
write_ini "prog2=unzip" "opt2=-o -C -j -LL -qq"
run_qwil "$dl" '*.zip'
[ "$RC" = 0 ] || fail "links: exit $RC: $(cat "$T/err")"
cmp -s "$outside/secret.txt" "$T/secret.orig" || fail "links: the file outside was changed"
! grep -q SECRET "$T/out" "$T/err" "$dl/descript.ion" || fail "links: the file outside was read"
[ "$(listing "$dl" | tr '\n' ' ')" = "both.zip descript.ion file_id.diz link.zip " ] ||
  fail "links: left $(listing "$dl" | tr '\n' ' ')"
[ "$(cat "$dl/file_id.diz")" = "$(printf "the user's own file_id.diz\r")" ] || fail "links: the user's file changed"
[ "$(cat "$dl/descript.ion")" = "$(printf 'link.zip \xff\r\nboth.zip Real\xffdesc.sdi\xfftext\r')" ] ||
  fail "links: wrote $(od -c "$dl/descript.ion" | head -5)"
grep -q "Sorry, I can't find file_id.diz nor any other description file." "$T/out" ||
  fail "links: the link was not counted as not extracted: $(cat "$T/out")"
write_ini

# A FIFO and a directory (with a file in it) under the description name.
for kind in fifo dir; do
  dl="$T/w/$kind"
  mkdir -p "$dl"
  make_zip "$dl/a.zip" FILE_ID.DIZ "never taken"
  printf "the user's own file_id.diz\r\n" >"$dl/file_id.diz"
  QWIL_ENV="STUB_HOSTILE=$kind" run_qwil "$dl" '*.zip'
  [ "$RC" = 0 ] || fail "$kind: exit $RC (124 is a hang): $(cat "$T/err")"
  [ "$(listing "$dl" | tr '\n' ' ')" = "a.zip descript.ion file_id.diz " ] ||
    fail "$kind: left $(listing "$dl" | tr '\n' ' ')"
  [ -f "$dl/file_id.diz" ] && [ "$(cat "$dl/file_id.diz")" = "$(printf "the user's own file_id.diz\r")" ] ||
    fail "$kind: the user's file is not back"
  [ "$(cat "$dl/descript.ion" 2>/dev/null)" = "$(printf 'a.zip \xff\r')" ] ||
    fail "$kind: wrote $(od -c "$dl/descript.ion" 2>/dev/null | head -3)"
done

# A signal while the unpacker's directory stands there: the undo removes it
# so that the user's file of that name comes back.
dl="$T/w/dirsig"
mkdir -p "$dl"
make_zip "$dl/a.zip" FILE_ID.DIZ "never taken"
printf "the user's own file_id.diz\r\n" >"$dl/file_id.diz"
QWIL_ENV="STUB_HOSTILE=dir STUB_MARK=$T/dirmark STUB_SLEEP=30" start_qwil "$dl" '*.zip'
wait_file "$T/dirmark" || fail "dir and signal: the stub never ran"
kill -TERM "$QPID"
wait "$QPID"
RC=$?
[ "$RC" = 143 ] || fail "dir and signal: exit $RC"
[ "$(listing "$dl" | tr '\n' ' ')" = "a.zip file_id.diz " ] || fail "dir and signal: left $(listing "$dl" | tr '\n' ' ')"
[ -f "$dl/file_id.diz" ] || fail "dir and signal: the user's file is not back"

# An archive named "-x.zip": the unpacker (real unzip, which would take
# "-x.zip" for options) gets "./-x.zip".
dl="$T/w/dash"
mkdir -p "$dl"
make_zip "$dl/-x.zip" FILE_ID.DIZ "Dash archive"
: >"$STUB_LOG"
run_qwil "$dl" '*.zip'
[ "$RC" = 0 ] || fail "dash: exit $RC: $(cat "$T/err")"
grep -qx -- "-x ./-x.zip file_id.diz" "$STUB_LOG" || fail "dash: the stub got: $(cat "$STUB_LOG")"
write_ini "prog2=unzip" "opt2=-o -C -j -LL -qq"
rm -f "$dl/descript.ion"
run_qwil "$dl" '*.zip'
[ "$RC" = 0 ] || fail "dash, unzip: exit $RC: $(cat "$T/err")"
[ "$(cat "$dl/descript.ion")" = "$(printf -- '-x.zip Dash\xffarchive\r')" ] ||
  fail "dash, unzip: wrote $(cat "$dl/descript.ion")"
write_ini

# Names and a description with ESC and BEL, a name holding a LF: line mode
# shows them escaped on both streams, display mode never sends them raw.
dl="$T/w/ctl"
mkdir -p "$dl"
evil_name=$'\e[2J\e]0;owned\a.zip'
evil_dir=$'\e[1Asub\a'
evil_desc=$'Text \e]0;title\a with \e[31mred\e[0m'
make_zip "$dl/$evil_name" FILE_ID.DIZ "$evil_desc"
mkdir "$dl/$evil_dir"
make_zip "$dl/$evil_dir/in.zip" FILE_ID.DIZ "In sub"
make_zip "$dl/plain.txt.zip" FILE_ID.DIZ "Plain"
printf 'x' >"$dl/$(printf 'new\nline.zip')"
printf 'x' >"$dl/$(printf 'bell\a.txt')"
run_qwil "$dl" -r '*.*'
[ "$RC" = 0 ] || fail "control bytes: exit $RC: $(cat "$T/err")"
for stream in out err; do
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$T/$stream"; then
    fail "control bytes reached standard $stream raw: $(od -c "$T/$stream" | grep -E '033|\\a' | head -3)"
  fi
done
grep -qF 'Changing to \x1B[1Asub\x07:' "$T/out" || fail "the directory is not shown escaped: $(cat "$T/out")"
grep -qF '\x1B]0;title' "$T/out" ||
  fail "the description is not shown escaped: $(cat "$T/out")"
grep -qF 'new\x0Aline.zip' "$T/err" || fail "the unstorable name is not reported escaped: $(cat "$T/err")"
# The destination file keeps the name byte for byte.
grep -qF "$evil_name" "$dl/descript.ion" || fail "the name is not stored as it is"

if ! command -v python3 >/dev/null 2>&1; then
  echo "note: python3 is missing; display mode is not tried"
  finish
fi
rm -f "$dl/descript.ion"
(cd "$dl" && env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C TERM=xterm \
  STUB_LOG="$STUB_LOG" python3 "$FAULTS_DIR/pty_run.py" "$T/screen" -- "$QWIL_BIN" -d -r '*.*' >"$T/pty.result")
grep -q '^rc=0 ' "$T/pty.result" || fail "display mode: $(cat "$T/pty.result")"
for raw in $'\e[2J\e]0;owned' $'\e]0;title' $'\e[1Asub' $'\a'; do
  ! grep -qF "$raw" "$T/screen" || fail "display mode sent $(printf '%s' "$raw" | od -c | head -1) raw"
done
finish
