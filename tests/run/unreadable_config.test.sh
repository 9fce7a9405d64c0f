#!/usr/bin/env bash
# A qwil.ini that is there but cannot be read is no missing one: the run says
# what failed, with the system's reason, and ends with exit 1 before anything
# is done (going on with the built-in defaults would run other unpackers than
# the user chose). A qwhelp.txt that cannot be read is said so too, with the
# built-in summary after it, and exit 1. The failures are injected into the
# calls on that one file (the tests run as root, which no permission stops).
source "$(dirname "$0")/../faults/lib.sh"
need zip unzip strace md5sum
build_tools
strace -f -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"

ini=$T/home/qwil.ini
help=$T/home/qwhelp.txt
printf 'the help text\n' >"$help"
w=$T/w/run
mkdir -p "$w"
make_zip "$w/a.zip" FILE_ID.DIZ $'New text\r\n'
printf 'old.zip Old entry\r\n' >"$w/descript.ion"
before=$(snapshot "$w")

# traced PATH CALLS INJECT ARGS...: run_qwil in $w with the calls of CALLS on
# PATH traced and INJECT applied to them.
traced() {
  local path=$1 calls=$2 inject=$3
  shift 3
  (cd "$w" && exec timeout -k 5 60 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C \
    STUB_LOG="$STUB_LOG" strace -f -qq -o /dev/null -P "$path" -e trace="$calls" -e inject="$inject" \
    "$QWIL_BIN" "$@" </dev/null >"$T/out" 2>"$T/err")
  RC=$?
}

# file | traced calls | injected failure | exit | reason named ("-": none)
# The stat calls are the look for the name, then the status of the open file.
while IFS='|' read -r file calls inject rc reason; do
  what="$file, $inject"
  path=$ini
  args=('*.zip')
  if [ "$file" = qwhelp.txt ]; then path=$help args=(--help); fi
  rm -f "$STUB_LOG" "$w/descript.ion"
  printf 'old.zip Old entry\r\n' >"$w/descript.ion"
  traced "$path" "$calls" "$inject" "${args[@]}"
  [ "$RC" -eq "$rc" ] || fail "$what: exit $RC, not $rc: $(cat "$T/out" "$T/err")"
  grep -q "can't find" "$T/out" && fail "$what: reported as missing: $(cat "$T/out")"
  if [ "$reason" != - ]; then
    grep -qF "qwil: Sorry, I can't read $path: $reason." "$T/err" ||
      fail "$what: no message naming $path and \"$reason\": $(cat "$T/err")"
  fi
  if [ "$file" = qwil.ini ] && [ "$rc" -ne 0 ]; then
    [ ! -e "$STUB_LOG" ] || fail "$what: an unpacker ran"
    [ "$(snapshot "$w")" = "$before" ] || fail "$what: the folder changed: $(listing "$w")"
  fi
  if [ "$file" = qwil.ini ] && [ "$rc" -eq 0 ]; then
    grep -q '^a.zip New' <(tr -d '\r' <"$w/descript.ion") ||
      fail "$what: not described with the configured unpacker: $(cat -v "$w/descript.ion")"
  fi
  if [ "$file" = qwhelp.txt ] && [ "$rc" -ne 0 ]; then
    grep -q '^Looked in:' "$T/out" || fail "$what: no built-in summary: $(cat "$T/out")"
  fi
done <<'TABLE'
qwil.ini|open,openat|open,openat:error=EIO:when=1|1|Input/output error
qwil.ini|open,openat|open,openat:error=EACCES:when=1|1|Permission denied
qwil.ini|open,openat|open,openat:error=EINTR:when=1|1|Interrupted system call
qwil.ini|%%stat|%%stat:error=EIO:when=1|1|Input/output error
qwil.ini|%%stat|%%stat:error=EACCES:when=1|1|Permission denied
qwil.ini|%%stat|%%stat:error=EIO:when=2|1|Input/output error
qwil.ini|read|read:error=EIO:when=1|1|Input/output error
qwil.ini|read|read:error=EIO:when=2|1|Input/output error
qwil.ini|read|read:error=EINTR:when=1|0|-
qwhelp.txt|open,openat|open,openat:error=EIO:when=1|1|Input/output error
qwhelp.txt|%%stat|%%stat:error=EACCES:when=1|1|Permission denied
qwhelp.txt|read|read:error=EIO:when=1|1|Input/output error
qwhelp.txt|read|read:error=EINTR:when=1|0|-
TABLE

# Untraced, both files read as ever.
rm -f "$STUB_LOG"
run_qwil "$w" --help
[ "$RC" -eq 0 ] && grep -q '^the help text' "$T/out" || fail "untraced help: exit $RC: $(cat "$T/out" "$T/err")"
finish
