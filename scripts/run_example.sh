#!/usr/bin/env bash
# Builds qwil, describes a fresh copy of the example folder (recursively) with
# the example configuration and prints every description file it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if ! command -v unzip >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq unzip >/dev/null
  else
    echo "unzip is missing: install it (apt-get install unzip)" >&2
    exit 1
  fi
fi

build=${QWIL_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target qwil

# Work on a copy so that the shipped folder stays as it is and every run
# starts from the same state.
work="$build/example-run"
rm -rf "$work"
mkdir -p "$work"
cp -a examples/folder/. "$work/"

cd "$work"
QWIL_PATH="$repo/examples" PATH="$repo/unpackers:$PATH" "$repo/$build/qwil" -r '*.*'

# Description files are CP437 text (0xFF is the hard space that stands for
# "no description"); they are shown converted to the terminal's UTF-8.
show() { tr -d '\r' < "$1" | { iconv -f CP437 -t UTF-8 2>/dev/null || cat; }; }

echo
find . -iname 'descript.ion' | LC_ALL=C sort | while read -r f; do
  echo "==> $work/${f#./} <=="
  show "$f"
done
