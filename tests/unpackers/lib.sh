# Shared by the unpacker tests (sourced): the formats and their packers, the
# member trees of the cases, and the check helpers.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"

src=${QWIL_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
adapters=$src/unpackers
rar_dir=$src/tests/data/fixtures/rar

new_scratch qwunp
scratch=$SCRATCH
# The adapters make their private folders here, so a leftover one shows.
export TMPDIR=$scratch/tmp
mkdir "$TMPDIR"

checks=0

# Records a passed check.
passed() {
  checks=$((checks + 1))
}

# Prints the summary line and ends the test: 1 on any failure, a skip when
# nothing could be checked.
finish() {
  echo "$checks passed, $FAILS failed"
  if [ "$FAILS" -gt 0 ]; then exit 1; fi
  if [ "$checks" -eq 0 ]; then skip "nothing could be checked"; fi
  exit 0
}

# The formats of the slots, with what each one's adapter and packer need.
all_formats="zip 7z arj lzh cab arc tgz rar"
declare -A ext_of=([zip]=zip [7z]=7z [arj]=arj [lzh]=lzh [cab]=cab [arc]=arc [tgz]=tgz [rar]=rar)
declare -A adapter_of=([zip]=qwil-unzip [7z]=qwil-7z [arj]=qwil-arj [lzh]=qwil-lha
  [cab]=qwil-cab [arc]=qwil-arc [tgz]=qwil-tar [rar]=qwil-unar)
declare -A tools_of=([zip]="unzip zip" [7z]="7z" [arj]="arj" [lzh]="lhasa perl"
  [cab]="cabextract gcab" [arc]="arc" [tgz]="tar gzip" [rar]="unar")
# The cases each packer can make: ARC keeps no folders; arj, cab and arc store
# what a link points to, never the link; lzh and cab have no encryption; the
# RAR cases come from the fixtures.
declare -A cases_of=(
  [zip]="upper folder missing link encrypted blank dash"
  [7z]="upper folder missing link encrypted blank dash"
  [arj]="upper folder missing encrypted blank dash"
  [lzh]="upper folder missing link blank dash"
  [cab]="upper folder missing blank dash"
  [arc]="upper missing encrypted blank dash"
  [tgz]="upper folder missing link blank dash"
  [rar]="upper missing link blank dash")

# What file_id.diz must read as when the case delivers it; empty: nothing.
declare -A expect_of=([upper]="upper case member" [folder]="member in a folder"
  [missing]="" [link]="" [encrypted]="" [blank]="upper case member" [dash]="upper case member")

# The formats whose tools are all here; prints "SKIP: <tool> missing" for the others.
available_formats() {
  local fmt tool missing
  for fmt in $all_formats; do
    missing=
    for tool in ${tools_of[$fmt]}; do
      command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
    done
    if [ -n "$missing" ]; then
      echo "SKIP:$missing missing (the $fmt slot is not tested)" >&2
    else
      printf '%s\n' "$fmt"
    fi
  done
}

# Makes the member trees of the cases under $scratch/trees.
make_trees() {
  local t=$scratch/trees
  mkdir -p "$t/upper/sub" "$t/folder/docs/deeper" "$t/missing/docs" "$t/link" \
    "$t/encrypted" "$scratch/outside"
  printf 'upper case member\r\n' >"$t/upper/FILE_ID.DIZ"
  printf 'member in a subfolder\r\n' >"$t/upper/sub/file_id.diz"
  printf 'member in a folder\r\n' >"$t/folder/docs/File_Id.Diz"
  printf 'member deeper down\r\n' >"$t/folder/docs/deeper/file_id.diz"
  printf 'encrypted member\r\n' >"$t/encrypted/FILE_ID.DIZ"
  printf 'SECRET OUTSIDE THE ARCHIVE\r\n' >"$scratch/outside/secret.txt"
  ln -s "$scratch/outside/secret.txt" "$t/link/file_id.diz"
  for d in upper folder missing link encrypted; do
    printf 'not a description\r\n' >"$t/$d/readme.txt"
  done
  printf 'not a description either\r\n' >"$t/missing/docs/readme.txt"
  # Whoever reads standard input for a password gets the right one: an adapter
  # that reads it would deliver the encrypted member.
  printf 'secret\nsecret\n' >"$scratch/password"
}

# Packs the tree TREE into the absolute path ARCHIVE in format FMT, encrypted
# with the password "secret" when ENCRYPT is "yes".
pack() {
  local fmt=$1 archive=$2 tree=$3 encrypt=${4:-no} f
  local -a files lzh depth
  (
    cd "$tree" || exit 1
    # ARC keeps no folders: only the files at the root go in.
    if [ "$fmt" = arc ]; then depth=(-maxdepth 1); else depth=(); fi
    mapfile -t files < <(find . "${depth[@]}" ! -type d | sed 's,^\./,,' | LC_ALL=C sort)
    case $fmt in
      zip) if [ "$encrypt" = yes ]; then zip -q -P secret "$archive" "${files[@]}"
           else zip -qry "$archive" "${files[@]}"; fi ;;
      7z) if [ "$encrypt" = yes ]; then 7z a -bso0 -bse0 -bsp0 -psecret "$archive" "${files[@]}"
          else 7z a -snl -bso0 -bse0 -bsp0 "$archive" "${files[@]}"; fi ;;
      arj) if [ "$encrypt" = yes ]; then arj a -y -gsecret "$archive" "${files[@]}"
           else arj a -y "$archive" "${files[@]}"; fi >/dev/null ;;
      lzh)
        for f in "${files[@]}"; do
          if [ -L "$f" ]; then lzh+=("$f@$(readlink "$f")"); else lzh+=("$f=$tree/$f"); fi
        done
        perl "$src/tests/unpackers/mklzh.pl" "$archive" "${lzh[@]}" ;;
      cab) gcab -c "$archive" "${files[@]}" ;;
      # arc cuts the archive's name to 8.3: it packs under a short name first.
      arc) rm -f "$scratch/pack.arc"
           if [ "$encrypt" = yes ]; then arc agsecret "$scratch/pack.arc" "${files[@]}"
           else arc a "$scratch/pack.arc" "${files[@]}"; fi >/dev/null &&
             mv "$scratch/pack.arc" "$archive" ;;
      tgz) tar -czf "$archive" "${files[@]}" ;;
    esac
  ) </dev/null
}

# Makes the archive of case CASE for format FMT in folder DIR and prints its
# name. RAR archives are copies of the fixtures.
make_case() {
  local fmt=$1 case=$2 dir=$3 ext=${ext_of[$1]} name tree encrypt=no
  case $case in
    blank) name="my $fmt.$ext" ;;
    dash) name="-$fmt.$ext" ;;
    *) name="$fmt-$case.$ext" ;;
  esac
  if [ "$fmt" = rar ]; then
    case $case in
      link) cp "$rar_dir/rar29-text-link.rar" "$dir/$name" ;;
      missing | blank) cp "$rar_dir/rar5-stored.rar" "$dir/$name" ;;
      *) cp "$rar_dir/rar29-text-link.rar" "$dir/$name" ;;
    esac
    chmod u+w "$dir/$name"
  else
    case $case in
      blank | dash) tree=$scratch/trees/upper ;;
      *) tree=$scratch/trees/$case ;;
    esac
    [ "$case" = encrypted ] && encrypt=yes
    pack "$fmt" "$dir/$name" "$tree" "$encrypt" || fail "$fmt $case: the packer failed"
  fi
  printf '%s\n' "$name"
}

# The description-file name a RAR case asks for, and what it must deliver:
# the fixtures hold test.txt (and testdir/test.txt), testlink (a link) and
# helloworld.txt.
declare -A rar_name_of=([upper]=TEST.TXT [missing]=file_id.diz [link]=testlink
  [blank]=HelloWorld.TXT [dash]=test.txt)
declare -A rar_expect_of=([upper]="test text document" [missing]="" [link]=""
  [blank]="hello libarchive test suite!" [dash]="test text document")

# Lists what a folder holds (names, one a line, byte order).
listing() {
  (cd "$1" && LC_ALL=C ls -A)
}

# plant DIR MARKS PROG...: puts in DIR, under each PROG's name, a program that
# must never run: when it does it leaves MARKS/ran-PROG and fails.
plant() {
  local dir=$1 marks=$2 prog
  shift 2
  for prog; do
    printf '#!/bin/sh\ntouch "%s/ran-%s"\nexit 1\n' "$marks" "$prog" >"$dir/$prog"
    chmod +x "$dir/$prog"
  done
}
