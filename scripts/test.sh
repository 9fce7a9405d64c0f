#!/usr/bin/env bash
# Builds qwil and its tests and runs every test: the unit and whole-program
# tests, the benchmark's smoke run, the same suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a short fuzzing round (QWIL_CI_STAGES=OFF
# leaves the last two out). Installs the Debian packages the tests need when
# they are missing (as root, through apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether the Debian package PKG is installed (not merely known, or removed
# with its configuration kept).
installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) || return 1
  [[ $status == ii* ]]
}

need=()
pkgs=(unzip zip p7zip-full arj lhasa unar nomarch arc cabextract gcab tmux libarchive-dev zlib1g-dev pkg-config
  libgtest-dev strace groff python3 perl)
[ "${QWIL_CI_STAGES:-ON}" = OFF ] || pkgs+=(clang libclang-rt-14-dev)
for pkg in "${pkgs[@]}"; do
  installed "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    # Only what this Debian has, so that one missing package does not stop
    # the others. The policy is read whole before it is searched: a search
    # that stops at its first match would end the listing with SIGPIPE.
    have=()
    for pkg in "${need[@]}"; do
      policy=$(apt-cache policy "$pkg" 2>/dev/null) || policy=
      if grep -q 'Candidate: [^(]' <<<"$policy"; then
        have+=("$pkg")
      else
        echo "not in this Debian: $pkg" >&2
      fi
    done
    if [ ${#have[@]} -gt 0 ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${have[@]}" >/dev/null ||
        echo "apt-get could not install ${have[*]}" >&2
    fi
  else
    echo "not root: cannot install ${need[*]}" >&2
  fi
  missing=()
  for pkg in "${need[@]}"; do
    installed "$pkg" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    # In CI a skipped tool would leave the run green with its tests unrun.
    if [ "${CI:-}" = true ]; then
      echo "CI: the tests need ${missing[*]}, which could not be installed" >&2
      exit 1
    fi
    echo "missing: ${missing[*]}; the tests that need them are skipped" >&2
  fi
fi

build=${QWIL_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQWIL_CI_STAGES="${QWIL_CI_STAGES:-ON}" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
