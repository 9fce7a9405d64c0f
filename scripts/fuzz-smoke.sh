#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for FUZZ_SECONDS
# (default 30) seconds from its seeds: the ones in fuzz/seeds, the
# description-file corpus of tests/data and the example configuration. Prints the
# executions and crashes of each; exits 1 when any harness crashed, its
# input saved in build-fuzz/crashes/. Installs clang and libclang-rt-14-dev
# with apt-get when they are missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${QWIL_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
data=$root/tests/data

need=()
command -v clang++ >/dev/null 2>&1 || need+=(clang)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  if [ "$(id -u)" != 0 ]; then
    echo "not root: cannot install ${need[*]}" >&2
    exit 1
  fi
  apt-get update -qq >/dev/null 2>&1 || true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

# Seeds: a fresh corpus directory per harness. Description files get the
# flag byte(s) the harness reads first, cycling through every combination.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"/{options,config,carry_over,convert,zip_reader,arj,arc,zoo} "$build/crashes" "$build/corpus"
cp fuzz/seeds/zip_reader/* "$seeds/zip_reader/"
cp fuzz/seeds/arc/* "$seeds/arc/"
cp fuzz/seeds/zoo/* "$seeds/zoo/"
cp fuzz/seeds/options/* "$seeds/options/"
cp fuzz/seeds/config/* "$seeds/config/"
cp fuzz/seeds/arj/* "$seeds/arj/"
cp examples/qwil.ini "$seeds/config/examples.ini" 2>/dev/null || true
i=0
for f in "$data"/corpus/diz/* "$data"/corpus/sdi/*; do
  [ -f "$f" ] || continue
  { printf "\\$(printf %03o $((i % 16)))\\$(printf %03o $((i % 7)))"; cat "$f"; } >"$seeds/convert/$(basename "$f").$i"
  i=$((i + 1))
done
i=0
for f in "$data"/corpus/ion/*; do
  [ -f "$f" ] || continue
  { printf "\\$(printf %03o $((i % 8)))"; cat "$f"; } >"$seeds/carry_over/$(basename "$f").$i"
  i=$((i + 1))
done
printf '\0a.zip Old entry\r\n"my file.zip" Quoted\r\nprog.a01 Volume\r\nno-blank\r\n' >"$seeds/carry_over/small"
printf '\1a.zip Old entry\r\nprog.arj Main volume\r\n\x1aafter the end\r\n' >"$seeds/carry_over/replace"
printf '\17\3Line one\r\n\tTabbed  text\r\n@X1FColour\r\n\r\n' >"$seeds/convert/small"

# Runs one harness for the set time; prints its line of the summary.
run_one() {
  local name=$1
  local corpus="$build/corpus/$name" log="$build/fuzz-$name.log"
  mkdir -p "$corpus"
  local status=0
  "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" "$corpus" "$seeds/$name" \
    >"$log" 2>&1 || status=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  local crashes
  crashes=$(find "$build/crashes" -name "$name-*" | wc -l)
  if [ "$status" != 0 ]; then
    echo "fuzz_$name: ${execs:-?} executions, crashed (exit $status), inputs: $(find "$build/crashes" -name "$name-*" | tr '\n' ' ')"
    grep -m 20 -E 'ERROR|finding|SUMMARY|#[0-9] ' "$log" | sed 's/^/    /'
    return 1
  fi
  echo "fuzz_$name: ${execs:-?} executions in ${seconds} s, $crashes crashes"
}

# Two harnesses at a time at most per two cores, each for the full time.
failed=0
pids=()
names=(options config carry_over convert arj arc zoo)
[ -x "$build/fuzz_zip_reader" ] && names+=(zip_reader)  # built with zlib and libarchive only
slots=$(( $(nproc) > 1 ? $(nproc) : 1 ))
out="$build/summary"
rm -f "$out".*
for name in "${names[@]}"; do
  run_one "$name" >"$out.$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$slots" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
for name in "${names[@]}"; do cat "$out.$name"; done
exit "$failed"
