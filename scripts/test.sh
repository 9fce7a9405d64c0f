#!/usr/bin/env bash
# Builds qwil and its tests and runs every test: the unit and whole-program
# tests, the benchmark's smoke run, the same suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a short fuzzing round (QWIL_CI_STAGES=OFF
# leaves the last two out). Installs the Debian packages the tests need when
# they are missing (as root, through apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
pkgs=(unzip zip p7zip-full arj lhasa jlha-utils unar nomarch arc cabextract gcab tmux libarchive-dev zlib1g-dev pkg-config
  libgtest-dev strace groff python3 perl)
[ "${QWIL_CI_STAGES:-ON}" = OFF ] || pkgs+=(clang libclang-rt-14-dev)
install_missing "${pkgs[@]}"
if [ ${#missing[@]} -gt 0 ]; then
  # In CI a skipped tool would leave the run green with its tests unrun.
  if [ "${CI:-}" = true ]; then
    echo "CI: the tests need ${missing[*]}, which could not be installed" >&2
    exit 1
  fi
  echo "missing: ${missing[*]}; the tests that need them are skipped" >&2
fi

build=${QWIL_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQWIL_CI_STAGES="${QWIL_CI_STAGES:-ON}" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
