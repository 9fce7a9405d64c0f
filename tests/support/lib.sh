# Shared by the shell tests (sourced first): skipping when a tool is missing,
# clean-ups run when the script ends, a scratch folder, and the count of
# failed checks in FAILS.
set -u

FAILS=0
SUPPORT_AT_EXIT=()

# Runs the clean-ups, newest first.
support_run_at_exit() {
  local i
  for ((i = ${#SUPPORT_AT_EXIT[@]} - 1; i >= 0; i--)); do eval "${SUPPORT_AT_EXIT[i]}"; done
}
trap support_run_at_exit EXIT

# at_exit COMMAND: runs COMMAND (a shell line) when the script ends, before
# the clean-ups registered earlier.
at_exit() { SUPPORT_AT_EXIT+=("$1"); }

# skip REASON...: ends the script as skipped (77); in CI (CI=true) as failed,
# so that a green run never hides checks left unrun.
skip() {
  if [ "${CI:-}" = true ]; then echo "FAIL: $* (CI runs every test)"; exit 1; fi
  echo "SKIP: $*"
  exit 77
}

# need TOOL...: skips the script when a tool is missing.
need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool missing"
  done
}

# reader_built: whether this qwil has the built-in reader ("@archive"); a
# build without libarchive lacks it. Unknown (a script run by hand) counts as
# built.
reader_built() { [ "${QWIL_READER:-ON}" = ON ]; }

# need_reader: skips the script when qwil was built without the reader.
need_reader() { reader_built || skip "this qwil was built without libarchive"; }

# skip_part REASON...: leaves out one part of a script; in CI it is a failed
# check, as a skip would be.
skip_part() {
  if [ "${CI:-}" = true ]; then fail "$* (CI runs every test)"; else echo "SKIP: $*"; fi
}

# fail TEXT...: records a failed check and says why.
fail() {
  echo "FAIL: $*"
  FAILS=$((FAILS + 1))
}

# finish: ends the script with the verdict of the checks.
finish() {
  if [ "$FAILS" -gt 0 ]; then
    echo "$FAILS check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# new_scratch PREFIX: SCRATCH names a fresh folder /tmp/PREFIX.XXXXXX, removed
# with everything in it (whatever rights the test left) when the script ends,
# unless KEEP is set.
new_scratch() {
  SCRATCH=$(mktemp -d "/tmp/$1.XXXXXX") || exit 1
  at_exit "[ -n \"\${KEEP:-}\" ] || { chmod -R u+rwx '$SCRATCH' 2>/dev/null; rm -rf '$SCRATCH'; }"
}

# stub_unpacker FILE <<'BODY': writes at FILE an executable stand-in for an
# unpacker. It takes its last two words as the archive and the member's name
# ($archive, $name), then runs BODY (shell lines, read from standard input;
# the variable parts of each test's stub). BODY calls `extract` where the
# member is to be written and may call `hold`:
#   extract          puts the member under the name asked for: the entry at
#                    the root with that name in any case, else the first one
#                    in a folder, in archive order; nothing when there is
#                    none, and no file left when unzip fails
#   hold FILE [SLOW] while FILE exists: says child-waiting, sleeps 8 s in one
#                    go when SLOW exists, then waits until FILE is gone
# The stub ends with exit 0 unless BODY exits otherwise.
stub_unpacker() {
  local file=$1 unzip zipinfo awk
  unzip=$(command -v unzip) && zipinfo=$(command -v zipinfo) && awk=$(command -v awk) ||
    skip "the stub unpacker needs unzip, zipinfo and awk"
  {
    printf '#!/bin/sh\n'
    printf 'for word; do archive=$name; name=$word; done\n'
    printf 'extract() {\n'
    printf '  entry=$("%s" -1 "$archive" 2>/dev/null | "%s" -v n="$name" %s)\n' "$zipinfo" "$awk" "'"'
    { base = $0; sub(/.*\//, "", base)
      if (found || tolower(base) != tolower(n)) next
      if (index($0, "/") == 0) { root = $0; found = 1 } else if (first == "") first = $0 }
    END { if (found) print root; else if (first != "") print first }'"'"
    printf '  [ -n "$entry" ] || return 0\n'
    printf '  "%s" -p -C "$archive" "$entry" >"$name" 2>/dev/null || rm -f "$name"\n' "$unzip"
    printf '}\n'
    printf 'hold() {\n'
    printf '  [ -f "$1" ] || return 0\n'
    printf '  echo child-waiting\n'
    printf '  if [ -n "${2:-}" ] && [ -f "$2" ]; then sleep 8; fi\n'
    printf '  while [ -f "$1" ]; do sleep 0.05; done\n'
    printf '}\n'
    cat
    printf 'exit 0\n'
  } >"$file" || exit 1
  chmod 755 "$file"
}
