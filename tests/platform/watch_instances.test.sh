#!/usr/bin/env bash
# How many directory-watch instances a recursive run makes: one for the
# whole run when unpackers run (watches on it are added and removed folder
# by folder), none when only the built-in reader serves the archives.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
qwil=${QWIL_BIN:?QWIL_BIN not set}
need strace
new_scratch qwwatch
W=$SCRATCH
mkdir -p "$W/unpacker" "$W/reader"
# "true" stands in for an unpacker: it starts, extracts nothing.
printf '%s\n' "quiet=yes" "prog1=true" "ext1=zip" >"$W/unpacker/qwil.ini"
printf '%s\n' "quiet=yes" "prog1=@archive" "ext1=zip" >"$W/reader/qwil.ini"
cfgs=(unpacker)
if reader_built; then cfgs+=(reader); else skip_part "reader: this qwil was built without libarchive"; fi
for cfg in "${cfgs[@]}"; do
  for d in a b c d; do
    mkdir -p "$W/tree-$cfg/$d"
    printf 'PK\005\006%018d' 0 | tr 0 '\000' >"$W/tree-$cfg/$d/x.zip"
  done
  (cd "$W/tree-$cfg" && QWIL_PATH=$W/$cfg strace -f -qq -e trace=inotify_init1,inotify_init,inotify_add_watch \
    -o "$W/$cfg.trace" "$qwil" -r '*.zip' </dev/null >"$W/$cfg.out" 2>&1)
  rc=$?
  [ "$rc" = 0 ] || fail "$cfg: exit code $rc: $(cat "$W/$cfg.out")"
done
count() { grep -c "$1(" "$2"; }
[ "$(count inotify_init1 "$W/unpacker.trace")" = 1 ] ||
  fail "unpacker: $(count inotify_init1 "$W/unpacker.trace") watch instances"
[ "$(count inotify_add_watch "$W/unpacker.trace")" = 4 ] ||
  fail "unpacker: $(count inotify_add_watch "$W/unpacker.trace") watches, not one a folder"
if reader_built; then
  [ "$(grep -c inotify "$W/reader.trace")" = 0 ] ||
    fail "reader: $(grep -c inotify "$W/reader.trace") watch calls"
fi
finish
