#!/usr/bin/env bash
# Display mode on a pseudo-terminal, ended by a signal: while the unpacker
# runs (the terminal is the child's then) and while qwil itself holds the
# terminal in raw mode (the fault library sends the signal at the first
# rename of the pass); SIGQUIT (Ctrl-\) like the others. The run ends with
# 128 + the signal, the tree is as it was, the alternate screen is left with
# the cursor shown, and the terminal's modes are back as they were.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum python3 perl
build_tools
source "$FAULTS_DIR/tree.sh"

# display_run WHAT SIGNAL [pty_run options]...: qwil -d -r over a fresh tree.
display_run() {
  local what=$1 sig=$2
  shift 2
  rm -rf "$T/w/run" "$T/mark" "$T/report"
  cp -a "$tpl" "$T/w/run"
  local result
  result=$(cd "$T/w/run" && env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" \
    LC_ALL=C TERM=xterm STUB_LOG="$STUB_LOG" python3 "$FAULTS_DIR/pty_run.py" "$T/screen" "$@" \
    -- "$QWIL_BIN" -d -r '*.zip')
  RC=${result#rc=}
  RC=${RC%% *}
  : >"$T/err"  # the pty took the error stream too
  check_tree "$what" "$T/w/run"
  [ "$RC" = $((128 + sig)) ] || fail "$what: exit code $RC, not $((128 + sig))"
  [ "${result#* }" = "modes=same" ] || fail "$what: the terminal's modes were not restored"
  grep -q $'\e\\[?1049h' "$T/screen" || fail "$what: display mode never started"
  # After the last entry into the alternate screen: cursor shown, screen left.
  perl -0777 -ne 'exit(/\e\[\?1049h(?:(?!\e\[\?1049h).)*\e\[\?25h(?:(?!\e\[\?1049h).)*\e\[\?1049l/s ? 0 : 1)' \
    "$T/screen" || fail "$what: the terminal was not given back: $(tail -c 80 "$T/screen" | od -c | tail -4)"
  echo "$what: exit $RC, $(wc -c <"$T/screen") bytes on the terminal"
}

for sig in 15 1 3; do
  display_run "signal $sig during the unpacker" "$sig" --mark "$T/mark" --signal "$sig" \
    --env STUB_MARK="$T/mark" --env STUB_SLEEP=30
done
for sig in 2 15 3; do
  display_run "signal $sig at the first rename" "$sig" --env LD_PRELOAD="$T/failshim.so" \
    --env ASAN_OPTIONS=verify_asan_link_order=0 --env FAIL_CALL=rename --env FAIL_AT=1 \
    --env FAIL_SIGNAL="$sig" --env FAIL_REPORT="$T/report"
  [ -e "$T/report" ] || fail "signal $sig at the first rename: the library never sent it"
done
finish
