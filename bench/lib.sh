# shellcheck shell=bash
# The setup the benchmark scripts share; sourced by them, with set -euo
# pipefail in force and $repo naming the source tree. Each function names
# the calling script in its messages ($bench_me, its file name).
#
#   bench_qwil BUILD TARGET... [-- EXTRA...]  QWIL_BIN, absolute: without it a
#       Release build of the TARGETs (and of the EXTRAs, which exist only with
#       libarchive and zlib, as far as they build) is made in BUILD.
#   bench_helpers TOOL...  BIN, the absolute folder of the helpers
#       (BENCH_BIN_DIR, else bench/ beside QWIL_BIN); exit 2 when a TOOL is
#       missing there.
#   bench_work NAME  W, the absolute work folder: BENCH_WORK, else a fresh
#       NAME.XXXXXX in ${TMPDIR:-/tmp}, removed at the end unless BENCH_KEEP=1.
#   fail TEXT...  prints a failed check and counts it in failures.

: "${repo:?}"
bench_me=$(basename "$0")
failures=0

bench_qwil() {
  local build=$1 targets=() extras=() extra
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    targets+=("$1")
    shift
  done
  [ $# -eq 0 ] || { shift; extras=("$@"); }
  if [ -z "${QWIL_BIN:-}" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null
    for extra in "${extras[@]}"; do
      cmake --build "$build" -j "$(nproc)" --target "$extra" >/dev/null 2>&1 || true
    done
    QWIL_BIN="$build/qwil"
  fi
  QWIL_BIN=$(cd "$(dirname "$QWIL_BIN")" && pwd)/$(basename "$QWIL_BIN")
}

bench_helpers() {
  local tool
  BIN=${BENCH_BIN_DIR:-$(dirname "$QWIL_BIN")/bench}
  for tool in "$@"; do
    if [ ! -x "$BIN/$tool" ]; then
      echo "$bench_me: $BIN/$tool is missing (build the bench helpers)" >&2
      exit 2
    fi
  done
  BIN=$(cd "$BIN" && pwd)
}

bench_work() {
  if [ -n "${BENCH_WORK:-}" ]; then
    W=$BENCH_WORK
    mkdir -p "$W"
  else
    W=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  fi
  W=$(cd "$W" && pwd)
  if [ "${BENCH_KEEP:-0}" != 1 ] && [ -z "${BENCH_WORK:-}" ]; then
    trap 'rm -rf "$W"' EXIT
  fi
}

fail() {
  echo "CHECK FAILED: $*"
  failures=$((failures + 1))
}
