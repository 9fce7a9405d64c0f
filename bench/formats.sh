#!/usr/bin/env bash
# The benchmark of the formats read in-process besides zip: ARJ, ARC and ZOO.
# For each, one folder of N archives described by an "@archive" slot, held
# against the same number of zips with "@archive" and against the format's
# adapter (qwil-arj, qwil-arc, qwil-unar for zoo), all in the same run.
#
#   bench/formats.sh [N]      N archives of each format (default 10000)
#
# Environment:
#   BENCH_REPEAT          measured runs of every "@archive" step, the median is
#                         shown (default 3)
#   BENCH_ADAPTER_N       archives the adapters are timed on (default N/10, at
#                         least 10): an adapter starts its tools for every
#                         archive, so it is compared per archive, and the
#                         "@archive" slot is timed on that folder too
#   BENCH_ADAPTER_REPEAT  measured runs of every adapter step (default 1)
#   BENCH_TIMEOUT         seconds after which one run is killed (default 300)
#   BENCH_WORK            folder for the inputs (default: a fresh one in
#                         ${TMPDIR:-/tmp}, removed at the end unless BENCH_KEEP=1)
#   QWIL_BIN              the qwil to measure; without it a Release build is
#                         made in build-bench-formats/ of this tree
#   BENCH_BIN_DIR         the helpers (gen_folder, time_run); default the
#                         bench/ folder beside QWIL_BIN
#
# The ARJ and ARC archives are packed by arj and arc themselves (in parallel)
# from member files the generator writes; the ZOO archives, for which no
# packer exists here, are written by the generator. A few of each are tested
# with arj t, arc t and lsar -t. Every qwil run is checked: exit code 0,
# nothing left in the folder but its archives and descript.ion, which must be
# byte for byte the expected file. A failed check makes the exit code 1; the
# PASS/MISS lines are information. Exit code 77 when a tool is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

N=${1:-${BENCH_N:-10000}}
REPEAT=${BENCH_REPEAT:-3}
ADAPTER_REPEAT=${BENCH_ADAPTER_REPEAT:-1}
TIMEOUT=${BENCH_TIMEOUT:-300}
if ! [[ $N =~ ^[0-9]+$ ]] || [ "$N" -lt 10 ]; then
  echo "formats.sh: N must be a number of at least 10" >&2
  exit 2
fi
NA=${BENCH_ADAPTER_N:-$((N / 10))}
if ! [[ $NA =~ ^[0-9]+$ ]] || [ "$NA" -gt "$N" ]; then
  echo "formats.sh: BENCH_ADAPTER_N must be a number of at most N" >&2
  exit 2
fi
[ "$NA" -ge 10 ] || NA=10

for tool in arj arc nomarch lsar unar; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "formats.sh: $tool is not installed; nothing to measure" >&2
    exit 77
  fi
done

bench_qwil "$repo/build-bench-formats" qwil gen_folder time_run -- read_loop
bench_helpers gen_folder time_run
bench_work qwil-bench-formats

results="$W/results.tsv"
: >"$results"

FORMATS="arj arc zoo"
# The adapter that serves each format.
adapter_of() {
  case $1 in
    arj) echo qwil-arj ;;
    arc) echo qwil-arc ;;
    zoo) echo qwil-unar ;;
  esac
}

# One configuration folder per way of running qwil, so that no setting comes
# from the user's or the example configuration.
mkdir -p "$W/cfg-zip"
printf '%s\n' "quiet=yes" "prog1=@archive" "ext1=zip" >"$W/cfg-zip/qwil.ini"
for f in $FORMATS; do
  mkdir -p "$W/cfg-$f-archive" "$W/cfg-$f-adapter"
  printf '%s\n' "quiet=yes" "prog1=@archive" "ext1=$f" >"$W/cfg-$f-archive/qwil.ini"
  printf '%s\n' "quiet=yes" "prog1=$repo/unpackers/$(adapter_of "$f")" "ext1=$f" >"$W/cfg-$f-adapter/qwil.ini"
done

# Packs every member folder of STAGE (NAME.EXT, as gen_folder stage writes
# them) with the format's packer into DIR/NAME.EXT, several packers at once.
# arj uses its methods 1 to 4 in turn (1 most, its default); arc chooses
# its own method by the content.
pack() {
  local fmt=$1 stage=$2 dir=$3
  mkdir -p "$dir"
  # shellcheck disable=SC2016
  (cd "$stage" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort |
    xargs -P "$(nproc)" -n 200 sh -c '
      fmt=$1 dir=$2 i=0
      shift 2
      for a; do
        i=$((i + 1))
        case $((i % 8)) in 5) m=2 ;; 6) m=3 ;; 7) m=4 ;; *) m=1 ;; esac
        (
          cd "$a" || exit 1
          case $fmt in
            arj) timeout 60 arj a -m$m -y "$a" * ;;
            arc) timeout 60 arc a "$a" * ;;
          esac </dev/null >/dev/null 2>&1 && mv "$a" "$dir/$a"
        ) || { echo "formats.sh: $fmt could not pack $a" >&2; exit 255; }
      done' sh "$fmt" "$dir")
  rm -rf "$stage"
}

# Inputs: for each format the folders of N and NA archives and their
# expected files, and N and NA zips with the same names and texts.
gen_start=$(date +%s.%N)
sizes=$N
[ "$NA" = "$N" ] || sizes="$NA $N"
for n in $sizes; do
  "$BIN/gen_folder" zips "$W/zip-$n" "$n" "$W/zip-$n.ion" "$W/zip-$n.txt"
  "$BIN/gen_folder" zoo "$W/zoo-$n" "$n" "$W/zoo-$n.ion" "$W/zoo-$n.txt"
  for f in arj arc; do
    "$BIN/gen_folder" stage "$W/stage-$f-$n" "$n" "$W/$f-$n.ion" "$W/$f-$n.txt" "$f"
    pack "$f" "$W/stage-$f-$n" "$W/$f-$n"
  done
done
gen_end=$(date +%s.%N)

# The packers' own test passes on a few archives of each folder (for zoo, the
# generator's work, with lsar, which checks every member's CRC).
for f in $FORMATS; do
  for a in $(head -3 "$W/$f-$NA.txt"); do
    case $f in
      arj) ok_cmd=(arj t -y) ;;
      arc) ok_cmd=(arc t) ;;
      zoo) ok_cmd=(lsar -t) ;;
    esac
    if ! "${ok_cmd[@]}" "$W/$f-$NA/$a" </dev/null >"$W/test-$f.out" 2>&1; then
      fail "$f: ${ok_cmd[*]} $a failed: $(tail -2 "$W/test-$f.out")"
    fi
  done
done

# Runs one measured step in a folder and records it:
#   measure LABEL SIZE DIR -- command...
measure() {
  local label=$1 size=$2 dir=$3
  shift 3
  local line
  line=$(cd "$dir" && "$BIN/time_run" --timeout "$TIMEOUT" --err "$W/$label-$size.err" "$@") || true
  local wall rss status
  wall=$(sed -n 's/.*wall=\([^ ]*\).*/\1/p' <<<"$line")
  rss=$(sed -n 's/.*maxrss_kb=\([^ ]*\).*/\1/p' <<<"$line")
  status=$(sed -n 's/.*status=\([^ ]*\).*/\1/p' <<<"$line")
  printf '%s\t%s\t%s\t%s\t%s\n' "$label" "$size" "$wall" "$rss" "$status" >>"$results"
  if [ "$status" != 0 ]; then
    fail "$label ($size): exit status $status (see $W/$label-$size.err)"
  fi
}

# The folder holds exactly its archives and the destination file, which must
# be byte for byte the expected one; the file is removed for the next run.
check_folder() {
  local label=$1 size=$2 dir=$3 expected=$4
  if ! cmp -s "$dir/descript.ion" "$expected"; then
    fail "$label ($size): descript.ion differs from $expected"
    if [ "${BENCH_KEEP:-0}" = 1 ]; then cp "$dir/descript.ion" "$W/$label-$size.got" 2>/dev/null || true; fi
  fi
  if [ "$(find "$dir" -mindepth 1 -maxdepth 1 | wc -l)" != "$((size + 1))" ]; then
    fail "$label ($size): files left in the folder or missing"
  fi
  rm -f "$dir/descript.ion"
}

# Describes the folder of SIZE archives of FMT with the configuration CFG.
run_qwil() {
  local label=$1 fmt=$2 size=$3 cfg=$4
  rm -f "$W/$fmt-$size/descript.ion"
  QWIL_PATH="$W/$cfg" measure "$label" "$size" "$W/$fmt-$size" -- "$QWIL_BIN" "*.$fmt"
  check_folder "$label" "$size" "$W/$fmt-$size" "$W/$fmt-$size.ion"
}

# Whether this qwil reads FMT in-process, from a first run over its folder of
# NA archives (not measured): it has no reader for the format when that run
# found no description at all; a reader that found some but not exactly the
# expected ones is measured, and every check of it fails.
declare -A reader
for f in zip $FORMATS; do
  reader[$f]=1
  rm -f "$W/$f-$NA/descript.ion"
  cfg=$W/cfg-$f-archive
  [ "$f" = zip ] && cfg=$W/cfg-zip
  (cd "$W/$f-$NA" && QWIL_PATH="$cfg" "$QWIL_BIN" "*.$f" >/dev/null 2>&1) || true
  if [ ! -s "$W/$f-$NA/descript.ion" ] ||
    ! LC_ALL=C grep -qv $' \xFF\r$' "$W/$f-$NA/descript.ion"; then
    reader[$f]=0
  fi
  rm -f "$W/$f-$NA/descript.ion"
done

# The reader alone (bench/read_loop, built with the reader) over the N
# archives of each format: the same texts in the same order as from the zips,
# so it must find as many and the same.
read_loop() {
  local f=$1
  measure "$f-readloop" "$N" "$W/$f-$N" --out "$W/$f-readloop.out" -- "$BIN/read_loop" "$W/$f-$N.txt" file_id.diz desc.sdi
  if [ "$f" != zip ] && ! cmp -s <(cut -d' ' -f2- "$W/$f-readloop.out") <(cut -d' ' -f2- "$W/zip-readloop.out"); then
    fail "$f-readloop ($N): $(cat "$W/$f-readloop.out"), from the zips: $(cat "$W/zip-readloop.out")"
  fi
}

for _ in $(seq 1 "$REPEAT"); do
  for n in $sizes; do
    [ "${reader[zip]}" = 1 ] && run_qwil zip-archive zip "$n" cfg-zip
    for f in $FORMATS; do
      [ "${reader[$f]}" = 1 ] && run_qwil "$f-archive" "$f" "$n" "cfg-$f-archive"
    done
  done
  if [ -x "$BIN/read_loop" ] && [ "${reader[zip]}" = 1 ]; then
    for f in zip $FORMATS; do
      [ "${reader[$f]}" = 1 ] && read_loop "$f"
    done
  fi
done
for _ in $(seq 1 "$ADAPTER_REPEAT"); do
  for f in $FORMATS; do
    run_qwil "$f-adapter" "$f" "$NA" "cfg-$f-adapter"
  done
done

echo "qwil benchmark of the formats read in-process, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(uname -sr)"
echo "qwil: $QWIL_BIN (source tree at $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "inputs: $N archives of each of arj, arc, zoo and zip (and $NA) in $W; generated in $(awk -v a="$gen_start" -v b="$gen_end" 'BEGIN { printf "%.2f", b - a }') s"
echo "runs: median of $REPEAT (adapters: $ADAPTER_REPEAT, over $NA archives, compared per archive)"
for f in zip $FORMATS; do
  echo "$f with @archive: $([ "${reader[$f]}" = 1 ] && echo measured || echo 'not available in this qwil')"
done
echo

awk -F'\t' -v N="$N" -v NA="$NA" -v formats="$FORMATS" '
  { key = $1 SUBSEP $2; c = ++n[key]; t[key, c] = $3; if ($4 > mem[key]) mem[key] = $4
    if ($5 != "0") bad[key] = 1 }
  function median(key,   k, i, j, v, c) {
    c = n[key]; if (c == 0) return -1
    for (i = 1; i <= c; i++) v[i] = t[key, i]
    for (i = 2; i <= c; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { k = v[j]; v[j] = v[j - 1]; v[j - 1] = k }
    return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
  }
  # One row: the time per archive against that of the zips with @archive.
  function row(label, name, size,   tt, ts, zip, growth, per) {
    tt = median(label SUBSEP size)
    if (tt < 0) return
    zip = median("zip-archive" SUBSEP N)
    ts = (size == N && NA != N) ? median(label SUBSEP NA) : -1
    growth = ts > 0 ? sprintf("%7.2f", tt / ts) : sprintf("%7s", "-")
    per = (zip > 0) ? sprintf("%8.2f", (tt / size) / (zip / N)) : "-"
    printf "%-34s %7d %9.3f %8s %9.1f %8.1f %s%s\n", name, size, tt, per, tt / size * 1e6,
      mem[label SUBSEP size] / 1024, growth, (bad[label SUBSEP size] ? "  FAILED" : "")
    T[label, size] = tt; MEM[label, size] = mem[label SUBSEP size] / 1024; have[label, size] = 1
  }
  function ratio(a, b) { return b > 0 ? a / b : 0 }
  # A target is judged only when the steps it needs were measured.
  function target(text, ok, needs,   i, k, c) {
    c = split(needs, k, " ")
    for (i = 1; i <= c; i++) if (!(k[i] in have)) { printf "  %-76s %s\n", text, "NOT MEASURED"; return }
    printf "  %-76s %s\n", text, ok ? "PASS" : "MISS"
  }
  END {
    nf = split(formats, F, " ")
    split("qwil-arj qwil-arc qwil-unar", A, " ")
    printf "%-34s %7s %9s %8s %9s %8s %7s\n", "step", "items", "time s", "x zips", "us/item", "peak MB", "growth"
    printf "%-34s %7s %9s %8s %9s %8s %7s\n", "", "", "", "/item", "", "", (NA != N ? NA "->" N : "")
    row("zip-archive", "zip, @archive", N)
    row("zip-archive", "zip, @archive", NA)
    row("zip-readloop", "zip, in-process read loop", N)
    for (i = 1; i <= nf; i++) {
      row(F[i] "-archive", F[i] ", @archive", N)
      row(F[i] "-archive", F[i] ", @archive", NA)
      row(F[i] "-readloop", F[i] ", in-process read loop", N)
      row(F[i] "-adapter", F[i] ", adapter " A[i], NA)
    }
    print ""
    print "targets:"
    for (i = 1; i <= nf; i++) {
      f = F[i]
      a = T[f "-archive", NA]; d = T[f "-adapter", NA]
      target(sprintf("@archive %s: at least 100 x faster than %s (%d archives): %.1f x", f, A[i], NA, ratio(d, a)),
        d >= 100 * a, (f "-archive" SUBSEP NA) " " (f "-adapter" SUBSEP NA))
      a = T[f "-archive", N]; z = T["zip-archive", N]
      target(sprintf("@archive %s: at most 2 x as many zips with @archive: %.2f x", f, ratio(a, z)),
        a <= 2 * z, (f "-archive" SUBSEP N) " " ("zip-archive" SUBSEP N))
      target(sprintf("@archive %s: peak memory under 64 MB: %.1f MB", f, MEM[f "-archive", N]),
        MEM[f "-archive", N] < 64, f "-archive" SUBSEP N)
    }
  }' "$results"

echo
if [ "$failures" -gt 0 ]; then
  echo "format checks: $failures FAILED"
  exit 1
fi
echo "format checks: every run ended with exit code 0 and wrote the expected descript.ion"
