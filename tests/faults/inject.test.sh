#!/usr/bin/env bash
# Fault injection at every failing point of a recursive run: for each family
# of calls (rename, unlink, open, read, write, close, fork, the child's exec)
# the Nth call after start-up fails, for N = 1, 2, ... until a run makes no
# more calls of it. After every run each directory must hold every file it
# had (byte for byte, with its permissions and stored attributes), no
# temporary file, and either its old destination file exactly as it was or,
# when its pass finished, the complete new one, or (exit 4) the old entries
# and the lines of the archives it could look into. A run that stops says
# why, and the next ordinary run leaves exactly what a clean run does. In
# quiet mode too, where an unpacker that cannot start is no stop but a file
# not looked into.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum
build_tools
source "$FAULTS_DIR/tree.sh"

# The exit code fits what the tree shows, and the next ordinary run
# finishes the job exactly.
check_run() {
  local what=$1
  check_tree "$what" "$T/w/run"
  case "$RC" in
    0)
      [ "$TOP" = new ] && [ "$SUB" = new ] || fail "$what (exit 0): top $TOP, sub $SUB" ;;
    4)
      [ "$TOP" = partial ] || [ "$SUB" = partial ] || [ "$SUB" = old ] ||
        fail "$what (exit 4): nothing was left out (top $TOP, sub $SUB)"
      grep -q "could not be looked into\|Unable to enter" "$T/err" || fail "$what (exit 4): no file named: $(cat "$T/err")"
      PARTIAL=$((PARTIAL + 1)) ;;
    1 | 2 | 3)
      [ "$TOP" != partial ] && [ "$SUB" != partial ] || fail "$what (exit $RC): a pass left a file out"
      [ -s "$T/out" ] || [ -s "$T/err" ] || fail "$what (exit $RC): stopped without a message" ;;
    *)
      fail "$what: exit code $RC: $(cat "$T/out" "$T/err" | tail -3)" ;;
  esac
  local order=same
  [ "$RC" != 4 ] || order=any-order
  check_next_run "$what" "$T/w/run" $order
}

total=0
PARTIAL=0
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
# Quiet mode: an unpacker that cannot be started there leaves its archive not
# looked into (exit 4), never described as holding nothing.
EACH_OPTIONS=-q
for call in fork exec; do
  each_point "$call" check_run
  echo "$call, quiet mode: $POINTS injected points"
  total=$((total + POINTS))
done
echo "injected points in all: $total ($PARTIAL of them ended with exit 4, a file not looked into)"
finish
