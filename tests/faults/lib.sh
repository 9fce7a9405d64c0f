# Shared set-up of the fault tests: a scratch tree with a private PATH that
# holds a stub unpacker, a home directory with qwil.ini, the fault-injection
# library and helpers to run qwil and look at what it left behind.
# Sourced by the *.test.sh scripts; QWIL_BIN names the program under test.

source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
: "${QWIL_BIN:?QWIL_BIN must name the qwil program}"
FAULTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
new_scratch qwf
T=$SCRATCH
mkdir -p "$T/bin" "$T/home" "$T/w"

# Compiles the fault-injection library and the attribute tool into $T.
build_tools() {
  need cc
  cc -shared -fPIC -O1 -Wall -o "$T/failshim.so" "$FAULTS_DIR/failshim.c" -ldl || exit 1
  cc -O1 -Wall -o "$T/bin/dosattr" "$FAULTS_DIR/dosattr.c" || exit 1
}

# The stub unpacker: logs its words, then extracts the member named by its
# last word (any case) from the archive before it, under that name. Its
# environment steers it:
#   STUB_HOSTILE=symlink|fifo|dir  put that under the name instead of a file
#   STUB_TARGET                    where the symlink points
#   STUB_MARK                      file touched once it has put something
#                                  under the name
#   STUB_SLEEP                     seconds to sleep then
# It writes straight under the name, as unzip itself does: a run stopped in
# the middle leaves its partial file there, for qwil to clear.
stub_unpacker "$T/bin/stubunz" <<'EOF'
printf '%s\n' "$*" >> "$STUB_LOG"
case "${STUB_HOSTILE:-}" in
  symlink) ln -s "$STUB_TARGET" "$name" ;;
  fifo) mkfifo "$name" ;;
  dir) mkdir "$name" && echo inside > "$name/x" ;;
  *) extract ;;
esac
if [ -e "$name" ] || [ -L "$name" ]; then
  if [ -n "${STUB_MARK:-}" ]; then : > "$STUB_MARK"; fi
  if [ -n "${STUB_SLEEP:-}" ]; then exec sleep "$STUB_SLEEP"; fi
fi
EOF
STUB_LOG="$T/unpacker.log"
export STUB_LOG

# qwil.ini with the stub in the zip slot, then any extra lines given.
write_ini() {
  printf 'prog2=stubunz\r\nopt2=-x\r\n' >"$T/home/qwil.ini"
  for line; do printf '%s\r\n' "$line" >>"$T/home/qwil.ini"; done
}
write_ini

# make_zip ARCHIVE [MEMBER TEXT]...: a zip at ARCHIVE holding the members.
make_zip() {
  local archive=$1
  shift
  local stage
  stage=$(mktemp -d "$T/stage.XXXXXX")
  if [ $# -eq 0 ]; then : >"$stage/empty.dat"; set -- empty.dat ""; fi
  local names=()
  while [ $# -ge 2 ]; do
    printf '%s' "$2" >"$stage/$1"
    names+=("$1")
    shift 2
  done
  case "$archive" in /*) ;; *) archive="$PWD/$archive" ;; esac
  (cd "$stage" && zip -q -X -j "$archive" "${names[@]}") || exit 1
  rm -rf "$stage"
}

# run_qwil DIR [ARGS]...: runs qwil in DIR with the private environment;
# stdout in $T/out, stderr in $T/err, the exit code in RC (124 when it hung
# for a minute and was stopped).
run_qwil() {
  local dir=$1
  shift
  (cd "$dir" && exec timeout -k 5 60 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C \
    STUB_LOG="$STUB_LOG" ${QWIL_ENV:-} "$QWIL_BIN" "$@" </dev/null >"$T/out" 2>"$T/err")
  RC=$?
}

# run_skipping WHAT SNAPDIR PATTERN DIR [ARGS]...: run_qwil DIR ARGS, which
# must skip a folder: exit code 4, PATTERN (a grep pattern) on the error
# stream, and SNAPDIR just as it was before the run.
run_skipping() {
  local what=$1 snapdir=$2 pattern=$3
  shift 3
  snapshot "$snapdir" >"$T/skip-before.snap"
  run_qwil "$@"
  [ "$RC" = 4 ] || fail "$what: exit $RC, not 4: $(cat "$T/err")"
  grep -q "$pattern" "$T/err" || fail "$what: \"$pattern\" not said: $(cat "$T/err")"
  snapshot "$snapdir" >"$T/skip-after.snap"
  cmp -s "$T/skip-before.snap" "$T/skip-after.snap" ||
    fail "$what: the folder changed: $(diff "$T/skip-before.snap" "$T/skip-after.snap" | tr '\n' ' ')"
}

# start_qwil DIR [ARGS]...: run_qwil in the background, its output in
# $T/out$QWIL_TAG and $T/err$QWIL_TAG; QPID is qwil's pid (wait for it to get
# its exit code).
start_qwil() {
  local dir=$1
  shift
  (cd "$dir" && exec env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C \
    STUB_LOG="$STUB_LOG" ${QWIL_ENV:-} "$QWIL_BIN" "$@" </dev/null >"$T/out${QWIL_TAG:-}" \
    2>"$T/err${QWIL_TAG:-}") &
  QPID=$!
}

# Waits (at most 10 s) for the file to appear.
wait_file() {
  local i=0
  while [ ! -e "$1" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i + 1)); done
  [ -e "$1" ]
}

# Sorted names in DIR, one a line (hidden ones included).
listing() { (cd "$1" && LC_ALL=C ls -A | LC_ALL=C sort); }

# Names starting with qwtmp anywhere below DIR.
temp_files() { find "$1" -name 'qwtmp*' | LC_ALL=C sort; }

# A snapshot of every file below DIR: type, permissions, stored DOS
# attributes and content checksum, so two trees can be compared whole.
snapshot() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r f; do
    if [ -L "$f" ]; then
      printf '%s link %s\n' "$f" "$(readlink "$f")"
    elif [ -d "$f" ]; then
      printf '%s dir %s\n' "$f" "$(stat -c %a "$f")"
    elif [ -f "$f" ]; then
      printf '%s file %s %s %s\n' "$f" "$(stat -c %a "$f")" "$("$T/bin/dosattr" get "$f" 2>/dev/null)" \
        "$(md5sum <"$f" | cut -c1-32)"
    else
      printf '%s other\n' "$f"
    fi
  done)
}
