#!/usr/bin/env bash
# Runs the benchmark on 1,000 archives and 10,000 names (and its trees), and
# its formats' steps on 200 archives of each, once: every step must run and
# every qwil run must write exactly the expected descript.ion. The figures are printed for the log; no time is asserted.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
set -eo pipefail
: "${QWIL_BIN:?QWIL_BIN must name the qwil to run}"
source_dir=${QWIL_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
bin_dir=$(dirname "$QWIL_BIN")/bench

need unzip
for tool in gen_folder spawn_floor time_run; do
  if [ ! -x "$bin_dir/$tool" ]; then
    echo "missing bench helper $bin_dir/$tool" >&2
    exit 1
  fi
done

out=$(mktemp)
at_exit "rm -f '$out'"
status=0
BENCH_REPEAT=1 BENCH_TIMEOUT=120 BENCH_BIN_DIR="$bin_dir" QWIL_BIN="$QWIL_BIN" BENCH_FORMATS_N=200 \
  bash "$source_dir/bench/run.sh" 1000 >"$out" 2>&1 || status=$?
cat "$out"
if [ "$status" != 0 ]; then
  echo "bench/run.sh ended with exit code $status" >&2
  exit 1
fi

# Every step printed its figure, and the run reported its checks as passed.
steps=("floor: unzip by posix_spawn" "qwil line mode, quiet" "second run (carry-over only)"
  "collect names + carry-over" "carry-over only")
grep -q '^display mode: not measured, no pseudo-terminal' "$out" || steps+=("qwil display mode, pty")
# The tree case: folders of 10 against one folder, with unzip and, when this
# qwil has it, the built-in reader; the benchmark finds out whether it has
# it by a run of its own, which must not come out otherwise.
steps+=("one folder, unzip" "tree of folders of 10, unzip")
if reader_built; then
  steps+=("archive reader (@archive): measured" "qwil @archive reader" "one folder, @archive"
    "tree of folders of 10, @archive")
fi
# The other formats (bench/formats.sh, 200 archives of each): through their
# adapters always, and through the built-in reader wherever the example
# configuration has "@archive" serve them.
# example_archive EXT: whether a slot of examples/qwil.ini with prog @archive
# serves EXT.
example_archive() {
  awk -F= -v e="$1" '
    tolower($1) ~ /^prog[1-9]$/ { prog[substr($1, 5)] = $2 }
    tolower($1) ~ /^ext[1-9]$/ { c = split(tolower($2), x, ","); for (i = 1; i <= c; i++) if (x[i] == e) slot[substr($1, 4)] = 1 }
    END { for (d in slot) if (prog[d] == "@archive") found = 1; exit !found }' "$source_dir/examples/qwil.ini"
}
if command -v arj >/dev/null && command -v arc >/dev/null && command -v nomarch >/dev/null &&
  command -v lsar >/dev/null && command -v unar >/dev/null; then
  steps+=("arj, adapter qwil-arj" "arc, adapter qwil-arc" "zoo, adapter qwil-unar"
    "format checks: every run ended with exit code 0 and wrote the expected descript.ion")
  for f in arj arc zoo; do
    if reader_built && example_archive "$f"; then steps+=("$f with @archive: measured" "$f, @archive"); fi
  done
else
  skip_part "the formats' steps: arj, arc, nomarch, lsar or unar missing"
fi
for step in "${steps[@]}"; do
  if ! grep -qF "$step" "$out"; then
    echo "no figure for: $step" >&2
    exit 1
  fi
done
grep -q '^checks: every run ended with exit code 0 and wrote the expected descript.ion$' "$out" ||
  fail "the run did not report its checks as passed"
finish
