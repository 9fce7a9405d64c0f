#!/usr/bin/env bash
# The benchmark: how close qwil comes to the floor of one unpacker start per
# archive, and how its own work grows with the number of files.
#
#   bench/run.sh [N]          N archives (default 10000), 10 x N names
#
# Environment:
#   BENCH_REPEAT   measured runs of every step, the median is shown (default 3)
#   BENCH_TIMEOUT  seconds after which one run is killed (default 300)
#   BENCH_WORK     folder for the generated inputs (default: a fresh one in
#                  ${TMPDIR:-/tmp}, removed at the end unless BENCH_KEEP=1)
#   QWIL_BIN       the qwil to measure; without it a Release build is made in
#                  build-bench/ of this tree
#   BENCH_BIN_DIR  the helpers (gen_folder, spawn_floor, time_run); default
#                  the bench/ folder of the build tree that holds QWIL_BIN
#   BENCH_FORMATS_N  archives of each of ARJ, ARC and ZOO for bench/formats.sh,
#                  run after the table (default N; 0: not run)
#
# Every qwil run is checked: exit code 0, no file left behind, and the
# destination file byte for byte the one it must be. A failed check (or a run
# that times out) makes the exit code 1; the PASS/MISS lines of the targets
# are information only. Exit code 77 when unzip is not installed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

N=${1:-${BENCH_N:-10000}}
REPEAT=${BENCH_REPEAT:-3}
TIMEOUT=${BENCH_TIMEOUT:-300}
if ! [[ $N =~ ^[0-9]+$ ]] || [ "$N" -lt 10 ]; then
  echo "run.sh: N must be a number of at least 10" >&2
  exit 2
fi
N10=$((N / 10))
M=$((N * 10))
M10=$N
OPT="-o -C -j -LL -qq"

if ! command -v unzip >/dev/null 2>&1; then
  echo "run.sh: unzip is not installed; nothing to measure" >&2
  exit 77
fi

bench_qwil "$repo/build-bench" qwil gen_folder spawn_floor time_run -- read_loop limit_loop
bench_helpers gen_folder spawn_floor time_run
bench_work qwil-bench

results="$W/results.tsv"
: >"$results"

# One configuration folder per way of running qwil.
for c in line display archive; do mkdir -p "$W/cfg-$c"; done
printf '%s\n' "quiet=yes" "prog1=unzip" "opt1=$OPT" "ext1=zip" >"$W/cfg-line/qwil.ini"
printf '%s\n' "display=yes" "prog1=unzip" "opt1=$OPT" "ext1=zip" >"$W/cfg-display/qwil.ini"
printf '%s\n' "quiet=yes" "prog1=@archive" "ext1=zip" >"$W/cfg-archive/qwil.ini"

# Inputs: the archive folders of N/10 and N, the name folders of M/10 and M
# (empty *.dat files, every one already in the destination file), and the
# folders that hold only a destination file of M/10 and M lines. A destination
# file that is carried over is given with LF line ends (*.lf): qwil writes CR
# LF, so the expected file shows that it was really rewritten.
gen_start=$(date +%s.%N)
for n in "$N10" "$N"; do
  "$BIN/gen_folder" zips "$W/zips-$n" "$n" "$W/expected-$n.ion" "$W/list-$n.txt"
  tr -d '\r' <"$W/expected-$n.ion" >"$W/expected-$n.lf"
done
for m in "$M10" "$M"; do
  "$BIN/gen_folder" names "$W/names-$m" "$m" "$W/names-$m.ion"
  tr -d '\r' <"$W/names-$m.ion" >"$W/names-$m.lf"
  mkdir -p "$W/carry-$m"
done
# Trees: zips in folders of 10 against the same number in one folder, for
# the built-in reader (TA zips) and the unzip slot (TU zips).
tens() { local v=$(($1 / 10 * 10)); echo $((v < 10 ? 10 : v)); }
TA=$(tens $((N / 5)))
TU=$(tens $((N / 20)))
for kind in a u; do
  count=$TA
  [ "$kind" = u ] && count=$TU
  "$BIN/gen_folder" zips "$W/flat-$kind" "$count" "$W/flat-$kind.ion" "$W/flat-$kind.txt"
  mkdir -p "$W/tree-$kind"
  for i in $(seq 1 $((count / 10))); do
    "$BIN/gen_folder" zips "$W/tree-$kind/d$i" 10 "$W/tree.ion" "$W/tree.txt"
  done
done
gen_end=$(date +%s.%N)

# Runs one measured step in a folder and records it:
#   measure LABEL SIZE REP DIR [time_run options] -- command...
# Sets last_status.
measure() {
  local label=$1 size=$2 rep=$3 dir=$4
  shift 4
  local line
  line=$(cd "$dir" && "$BIN/time_run" --timeout "$TIMEOUT" --err "$W/$label-$size.err" "$@") || true
  local wall rss status bytes
  wall=$(sed -n 's/.*wall=\([^ ]*\).*/\1/p' <<<"$line")
  bytes=$(sed -n 's/.*bytes=\([^ ]*\).*/\1/p' <<<"$line")
  rss=$(sed -n 's/.*maxrss_kb=\([^ ]*\).*/\1/p' <<<"$line")
  status=$(sed -n 's/.*status=\([^ ]*\).*/\1/p' <<<"$line")
  last_status=$status
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$size" "$rep" "$wall" "$rss" "$status" "${bytes:-0}" >>"$results"
  if [ "$status" != 0 ]; then
    fail "$label ($size): exit status $status (see $W/$label-$size.err)"
  fi
}

# The folder holds exactly its inputs and the destination file, which must be
# byte for byte the expected one.
check_folder() {
  local label=$1 size=$2 dir=$3 expected=$4 files=$5
  if ! cmp -s "$dir/descript.ion" "$expected"; then
    fail "$label ($size): descript.ion differs from $expected"
    if [ "${BENCH_KEEP:-0}" = 1 ]; then cp "$dir/descript.ion" "$W/$label-$size.got" 2>/dev/null || true; fi
  fi
  local count
  count=$(find "$dir" -mindepth 1 -maxdepth 1 | wc -l)
  if [ "$count" -gt "$((files + 1))" ]; then
    fail "$label ($size): $((count - files - 1)) unexpected files left in the folder"
  fi
}

# Every folder of the tree holds exactly its ten zips and the expected
# destination file.
check_tree() {
  local label=$1 size=$2 dir=$3 d
  for d in "$dir"/d*; do
    if ! cmp -s "$d/descript.ion" "$W/tree.ion"; then
      fail "$label ($size): $d/descript.ion differs from $W/tree.ion"
      return
    fi
    if [ "$(find "$d" -mindepth 1 -maxdepth 1 | wc -l)" != 11 ]; then
      fail "$label ($size): unexpected files left in $d"
      return
    fi
  done
  if [ "$(find "$dir" -mindepth 1 -maxdepth 1 -type f | wc -l)" != 0 ]; then
    fail "$label ($size): files written at the top of the tree"
  fi
}

# Describes the one folder of KIND (a or u) and then its tree, COUNT zips
# each, with the configuration in CFG, and checks what both wrote. With
# AGAIN, runs both a second time (nothing left to do) and checks that they
# changed nothing.
measure_trees() {
  local kind=$1 count=$2 cfg=$3 again=${4:-}
  rm -f "$W/flat-$kind/descript.ion" "$W"/tree-$kind/d*/descript.ion
  QWIL_PATH="$cfg" measure "${kind}flat" "$count" "$rep" "$W/flat-$kind" -- "$QWIL_BIN" '*.zip'
  check_folder "${kind}flat" "$count" "$W/flat-$kind" "$W/flat-$kind.ion" "$count"
  QWIL_PATH="$cfg" measure "${kind}tree" "$count" "$rep" "$W/tree-$kind" -- "$QWIL_BIN" -r '*.zip'
  check_tree "${kind}tree" "$count" "$W/tree-$kind"
  [ -n "$again" ] || return 0
  QWIL_PATH="$cfg" measure "${kind}flat2" "$count" "$rep" "$W/flat-$kind" -- "$QWIL_BIN" '*.zip'
  check_folder "${kind}flat2" "$count" "$W/flat-$kind" "$W/flat-$kind.ion" "$count"
  QWIL_PATH="$cfg" measure "${kind}tree2" "$count" "$rep" "$W/tree-$kind" -- "$QWIL_BIN" -r '*.zip'
  check_tree "${kind}tree2" "$count" "$W/tree-$kind"
}

# The flushes (fsync and fdatasync calls of qwil itself) of one run, counted
# by strace: flushes LABEL DIR CFG ARGS... appends "LABEL COUNT" to
# $W/flushes.txt; without strace nothing is counted.
flushes() {
  local label=$1 dir=$2 cfg=$3
  shift 3
  command -v strace >/dev/null 2>&1 || return 0
  (cd "$dir" && QWIL_PATH="$cfg" strace -qq -c -o "$W/$label.strace" -e trace=fsync,fdatasync "$QWIL_BIN" "$@" \
    >/dev/null 2>"$W/$label.err") || fail "$label: exit status $? (see $W/$label.err)"
  echo "$label $(awk '$NF == "fsync" || $NF == "fdatasync" { s += $4 } END { print s + 0 }' "$W/$label.strace")" \
    >>"$W/flushes.txt"
}

# The step's "found=" count (of its output file).
found_of() { sed -n 's/.*found=\([0-9]*\).*/\1/p' "$1"; }

# Whether this qwil reads archives in-process ("@archive"): a small probe
# folder must come out exactly as with unzip.
archive_reader=0
"$BIN/gen_folder" zips "$W/probe" 30 "$W/probe.ion" "$W/probe.txt"
if (cd "$W/probe" && QWIL_PATH="$W/cfg-archive" "$QWIL_BIN" '*.zip' >/dev/null 2>&1) &&
  cmp -s "$W/probe/descript.ion" "$W/probe.ion"; then
  archive_reader=1
fi

# Display mode needs a pseudo-terminal; a machine without one skips that step.
pty_ok=0
if "$BIN/time_run" --pty -- true 2>/dev/null | grep -q 'status=0'; then pty_ok=1; fi

for rep in $(seq 1 "$REPEAT"); do
  for n in "$N10" "$N"; do
    z="$W/zips-$n"
    rm -f "$z/descript.ion"
    measure floor "$n" "$rep" "$z" -- "$BIN/spawn_floor" "$W/list-$n.txt" unzip "$OPT" file_id.diz desc.sdi
    if [ "$(find "$z" -mindepth 1 -maxdepth 1 | wc -l)" != "$n" ]; then
      fail "floor ($n): files left in the folder"
    fi

    rm -f "$z/descript.ion"
    QWIL_PATH="$W/cfg-line" measure line "$n" "$rep" "$z" --out "$W/line-$n.out" -- "$QWIL_BIN" '*.zip'
    check_folder line "$n" "$z" "$W/expected-$n.ion" "$n"

    if [ "$pty_ok" = 1 ]; then
      rm -f "$z/descript.ion"
      QWIL_PATH="$W/cfg-display" measure display "$n" "$rep" "$z" --pty -- "$QWIL_BIN" '*.zip'
      check_folder display "$n" "$z" "$W/expected-$n.ion" "$n"
    fi

    if [ "$archive_reader" = 1 ]; then
      rm -f "$z/descript.ion"
      QWIL_PATH="$W/cfg-archive" measure archive "$n" "$rep" "$z" -- "$QWIL_BIN" '*.zip'
      check_folder archive "$n" "$z" "$W/expected-$n.ion" "$n"
    fi
    # The in-process loops the "@archive" reader is held against: the
    # reader alone (read_loop) and a bare zip loop (limit_loop); and what a
    # user would write instead, a Python script with zipfile. Each must find
    # the descriptions the reader finds.
    if [ -x "$BIN/read_loop" ]; then
      measure readloop "$n" "$rep" "$z" --out "$W/readloop-$n.out" -- "$BIN/read_loop" "$W/list-$n.txt" file_id.diz desc.sdi
    fi
    # Zips read from their central directory give exactly what libarchive
    # alone gives (checked once, not measured).
    if [ -x "$BIN/read_loop" ] && [ "$rep" = 1 ]; then
      (cd "$z" && "$BIN/read_loop" --libarchive "$W/list-$n.txt" file_id.diz desc.sdi >"$W/libarchive-$n.out")
      if ! cmp -s "$W/libarchive-$n.out" "$W/readloop-$n.out"; then
        fail "readloop ($n): $(cat "$W/readloop-$n.out"), libarchive alone: $(cat "$W/libarchive-$n.out")"
      fi
    fi
    if [ -x "$BIN/limit_loop" ]; then
      measure limitloop "$n" "$rep" "$z" --out "$W/limitloop-$n.out" -- "$BIN/limit_loop" "$W/list-$n.txt" file_id.diz desc.sdi
      if [ -x "$BIN/read_loop" ] && [ "$(found_of "$W/limitloop-$n.out")" != "$(found_of "$W/readloop-$n.out")" ]; then
        fail "limitloop ($n): found $(found_of "$W/limitloop-$n.out"), the reader $(found_of "$W/readloop-$n.out")"
      fi
    fi
    if command -v python3 >/dev/null 2>&1; then
      measure python "$n" "$rep" "$z" --out "$W/python-$n.out" -- python3 "$here/zipfile_desc.py" "$W/python-$n.ion"
      if [ -x "$BIN/read_loop" ] && [ "$(found_of "$W/python-$n.out")" != "$(found_of "$W/readloop-$n.out")" ]; then
        fail "python ($n): found $(found_of "$W/python-$n.out"), the reader $(found_of "$W/readloop-$n.out")"
      fi
    fi

    # Second run: every archive is described already, only carry-over runs.
    cp "$W/expected-$n.lf" "$z/descript.ion"
    QWIL_PATH="$W/cfg-line" measure second "$n" "$rep" "$z" --out "$W/second-$n.out" -- "$QWIL_BIN" '*.zip'
    check_folder second "$n" "$z" "$W/expected-$n.ion" "$n"
  done
  # The trees, each against its one folder, one right after the other.
  [ "$archive_reader" = 1 ] && measure_trees a "$TA" "$W/cfg-archive" again
  measure_trees u "$TU" "$W/cfg-line"

  for m in "$M10" "$M"; do
    cp "$W/names-$m.lf" "$W/names-$m/descript.ion"
    cp "$W/names-$m.lf" "$W/carry-$m/descript.ion"
    QWIL_PATH="$W/cfg-line" measure names "$m" "$rep" "$W/names-$m" --out "$W/names-$m.out" -- "$QWIL_BIN" '*.dat'
    check_folder names "$m" "$W/names-$m" "$W/names-$m.ion" "$m"
    QWIL_PATH="$W/cfg-line" measure carry "$m" "$rep" "$W/carry-$m" --out "$W/carry-$m.out" -- "$QWIL_BIN" '*.dat'
    check_folder carry "$m" "$W/carry-$m" "$W/names-$m.ion" 0
  done
done

# The flushes each kind of folder costs (counted once, not timed): a tree
# described with the built-in reader, then described again (nothing
# changes); a tree of folders that each hold their own FILE_ID.DIZ,
# described with unzip (the journal and its folder are flushed too).
: >"$W/flushes.txt"
FF=$(( TU / 10 < 2 ? 2 : TU / 10 ))
mkdir -p "$W/tree-f"
for i in $(seq 1 "$FF"); do
  "$BIN/gen_folder" zips "$W/tree-f/d$i" 10 "$W/tree.ion" "$W/tree.txt"
  printf "the folder's own FILE_ID.DIZ\r\n" >"$W/tree-f/d$i/FILE_ID.DIZ"
done
if [ "$archive_reader" = 1 ]; then
  rm -f "$W"/tree-a/d*/descript.ion
  flushes reader "$W/tree-a" "$W/cfg-archive" -r '*.zip'
  check_tree reader-flushes "$TA" "$W/tree-a"
  flushes reader-again "$W/tree-a" "$W/cfg-archive" -r '*.zip'
fi
flushes unzip-own "$W/tree-f" "$W/cfg-line" -r '*.zip'
for d in "$W"/tree-f/d*; do
  cmp -s "$d/descript.ion" "$W/tree.ion" && [ "$(cat "$d/FILE_ID.DIZ")" = "$(printf "the folder's own FILE_ID.DIZ\r")" ] &&
    [ "$(find "$d" -mindepth 1 -maxdepth 1 | wc -l)" = 12 ] || { fail "unzip-own: $d is not as it must be"; break; }
done

echo "qwil benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(uname -sr); $(unzip -v 2>/dev/null | head -1 | cut -c1-40)"
echo "qwil: $QWIL_BIN (source tree at $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "inputs: $N zip archives (and $N10), $M names (and $M10) in $W; generated in $(awk -v a="$gen_start" -v b="$gen_end" 'BEGIN { printf "%.2f", b - a }') s"
echo "runs: median of $REPEAT; unzip options: $OPT; description files tried: file_id.diz, desc.sdi"
echo "archive reader (@archive): $([ "$archive_reader" = 1 ] && echo measured || echo 'not available in this qwil')"
echo "trees: $((TA / 10)) folders x 10 zips against one folder of $TA (@archive), $((TU / 10)) x 10 against $TU (unzip)"
[ "$pty_ok" = 1 ] || echo "display mode: not measured, no pseudo-terminal on this machine"
echo

awk -F'\t' -v N="$N" -v N10="$N10" -v M="$M" -v M10="$M10" -v TA="$TA" -v TU="$TU" -v reader="$archive_reader" '
  { key = $1 SUBSEP $2; n[key]++; t[key, n[key]] = $4; if ($5 > mem[key]) mem[key] = $5
    if ($6 != "0") bad[key] = 1
    drawn[key] = $7 }
  function median(key,   k, i, j, v, c) {
    c = n[key]; if (c == 0) return -1
    for (i = 1; i <= c; i++) v[i] = t[key, i]
    for (i = 2; i <= c; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { k = v[j]; v[j] = v[j - 1]; v[j - 1] = k }
    return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
  }
  function row(label, name, size, small,   tt, ts, f, over, growth) {
    tt = median(label SUBSEP size)
    if (tt < 0) return
    ts = median(label SUBSEP small)
    f = median("floor" SUBSEP N)
    over = (label == "line" || label == "display") ? sprintf("%10.1f", (tt - f) / size * 1e6) : sprintf("%10s", "-")
    growth = ts > 0 ? sprintf("%7.2f", tt / ts) : sprintf("%7s", "-")
    printf "%-34s %7d %9.3f %8.3f %9.1f %s %8.1f %s%s\n", name, size, tt, ratio(tt, f), tt / size * 1e6, over, mem[label SUBSEP size] / 1024, growth, (bad[label SUBSEP size] ? "  FAILED" : "")
    T[label] = tt; G[label] = ts > 0 ? tt / ts : 0; MEM[label] = mem[label SUBSEP size] / 1024
  }
  function ratio(a, b) { return b > 0 ? a / b : 0 }
  # A target is judged only when the steps it needs were measured.
  function target(text, ok, needs,   i, k, c) {
    c = split(needs, k, " ")
    for (i = 1; i <= c; i++) if (!(k[i] in T)) { printf "  %-70s %s\n", text, "NOT MEASURED"; return }
    printf "  %-70s %s\n", text, ok ? "PASS" : "MISS"
  }
  END {
    printf "%-34s %7s %9s %8s %9s %10s %8s %7s\n", "step", "items", "time s", "x floor", "us/item", "over floor", "peak MB", "growth"
    printf "%-34s %7s %9s %8s %9s %10s %8s %7s\n", "", "", "", "", "", "us/item", "", "N/10->N"
    row("floor", "floor: unzip by posix_spawn", N, N10)
    row("line", "qwil line mode, quiet", N, N10)
    row("display", "qwil display mode, pty", N, N10)
    row("archive", "qwil @archive reader", N, N10)
    row("readloop", "in-process read loop", N, N10)
    row("limitloop", "bare zip loop (the limit)", N, N10)
    row("python", "Python zipfile script", N, N10)
    row("aflat", "one folder, @archive", TA, -1)
    row("atree", "tree of folders of 10, @archive", TA, -1)
    row("uflat", "one folder, unzip", TU, -1)
    row("utree", "tree of folders of 10, unzip", TU, -1)
    row("aflat2", "one folder again, @archive", TA, -1)
    row("atree2", "tree again, @archive", TA, -1)
    row("second", "second run (carry-over only)", N, N10)
    row("names", "collect names + carry-over", M, M10)
    row("carry", "carry-over only", M, M10)
    if (("display" SUBSEP N) in drawn)
      printf "display mode drew %.0f bytes on the terminal per archive\n", drawn["display" SUBSEP N] / N
    print ""
    print "targets:"
    target(sprintf("line mode at most 1.10 x floor: %.3f x", ratio(T["line"], T["floor"])), T["line"] <= 1.10 * T["floor"], "line floor")
    target(sprintf("display mode at most 1.20 x floor: %.3f x", ratio(T["display"], T["floor"])), T["display"] <= 1.20 * T["floor"], "display floor")
    target(sprintf("second run over %d archives under 1 s: %.3f s", N, T["second"]), T["second"] < 1, "second")
    target(sprintf("second run, 10 x the archives at most 12 x the time: %.2f x", G["second"]), G["second"] <= 12, "second")
    target(sprintf("collecting %d names under 1 s: %.3f s", M, T["names"]), T["names"] < 1, "names")
    target(sprintf("collecting, 10 x the names at most 12 x the time: %.2f x", G["names"]), G["names"] <= 12, "names")
    target(sprintf("carry-over of a %d-line file under 0.5 s: %.3f s", M, T["carry"]), T["carry"] < 0.5, "carry")
    target(sprintf("peak memory for %d names under 64 MB: %.1f MB", M, MEM["names"]), MEM["names"] < 64, "names")
    if (reader == 1) {
      target(sprintf("@archive: %d archives under 0.5 s: %.3f s", N, T["archive"]), T["archive"] < 0.5, "archive")
      target(sprintf("@archive: at least 40 x faster than unzip: %.1f x", ratio(T["line"], T["archive"])), T["line"] >= 40 * T["archive"], "archive line")
      if ("readloop" in T)
        target(sprintf("@archive: at most 3 x the in-process read loop: %.2f x", ratio(T["archive"], T["readloop"])), T["archive"] <= 3 * T["readloop"], "archive readloop")
      target(sprintf("@archive: peak memory under 64 MB: %.1f MB", MEM["archive"]), MEM["archive"] < 64, "archive")
      target(sprintf("@archive: at most 2 x the bare zip loop: %.2f x", ratio(T["archive"], T["limitloop"])), T["archive"] <= 2 * T["limitloop"], "archive limitloop")
      target(sprintf("@archive: at least 3 x faster than the Python script: %.1f x", ratio(T["python"], T["archive"])), T["python"] >= 3 * T["archive"], "archive python")
      target(sprintf("@archive: a tree at most 1.2 x one folder: %.2f x", ratio(T["atree"], T["aflat"])), T["atree"] <= 1.2 * T["aflat"], "atree aflat")
      target(sprintf("a tree again (nothing to do) at most 1.5 x one folder again: %.2f x", ratio(T["atree2"], T["aflat2"])), T["atree2"] <= 1.5 * T["aflat2"], "atree2 aflat2")
    }
    target(sprintf("unzip: a tree at most 1.10 x one folder: %.2f x", ratio(T["utree"], T["uflat"])), T["utree"] <= 1.10 * T["uflat"], "utree uflat")
  }' "$results"

if [ -s "$W/flushes.txt" ]; then
  echo
  echo "flushes (fsync and fdatasync of qwil, counted by strace), per folder:"
  awk -v TA="$TA" -v FF="$FF" '
    { n[$1] = $2 }
    function line(label, text, folders, most, exact) {
      if (!(label in n)) return
      printf "  %-62s %5d in %4d folders: %5.2f  %s\n", text, n[label], folders, n[label] / folders,
        (exact ? n[label] == most * folders : n[label] <= most * folders) ? "PASS" : "MISS"
    }
    END {
      line("reader", "tree described with @archive (exactly 1 a changed folder)", TA / 10, 1, 1)
      line("reader-again", "the same tree again, nothing changed (0)", TA / 10, 0, 1)
      line("unzip-own", "tree with unzip and each folder'"'"'s own FILE_ID.DIZ (at most 4)", FF, 4, 0)
    }' "$W/flushes.txt"
fi

echo
# The other formats read in-process (ARJ, ARC, ZOO): bench/formats.sh, a
# section of its own on BENCH_FORMATS_N archives of each (default N); it is
# left out with BENCH_FORMATS_N=0 and when a packer or adapter tool is missing.
if [ "${BENCH_FORMATS_N:-$N}" != 0 ]; then
  fstatus=0
  BENCH_WORK="$W/formats" BENCH_BIN_DIR="$BIN" QWIL_BIN="$QWIL_BIN" bash "$here/formats.sh" "${BENCH_FORMATS_N:-$N}" || fstatus=$?
  [ "$fstatus" = 0 ] || [ "$fstatus" = 77 ] || fail "bench/formats.sh ended with exit code $fstatus"
  echo
fi
if [ "$failures" -gt 0 ]; then
  echo "checks: $failures FAILED"
  exit 1
fi
echo "checks: every run ended with exit code 0 and wrote the expected descript.ion"
