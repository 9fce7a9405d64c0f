#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# (-DQWIL_SANITIZE=ON) in build-asan and runs the full test suite there.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QWIL_ASAN_BUILD_DIR:-build-asan}
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQWIL_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
# Leaks are reported as failures; the stack of a UB report is printed; a
# preloaded library of the fault tests may come before the runtime.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
