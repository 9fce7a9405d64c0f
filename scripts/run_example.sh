#!/usr/bin/env bash
# Builds qwil, describes a fresh copy of the example folder (recursively) with
# the example configuration and prints every description file it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

# The example configuration reads zip, 7z, rar, lzh, cab and tar in the
# process (libarchive) and starts adapters (unzip and others) for the rest.
. scripts/packages.sh
install_missing unzip pkg-config libarchive-dev
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]}; going on without them" >&2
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

# The program as built, with nothing set: build/bin/qwil reads the example
# configuration staged beside it (build/share/qwil/qwil.ini, which names the
# adapters by their path; a build without libarchive gets the adapters in
# place of its "@archive" slots), unless ~/.config/qwil/ holds your own.
cd "$work"
env -u QWIL_PATH "$repo/$build/bin/qwil" -r '*.*'

# Description files are CP437 text (0xFF is the hard space that stands for
# "no description"); they are shown converted to the terminal's UTF-8.
show() { tr -d '\r' < "$1" | { iconv -f CP437 -t UTF-8 2>/dev/null || cat; }; }

echo
find . -iname 'descript.ion' | LC_ALL=C sort | while read -r f; do
  echo "==> $work/${f#./} <=="
  show "$f"
done
