#!/usr/bin/env bash
# The DOS formats read in the process, whole-program:
# - the same folder of ARJ (arj -m0 to -m4), ARC (arc a, as, aq) and ZOO
#   archives described by "@archive" and by the adapters (qwil-arj, qwil-arc,
#   qwil-unar): descript.ion and the printed output byte for byte the same,
#   the members the real description files of the corpus;
# - a multi-volume ARJ set in Smart and VerySmart modes, the same both ways;
# - a folder of a zip, an ARJ, an ARJ self-extractor and an ARJ named .zip
#   under the example configuration: each one described;
# - a member in a method the reader does not have (ARJ 7, PAK 10) and a
#   compressed tar whose description lies past what is decoded to reach it:
#   no line, named on the error stream, exit code 4.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
qwil=${QWIL_BIN:?QWIL_BIN not set}
src=${QWIL_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
corpus=$src/tests/data/corpus
fixtures=$src/tests/data/fixtures/formats
need arj arc unar lsar python3 zip
need_reader

new_scratch qwdos
W=$SCRATCH
ff=$'\xff'
export TMPDIR=$W/tmp
mkdir -p "$TMPDIR" "$W/stage" "$W/all" "$W/home"

# Runs qwil with the qwil.ini HOME/qwil.ini in folder DIR with the further
# words; output in $W/out, status in rc. The adapters are on PATH.
run_qwil() {
  local home=$1 dir=$2
  shift 2
  (cd "$dir" && QWIL_PATH=$home/ PATH=$src/unpackers:$PATH setsid -w timeout 120 "$qwil" "$@" \
    </dev/null >"$W/out" 2>&1)
  rc=$?
}

# Writes HOME/qwil.ini: slot 1 arj (and volumes), slot 6 arc, slot 9 zoo,
# each served by PROG or its adapter, and the extra lines given.
make_home() {
  local home=$1 reader=$2
  shift 2
  mkdir -p "$home"
  local p1=qwil-arj p6=qwil-arc p9=qwil-unar
  [ "$reader" = yes ] && p1=@archive p6=@archive p9=@archive
  printf '%s\n' "prog1=$p1" "ext1=arj,a00" "prog6=$p6" "ext6=arc,ark" "prog9=$p9" "ext9=zoo" \
    "blanks=yes" "$@" >"$home/qwil.ini"
}

# Every tenth corpus file as FILE_ID.DIZ, packed by arj with each method
# and by arc in each of its ways, under 8.3 names (arc cuts longer ones).
i=0
for f in "$corpus"/diz/*; do
  i=$((i + 1))
  [ $((i % 10)) = 1 ] || continue
  rm -rf "$W/stage" && mkdir -p "$W/stage"
  cp "$f" "$W/stage/FILE_ID.DIZ"
  for m in 0 1 2 3 4; do
    (cd "$W/stage" && arj a -m$m -y "$W/all/c${i}m$m.arj" FILE_ID.DIZ >/dev/null) || fail "arj -m$m failed"
  done
  for way in a as aq; do
    (cd "$W/stage" && arc $way "c$i$way.arc" FILE_ID.DIZ >/dev/null && mv "c$i$way.arc" "$W/all/") ||
      fail "arc $way failed"
  done
done
# The first of two members in folders (the adapters take the shallowest
# first, the reader the first in archive order: both at one depth here).
mkdir -p "$W/stage/docs" "$W/stage/more"
printf 'in a folder\r\n' >"$W/stage/docs/file_id.diz"
printf 'the second folder\r\n' >"$W/stage/more/FILE_ID.DIZ"
(cd "$W/stage" && arj a -y "$W/all/folders.arj" docs/file_id.diz more/FILE_ID.DIZ >/dev/null) ||
  fail "arj failed on folders"
# The ZOO fixtures but the one with a deleted entry, which unar extracts
# (the reader takes the live one: tests/formats).
for z in zoo-m0-stored zoo-m1-lzw zoo-m2-lh5; do cp "$fixtures/$z.zoo" "$W/all/"; done
count=$(ls "$W/all" | wc -l)

for config in "" "excludenoninfo=yes filllines=yes truncate=yes maximumlines=3"; do
  for reader in no yes; do
    make_home "$W/home" $reader $config
    rm -rf "$W/run-$reader" && cp -r "$W/all" "$W/run-$reader"
    run_qwil "$W/home" "$W/run-$reader" '*.*'
    [ "$rc" = 0 ] || fail "reader=$reader ended with $rc: $(head -5 "$W/out")"
    cp "$W/out" "$W/out-$reader"
    left=$(cd "$W/run-$reader" && ls -A | grep -v -e '\.arj$' -e '\.arc$' -e '\.zoo$' -e '^descript\.ion$')
    [ -z "$left" ] || fail "reader=$reader left in the folder: $left"
  done
  if ! cmp -s "$W/run-no/descript.ion" "$W/run-yes/descript.ion"; then
    fail "config '$config': the destination files differ (< adapters, > @archive)"
    diff <(tr -d '\r' <"$W/run-no/descript.ion") <(tr -d '\r' <"$W/run-yes/descript.ion") | cat -v | head -20
  fi
  cmp -s "$W/out-no" "$W/out-yes" ||
    { fail "config '$config': the printed output differs"; diff "$W/out-no" "$W/out-yes" | head -20; }
done
lines=$(tr -d '\r' <"$W/run-yes/descript.ion" | wc -l)
texts=$(tr -d '\r' <"$W/run-yes/descript.ion" | grep -cv " $ff\$")
[ "$lines" = "$count" ] && [ "$texts" = "$count" ] ||
  fail "$texts descriptions and $lines lines for $count archives"
grep -q '^folders.arj in a folder' "$W/run-yes/descript.ion" || fail "folders.arj: $(grep folders "$W/run-yes/descript.ion")"

# A set of two ARJ volumes, FILE_ID.DIZ whole in the first, a member split
# over both: as the arj adapter gives it, in both modes.
mkdir -p "$W/vol"
cp "$fixtures/arj-vol.arj" "$fixtures/arj-vol.a01" "$W/vol/"
for mode in Smart VerySmart; do
  for reader in no yes; do
    make_home "$W/home" $reader "mode=$mode"
    rm -rf "$W/v-$reader" && cp -r "$W/vol" "$W/v-$reader"
    run_qwil "$W/home" "$W/v-$reader" '*.*'
    [ "$rc" = 0 ] || fail "$mode, reader=$reader: ended with $rc: $(head -5 "$W/out")"
  done
  cmp -s "$W/v-no/descript.ion" "$W/v-yes/descript.ion" ||
    fail "$mode: the volumes' lines differ: $(cat -v "$W/v-no/descript.ion") / $(cat -v "$W/v-yes/descript.ion")"
  grep -q 'FIXTURE DEMO 1.0' "$W/v-yes/descript.ion" ||
    fail "$mode: the set got no description: $(cat -v "$W/v-yes/descript.ion")"
done

# The folder of the report: every archive in an "@archive" slot of the
# example configuration, each one described, whatever its name says.
mkdir -p "$W/repro" "$W/rhome" "$W/zstage"
cp "$src/examples/qwil.ini" "$W/rhome/"
printf 'A plain zip\r\n' >"$W/zstage/FILE_ID.DIZ"
(cd "$W/zstage" && zip -q "$W/repro/a.zip" FILE_ID.DIZ)
cp "$fixtures/arj-m1.arj" "$W/repro/b.arj"
cp "$fixtures/arj-sfx-like.exe" "$W/repro/setup.exe"
cp "$fixtures/arj-m4.arj" "$W/repro/c.zip"
cp "$fixtures/zip-sfx.exe" "$W/repro/zipsfx.exe"
cp "$fixtures/lzh-sfx-like.exe" "$W/repro/lzhsfx.exe"
run_qwil "$W/rhome" "$W/repro" -q '*.*'
[ "$rc" = 0 ] || fail "the example configuration's run ended with $rc: $(cat "$W/out")"
demo='  FIXTURE DEMO 1.0 - format reader test data'
for f in b.arj setup.exe c.zip zipsfx.exe lzhsfx.exe; do
  grep -q "^$f $demo" "$W/repro/descript.ion" || fail "$f not described: $(cat -v "$W/repro/descript.ion")"
done
grep -qx 'a.zip A plain zip' <(tr -d '\r' <"$W/repro/descript.ion") || fail "a.zip not described"

# Not looked into: a method the reader does not have, and a description
# past the decoding bound (a stream of zeros before it, made here).
mkdir -p "$W/out4"
python3 - "$fixtures" "$W/out4" <<'EOF'
import io, sys, tarfile, zlib
fixtures, out = sys.argv[1], sys.argv[2]
arj = bytearray(open(fixtures + "/arj-m1.arj", "rb").read())
assert arj[0x38:0x3A] == b"\x60\xea"   # the local header of FILE_ID.DIZ
arj[0x41] = 7                          # its method
arj[0x77:0x7B] = zlib.crc32(bytes(arj[0x3C:0x77])).to_bytes(4, "little")
open(out + "/m7.arj", "wb").write(arj)
arc = bytearray(open(fixtures + "/arc-m2-stored.arc", "rb").read())
arc[1] = 10                            # PAK's crushed
open(out + "/p10.arc", "wb").write(arc)
class Zeros:
    def __init__(self, n): self.left = n
    def read(self, n=-1):
        n = self.left if n < 0 else min(n, self.left)
        self.left -= n
        return bytes(n)
with tarfile.open(out + "/zeros.tgz", "w:gz", compresslevel=1) as t:
    zeros = tarfile.TarInfo("zeros.bin"); zeros.size = 65 << 20
    t.addfile(zeros, Zeros(zeros.size))
    diz = tarfile.TarInfo("FILE_ID.DIZ"); diz.size = 6
    t.addfile(diz, io.BytesIO(b"found\n"))
EOF
cp "$fixtures/arj-m0.arj" "$W/out4/fine.arj"
[ "$(stat -c %s "$W/out4/zeros.tgz")" -lt 1000000 ] || fail "the stream of zeros did not compress"
printf '%s\n' "prog1=@archive" "ext1=arj,arc,tgz" "blanks=yes" >"$W/out4/qwil.ini"
run_qwil "$W/out4" "$W/out4" -q '*.arj' '*.arc' '*.tgz'
[ "$rc" = 4 ] || fail "not looked into: exit code $rc, not 4: $(cat "$W/out")"
grep -qx "m7.arj could not be looked into: its FILE_ID.DIZ is packed in arj method 7, which the built-in reader does not have; it gets no new entry." "$W/out" ||
  fail "m7.arj not named: $(cat "$W/out")"
grep -qx "p10.arc could not be looked into: its FILE_ID.DIZ is packed in arc method 10, which the built-in reader does not have; it gets no new entry." "$W/out" ||
  fail "p10.arc not named: $(cat "$W/out")"
grep -qx "zeros.tgz could not be looked into: reaching its member takes more than 64 MiB of decoding or 100000 entries; it gets no new entry." "$W/out" ||
  fail "zeros.tgz not named: $(cat "$W/out")"
[ "$(tr -d '\r' <"$W/out4/descript.ion" | cut -d' ' -f1)" = fine.arj ] ||
  fail "lines for what was not looked into: $(cat -v "$W/out4/descript.ion")"

[ "$FAILS" -gt 0 ] || echo "$count archives the same both ways; volumes, the report's folder and exit code 4 as they should be"
finish
