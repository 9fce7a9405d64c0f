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
