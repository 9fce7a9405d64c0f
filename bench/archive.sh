#!/usr/bin/env bash
# The benchmark of the built-in archive reader: one folder of N zips described
# by an "@archive" slot, by the in-process read loop (the reader alone, the
# floor qwil is held against) and by unzip, all in the same run.
#
#   bench/archive.sh [N]      N archives (default 10000)
#
# Environment: BENCH_REPEAT (measured runs of the reader and the loop, the
# median is shown; default 3), BENCH_UNZIP_REPEAT (default 1), BENCH_TIMEOUT
# (seconds; default 300), QWIL_BIN (without it a Release build is made in
# build-bench-archive/ of this tree), BENCH_BIN_DIR (the helpers; default the
# bench/ folder beside QWIL_BIN).
#
# Every qwil run is checked: exit code 0, nothing left in the folder, the
# destination file byte for byte the expected one. A failed check makes the
# exit code 1; the PASS/MISS lines are information. Exit code 77 when unzip is
# missing or this qwil has no reader.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
N=${1:-10000}
REPEAT=${BENCH_REPEAT:-3}
UNZIP_REPEAT=${BENCH_UNZIP_REPEAT:-1}
TIMEOUT=${BENCH_TIMEOUT:-300}
OPT="-o -C -j -LL -qq"
if ! [[ $N =~ ^[0-9]+$ ]] || [ "$N" -lt 10 ]; then
  echo "archive.sh: N must be a number of at least 10" >&2
  exit 2
fi
command -v unzip >/dev/null 2>&1 || { echo "archive.sh: unzip is not installed" >&2; exit 77; }

bench_qwil "$repo/build-bench-archive" qwil gen_folder time_run -- read_loop
bench_helpers gen_folder time_run
if [ ! -x "$BIN/read_loop" ]; then
  echo "archive.sh: no $BIN/read_loop: this build has no archive reader" >&2
  exit 77
fi

W=$(mktemp -d "${TMPDIR:-/tmp}/qwil-bench-archive.XXXXXX")
trap 'rm -rf "$W"' EXIT
mkdir -p "$W/cfg-archive" "$W/cfg-unzip"
printf '%s\n' "quiet=yes" "prog1=@archive" "ext1=zip" >"$W/cfg-archive/qwil.ini"
printf '%s\n' "quiet=yes" "prog1=unzip" "opt1=$OPT" "ext1=zip" >"$W/cfg-unzip/qwil.ini"
z=$W/zips
"$BIN/gen_folder" zips "$z" "$N" "$W/expected.ion" "$W/list.txt"

# Runs one measured step in the folder: measure LABEL -- command...; appends
# "LABEL wall rss status" to the results.
measure() {
  local label=$1 line
  shift
  line=$(cd "$z" && "$BIN/time_run" --timeout "$TIMEOUT" --err "$W/$label.err" "$@") || true
  local wall rss status
  wall=$(sed -n 's/.*wall=\([^ ]*\).*/\1/p' <<<"$line")
  rss=$(sed -n 's/.*maxrss_kb=\([^ ]*\).*/\1/p' <<<"$line")
  status=$(sed -n 's/.*status=\([^ ]*\).*/\1/p' <<<"$line")
  echo "$label $wall $rss $status" >>"$W/results"
  [ "$status" = 0 ] || fail "$label: exit status $status ($(head -3 "$W/$label.err"))"
}

# The folder holds its archives and the expected destination file, nothing else.
check() {
  cmp -s "$z/descript.ion" "$W/expected.ion" || fail "$1: descript.ion differs from the expected one"
  [ "$(find "$z" -mindepth 1 -maxdepth 1 | wc -l)" = $((N + 1)) ] || fail "$1: files left in the folder"
  rm -f "$z/descript.ion"
}

: >"$W/results"
# A first, unmeasured pass puts the archives in the page cache for all.
(cd "$z" && QWIL_PATH=$W/cfg-archive "$QWIL_BIN" '*.zip' >/dev/null 2>&1) || true
if grep -q . "$z/descript.ion" 2>/dev/null; then rm -f "$z/descript.ion"; else
  echo "archive.sh: $QWIL_BIN does not read archives in-process" >&2
  exit 77
fi
for _ in $(seq 1 "$REPEAT"); do
  QWIL_PATH=$W/cfg-archive measure archive -- "$QWIL_BIN" '*.zip'
  check archive
  measure readloop -- "$BIN/read_loop" "$W/list.txt" file_id.diz desc.sdi
done
for _ in $(seq 1 "$UNZIP_REPEAT"); do
  QWIL_PATH=$W/cfg-unzip measure unzip -- "$QWIL_BIN" '*.zip'
  check unzip
done

echo "qwil @archive benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(uname -sr); qwil: $QWIL_BIN"
echo "inputs: $N zip archives; median of $REPEAT runs (unzip: $UNZIP_REPEAT)"
awk -v N="$N" '
  { c = ++n[$1]; t[$1, c] = $2; if ($3 > mem[$1]) mem[$1] = $3 }
  function median(l,   i, j, k, v, c) {
    c = n[l]; for (i = 1; i <= c; i++) v[i] = t[l, i]
    for (i = 2; i <= c; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { k = v[j]; v[j] = v[j - 1]; v[j - 1] = k }
    return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
  }
  function row(l, name) { T[l] = median(l); M[l] = mem[l] / 1024
    printf "%-32s %9.3f %9.1f %8.1f\n", name, T[l], T[l] / N * 1e6, M[l] }
  function mark(ok) { return ok ? "PASS" : "MISS" }
  END {
    printf "%-32s %9s %9s %8s\n", "step", "time s", "us/item", "peak MB"
    row("archive", "qwil, @archive slot")
    row("readloop", "in-process read loop")
    row("unzip", "qwil, unzip slot")
    print "targets:"
    printf "  %-60s %s\n", sprintf("%d archives under 0.5 s: %.3f s", N, T["archive"]), mark(T["archive"] < 0.5)
    printf "  %-60s %s\n", sprintf("at most 3 x the read loop: %.2f x", T["archive"] / T["readloop"]), mark(T["archive"] <= 3 * T["readloop"])
    printf "  %-60s %s\n", sprintf("at least 40 x faster than unzip: %.1f x", T["unzip"] / T["archive"]), mark(T["unzip"] >= 40 * T["archive"])
    printf "  %-60s %s\n", sprintf("peak memory under 64 MB: %.1f MB", M["archive"]), mark(M["archive"] < 64)
  }' "$W/results"
if [ "$failures" -gt 0 ]; then
  echo "checks: $failures FAILED"
  exit 1
fi
echo "checks: every run ended with exit code 0 and wrote the expected descript.ion"
