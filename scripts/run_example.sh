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

# A build without libarchive cannot serve "@archive" slots: the adapter named
# above each such slot in the example configuration takes its place.
home="$repo/examples"
if ! grep -q '^LIBARCHIVE_FOUND:INTERNAL=1' "$build/CMakeCache.txt" ||
  grep -q '^QWIL_LIBARCHIVE:BOOL=OFF' "$build/CMakeCache.txt"; then
  home="$repo/$build/example-home"
  mkdir -p "$home"
  cp examples/qwhelp.txt "$home/"
  sed -e '/^; adapter: /{h;p;d}' -e '/^prog[1-9]=@archive/{G;s/^\(prog[1-9]=\)@archive\n; adapter: \(.*\)/\1\2/}' \
    examples/qwil.ini >"$home/qwil.ini"
fi

cd "$work"
QWIL_PATH="$home" PATH="$repo/unpackers:$PATH" "$repo/$build/qwil" -r '*.*'

# Description files are CP437 text (0xFF is the hard space that stands for
# "no description"); they are shown converted to the terminal's UTF-8.
show() { tr -d '\r' < "$1" | { iconv -f CP437 -t UTF-8 2>/dev/null || cat; }; }

echo
find . -iname 'descript.ion' | LC_ALL=C sort | while read -r f; do
  echo "==> $work/${f#./} <=="
  show "$f"
done
