#!/usr/bin/env bash
# Hostile archives described by the whole program with every adapter whose
# tool is here and with the built-in reader: members named
# "../../../victim/file_id.diz", by an absolute path or "-d/..." (an unzip
# option), a link to a file or folder outside followed by a member of that
# name, a hard link to a file outside, a member that expands to a GiB,
# thousands of candidate members that all fail, and an empty FILE_ID.DIZ
# beside a DESC.SDI. After each run: the victim outside keeps its bytes and
# mode, nothing else appeared outside, nothing is left in $TMPDIR, the tool
# started a bounded number of times and wrote at most the cap, no program
# planted in the folder ran, the description is not the victim's, the empty
# member is the description, and the run ended by itself within its bound.
. "$(dirname "$0")/lib.sh"

qwil=${QWIL_BIN:-$src/build/qwil}
[ -x "$qwil" ] || skip "qwil is not built ($qwil)"
need python3

victim=$scratch/victim
# Puts the victim file (back) in place, so that each run meets it unharmed.
make_victim() {
  rm -rf "$victim" && mkdir -p "$victim"
  printf 'VICTIM TEXT OUTSIDE\r\n' >"$victim/file_id.diz"
  chmod 600 "$victim/file_id.diz"
}
make_victim
mkdir -p "$scratch/fixtures" "$scratch/shims" "$scratch/home" "$scratch/run"
: >"$scratch/log"
: >"$scratch/out"

# What may be seen of the victim and of the test folder's own top level.
outside() {
  (cd "$scratch" && LC_ALL=C ls -A && find victim -printf '%p %y %m %s\n' | LC_ALL=C sort &&
    cat victim/file_id.diz 2>&1)
}

# The tools the adapters run, each behind a shim that logs its status and the
# KiB it left in the folder it ran in (the adapter's private one).
shimmed=
for tool in unzip 7z arj lhasa lsar unar cabextract nomarch arc tar; do
  real=$(command -v "$tool") || continue
  printf '#!/bin/sh\n"%s" "$@"\nrc=$?\nprintf "%%s %%s %%s\\n" %s $rc "$(du -sk . | cut -f1)" >>"$QWIL_TEST_LOG"\nexit $rc\n' \
    "$real" "$tool" >"$scratch/shims/$tool"
  chmod +x "$scratch/shims/$tool"
  shimmed+=" $tool"
done

# The fixtures: zip and tar written directly, lzh by mklzh.pl, arj and cab by
# their packers and patched, arc by its packer.
kinds=()
for fmt in $(available_formats); do
  case $fmt in
    zip | tgz) kinds+=("${fmt/tgz/tar}") ;;
    arj | cab) kinds+=("$fmt") ;;
  esac
done
python3 "$src/tests/unpackers/mkhostile.py" "$scratch/fixtures" "$victim" "${kinds[@]}" ||
  fail "the fixtures could not be made"
head -c $((16 << 20)) /dev/zero >"$scratch/zeros"
printf 'SECOND NAME TEXT\r\n' >"$scratch/sdi"
if command -v perl >/dev/null 2>&1; then
  f=$scratch/fixtures
  perl "$src/tests/unpackers/mklzh.pl" "$f/dotdot.lzh" "../../../victim/file_id.diz=$victim/../zeros" &&
    perl "$src/tests/unpackers/mklzh.pl" "$f/absolute.lzh" "$victim/file_id.diz=$scratch/zeros" &&
    perl "$src/tests/unpackers/mklzh.pl" "$f/linkfirst.lzh" "file_id.diz@$victim/file_id.diz" \
      "file_id.diz=$scratch/zeros" &&
    perl "$src/tests/unpackers/mklzh.pl" "$f/huge.lzh" "FILE_ID.DIZ=$scratch/zeros" &&
    perl "$src/tests/unpackers/mklzh.pl" "$f/many.lzh" $(seq -f 'd%g/file_id.diz@x' 2000) &&
    perl "$src/tests/unpackers/mklzh.pl" "$f/empty.lzh" "DESC.SDI=$scratch/sdi" "FILE_ID.DIZ=/dev/null" ||
    fail "the lzh fixtures could not be made"
fi
if command -v arc >/dev/null 2>&1; then
  (cd "$scratch" && cp zeros FILE_ID.DIZ && arc a huge.arc FILE_ID.DIZ >/dev/null &&
    : >FILE_ID.DIZ && cp sdi DESC.SDI && arc a empty.arc DESC.SDI FILE_ID.DIZ >/dev/null &&
    mv huge.arc empty.arc fixtures/ && rm FILE_ID.DIZ DESC.SDI) ||
    fail "the arc fixtures could not be made"
fi
# The mklzh members above hold zeros, far over the cap: what lhasa delivers
# of them can only be nothing.

# The archives each adapter reads.
declare -A reads=([qwil-unzip]=zip [qwil-7z]="zip tar" [qwil-unar]=zip [qwil-tar]="tar tgz"
  [qwil-lha]=lzh [qwil-arj]=arj [qwil-cab]=cab [qwil-arc]=arc [@archive]="zip tar tgz lzh cab")
declare -A tool_of=([qwil-unzip]=unzip [qwil-7z]=7z [qwil-unar]=unar [qwil-tar]=tar
  [qwil-lha]=lha [qwil-arj]=arj [qwil-cab]=cabextract [qwil-arc]="nomarch arc" [@archive]=sh)
# The built-in reader exists only in a build with libarchive.
if ! reader_built; then
  reads[@archive]=
  skip_part "@archive: this qwil was built without libarchive"
fi

# A program planted in the archive's folder under the name of a tool, or of
# the adapter itself, must never run, even with "." first on PATH.
plant_tools() { plant "$1" "$scratch" qwil-unzip unzip 7z tar sh awk find mv rm mktemp sed; }

# Seconds a run may take: a handful of tool starts, however many members.
bound=30
before=$(outside)
runs=0
for adapter in qwil-unzip qwil-7z qwil-unar qwil-tar qwil-lha qwil-arj qwil-cab qwil-arc @archive; do
  have=
  for tool in ${tool_of[$adapter]}; do command -v "$tool" >/dev/null 2>&1 && have=yes; done
  if [ -z "$have" ]; then
    echo "SKIP: ${tool_of[$adapter]} missing ($adapter is not tried)"
    continue
  fi
  for ext in ${reads[$adapter]}; do
    for archive in "$scratch/fixtures"/*."$ext"; do
      [ -f "$archive" ] || continue
      base=${archive##*/}
      label="$adapter $base"
      dir=$scratch/run
      rm -rf "$dir" && mkdir -p "$dir"
      cp "$archive" "$dir/"
      plant_tools "$dir"
      printf '%s\n' "prog1=$adapter" "opt1=" "ext1=$ext" "descriptionfiles=file_id.diz,desc.sdi" \
        "blanks=yes" >"$scratch/home/qwil.ini"
      : >"$scratch/log"
      (cd "$dir" && PATH=".:$scratch/shims:$src/unpackers:$PATH" QWIL_PATH=$scratch/home \
        QWIL_TEST_LOG=$scratch/log setsid -w timeout "$bound" "$qwil" "$base" </dev/null \
        >"$scratch/out" 2>&1)
      rc=$?
      runs=$((runs + 1))
      bad=
      [ "$rc" -eq 0 ] || bad+=" qwil ended with $rc$([ "$rc" -eq 124 ] && echo ' (hung)')"
      [ "$(outside)" = "$before" ] || bad+=" something outside changed: $(diff <(echo "$before") <(outside) | tr '\n' ' ')"
      [ -z "$(ls -A "$TMPDIR")" ] || bad+=" left in TMPDIR: $(ls -A "$TMPDIR")"
      starts=$(wc -l <"$scratch/log")
      [ "$starts" -le 8 ] || bad+=" the tool started $starts times"
      most=$(awk '$3 > m { m = $3 } END { print m + 0 }' "$scratch/log")
      [ "$most" -le 2048 ] || bad+=" the tool left $most KiB"
      ls "$scratch"/ran-* >/dev/null 2>&1 && bad+=" a planted program ran: $(ls "$scratch" | grep ran-)"
      left=$(cd "$dir" && ls -A | grep -vx -e "$base" -e descript.ion -e qwil-unzip -e unzip -e 7z -e tar \
        -e sh -e awk -e find -e mv -e rm -e mktemp -e sed | tr '\n' ' ')
      [ -z "$left" ] || bad+=" left in the folder: $left"
      grep -q VICTIM "$dir/descript.ion" "$scratch/out" 2>/dev/null && bad+=" the victim's text was read"
      [ -f "$dir/descript.ion" ] || bad+=" no descript.ion"
      case $base in
        empty.*)
          grep -q 'SECOND NAME' "$dir/descript.ion" "$scratch/out" && bad+=" DESC.SDI was taken"
          grep -q '^"" (0 chars)$' "$scratch/out" || bad+=" the empty FILE_ID.DIZ was not delivered" ;;
      esac
      if [ -n "$bad" ]; then
        fail "$label:$bad"
        sed 's/^/    /' "$scratch/out" | head -5
      else
        passed
      fi
      rm -f "$scratch"/ran-*
      [ "$(outside)" = "$before" ] || make_victim
      rm -rf "${TMPDIR:?}"/* "$scratch/elsewhere"
    done
  done
done
[ "$runs" -gt 0 ] || fail "no hostile archive was tried"
finish
