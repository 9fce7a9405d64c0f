#!/usr/bin/env bash
# The same folder of zips described twice, once by a stub unpacker (unzip on a
# private PATH: the member extracted whatever its case, a root entry
# preferred, else the first in archive order) and once by "@archive": the
# destination files must be byte for byte the same, and so must everything
# printed. The members are the real description files of the corpus in tests/data,
# stored in upper, lower and mixed case, at the root or in folders, with
# edge cases of their own (Ctrl-Z, NUL, over 4094 bytes, CR only, empty).
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
qwil=${QWIL_BIN:?QWIL_BIN not set}
corpus=$(cd "$(dirname "$0")/../data/corpus" && pwd)
need zip unzip zipinfo awk
# A build without the reader refuses "@archive" (tests/archive/runs.test.sh
# checks how): then there is nothing to compare.
need_reader
[ -d "$corpus/diz" ] || { echo "FAIL: no corpus in tests/data"; exit 1; }

new_scratch qwarcdiff
W=$SCRATCH

mkdir -p "$W/bin" "$W/home" "$W/zips" "$W/stage"
# Nothing but the extraction: the options before the archive are ignored.
stub_unpacker "$W/bin/stubunzip" <<<extract

# Packs the file SRC as member MEMBER (a path) into zip ZIP; further pairs of
# SRC MEMBER go into the same zip in this order.
pack() {
  local zip=$1
  shift
  rm -rf "$W/stage" && mkdir -p "$W/stage"
  local -a members=()
  while [ $# -ge 2 ]; do
    mkdir -p "$W/stage/$(dirname "$2")"
    cp "$1" "$W/stage/$2"
    members+=("$2")
    shift 2
  done
  (cd "$W/stage" && zip -q -X "$W/zips/$zip" "${members[@]}")
}

# Every corpus file, its name in one of the case forms, placed at the root,
# in a folder, or in a folder and (later in the archive) at the root.
i=0
for f in "$corpus"/diz/* "$corpus"/sdi/*; do
  i=$((i + 1))
  case $f in *.sdi) name=desc.sdi ;; *) name=file_id.diz ;; esac
  case $((i % 3)) in
    0) member=$name ;;
    1) member=$(printf '%s' "$name" | tr a-z A-Z) ;;
    2) member=$(printf '%s' "$name" | sed 's/^./\U&/; s/_./\U&/; s/\../\U&/') ;;
  esac
  case $((i % 4)) in
    0 | 1) pack "c$i.zip" "$f" "$member" ;;
    2) pack "c$i.zip" "$f" "docs/$member" ;;
    3) pack "c$i.zip" "$corpus/diz/001.diz" "docs/$member" "$f" "$member" ;;
  esac
done

# Edge cases of the bytes themselves.
e=$W/edge
mkdir -p "$e"
printf 'before the end\r\n\x1aafter the end\r\n' >"$e/ctrlz"
printf 'before a NUL\x00after it\r\n' >"$e/nul"
printf 'only\rcarriage\rreturns\r' >"$e/cr"
: >"$e/empty"
awk 'BEGIN { for (i = 0; i < 700; i++) printf "line %d of a long one\r\n", i }' >"$e/long"
awk 'BEGIN { for (i = 0; i < 5000; i++) printf "x" }' >"$e/nocr"
printf '@X0FColour\tcoded\r\n----------\r\n  *  *  *\r\nHigh \xb0\xb1\xb2 bytes\r\n' >"$e/codes"
for x in ctrlz nul cr empty long nocr codes; do pack "e-$x.zip" "$e/$x" FILE_ID.DIZ; done
pack "e-none.zip" "$e/codes" readme.txt
pack "e-twofolders.zip" "$e/ctrlz" b/file_id.diz "$e/codes" a/FILE_ID.DIZ
pack "e-both.zip" "$e/codes" desc.sdi "$e/long" x/file_id.diz
# An empty FILE_ID.DIZ ends the search as any other: DESC.SDI beside it is not taken.
pack "e-emptyfirst.zip" "$e/empty" FILE_ID.DIZ "$e/codes" DESC.SDI
count=$(find "$W/zips" -name '*.zip' | wc -l)

# Describes a copy of the folder with slot PROG under configuration EXTRA;
# keeps descript.ion and the printed output as $W/result-TAG.*.
describe() {
  local tag=$1 prog=$2 extra=$3 dir=$W/run-$1 rc
  rm -rf "$dir" && cp -r "$W/zips" "$dir"
  printf '%s\n' "prog1=$prog" "opt1=-x" "ext1=zip" $extra >"$W/home/qwil.ini"
  (cd "$dir" && PATH=$W/bin:/usr/bin:/bin QWIL_PATH=$W/home setsid -w timeout 120 "$qwil" '*.zip' \
    </dev/null >"$W/result-$tag.out" 2>&1)
  rc=$?
  [ "$rc" = 0 ] || fail "$tag run ended with $rc: $(head -5 "$W/result-$tag.out")"
  cp "$dir/descript.ion" "$W/result-$tag.ion" 2>/dev/null || fail "$tag run wrote no descript.ion"
  local left
  left=$(cd "$dir" && ls -A | grep -v -e '\.zip$' -e '^descript\.ion$')
  [ -z "$left" ] && [ "$(cd "$dir" && ls | grep -c '\.zip$')" = "$count" ] ||
    fail "$tag run left the folder with: $left"
}

configs=("" "excludenoninfo=yes filllines=yes truncate=yes maximumlines=3 mode=VerySmart")
for c in 0 1; do
  describe "stub$c" stubunzip "${configs[$c]}"
  describe "arch$c" @archive "${configs[$c]}"
  cmp "$W/result-stub$c.ion" "$W/result-arch$c.ion" ||
    fail "config '${configs[$c]}': the destination files differ"
  cmp "$W/result-stub$c.out" "$W/result-arch$c.out" ||
    { fail "config '${configs[$c]}': the printed output differs"; diff "$W/result-stub$c.out" "$W/result-arch$c.out" | head -20; }
done
# The comparison must have had something to compare: every archive described,
# and descriptions besides the no-description text.
lines=$(tr -d '\r' <"$W/result-arch0.ion" | wc -l)
[ "$lines" = "$count" ] || fail "$lines lines for $count archives"
texts=$(tr -d '\r' <"$W/result-arch0.ion" | grep -cv $' \xff$')
[ "$texts" -ge $((count - 3)) ] || fail "only $texts of $count archives got a description"

[ "$FAILS" -gt 0 ] || echo "$count archives, destination files and output identical"
finish
