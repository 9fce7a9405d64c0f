#!/usr/bin/env bash
# Fault injection at every failing point of a recursive run: for each family
# of calls (rename, unlink, open, read, write, close, fork, the child's exec)
# the Nth call after start-up fails, for N = 1, 2, ... until a run makes no
# more calls of it. After every run each directory must hold every file it
# had (byte for byte, with its permissions and stored attributes), no
# temporary file, and either its old destination file exactly as it was or,
# when its pass finished, the complete new one. A run that stops says why.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum
build_tools
source "$FAULTS_DIR/tree.sh"

# The exit code fits what the tree shows.
check_run() {
  local what=$1
  check_tree "$what" "$T/w/run"
  case "$RC" in
    0)
      [ "$TOP" != old ] && [ "$SUB" != old ] || fail "$what (exit 0): a pass left its old file" ;;
    1 | 2)
      [ "$SUB" = old ] || fail "$what (exit $RC): both passes finished yet the run failed"
      [ -s "$T/out" ] || [ -s "$T/err" ] || fail "$what (exit $RC): stopped without a message" ;;
    *)
      fail "$what: exit code $RC: $(cat "$T/out" "$T/err" | tail -3)" ;;
  esac
  if [ "$TOP" = degraded ] || [ "$SUB" = degraded ]; then
    DEGRADED=$((DEGRADED + 1))
    echo "  $what: an archive's description was lost to the fault (top $TOP, sub $SUB)"
  fi
}

total=0
DEGRADED=0
for call in rename unlink open read write close fork exec; do
  each_point "$call" check_run
  echo "$call: $POINTS injected points"
  total=$((total + POINTS))
done
# Display mode stops through the message box: the same undo must follow.
EACH_OPTIONS=-d
for call in rename open write exec; do
  each_point "$call" check_run
  echo "$call, display mode: $POINTS injected points"
  total=$((total + POINTS))
done
echo "injected points in all: $total ($DEGRADED of them lost only an archive's description)"
finish
