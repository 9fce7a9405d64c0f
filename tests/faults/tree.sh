# A small tree for whole-run fault tests, its clean result, and the checks
# of what a run left in it. Sourced after lib.sh (build_tools done).
#
# The tree: a top directory with an old destination file (read-only and
# hidden), the user's own description files and new archives, and a
# subdirectory whose old destination file spans several output blocks.

tpl="$T/template"
mkdir -p "$tpl/sub"
(
  cd "$tpl" || exit 1
  printf 'old.zip Old entry kept\r\n"my file.zip" Quoted old entry\r\nnotes.txt Notes on the folder\r\n' >descript.ion
  printf "the user's own FILE_ID.DIZ\r\n" >FILE_ID.DIZ
  printf "the user's own desc.sdi\r\n" >desc.sdi
  make_zip a.zip FILE_ID.DIZ $'Archive A\r\nsecond line\r\n'
  make_zip b.zip DESC.SDI $'B from sdi\r\n'
  make_zip c.zip
  make_zip old.zip FILE_ID.DIZ $'never read\r\n'
  "$T/bin/dosattr" set descript.ion 0x2
  chmod 444 descript.ion
  # The subdirectory's old file spans several output blocks.
  for i in $(seq 1 400); do printf 'file%03d.zip Entry number %d of the old file\r\n' "$i" "$i"; done >sub/descript.ion
  printf "sub's own file_id.diz\r\n" >sub/file_id.diz
  make_zip sub/d.zip FILE_ID.DIZ $'D in sub\r\n'
) || exit 1

# The snapshot lines of dir's destination file, and of everything else.
dest_of() { grep "^\./$1descript\.ion " "$2"; }
rest_of() { grep -v '/descript\.ion \|^\./descript\.ion ' "$1"; }

snapshot "$tpl" >"$T/tpl.snap"
rest_of "$T/tpl.snap" >"$T/tpl.rest"
old_top=$(dest_of "" "$T/tpl.snap")
old_sub=$(dest_of "sub/" "$T/tpl.snap")

# The clean run gives the result every finished pass must reach.
cp -a "$tpl" "$T/w/clean"
run_qwil "$T/w/clean" -r '*.zip'
if [ "$RC" != 0 ]; then
  fail "the clean run ended with $RC: $(cat "$T/out" "$T/err")"
  finish
fi
expected=$(printf 'old.zip Old entry kept\r\n"my file.zip" Quoted old entry\r\nnotes.txt Notes on the folder\r\n')
expected+=$(printf '\nc.zip \xff\r\nb.zip B\xfffrom\xffsdi\r\na.zip Archive\xffA\xffsecond\xffline\r')
[ "$(cat "$T/w/clean/descript.ion")" = "$expected" ] ||
  fail "clean run wrote: $(od -c "$T/w/clean/descript.ion" | head -20)"
[ "$(tail -n 1 "$T/w/clean/sub/descript.ion")" = "$(printf 'd.zip D\xffin\xffsub\r')" ] ||
  fail "clean run wrote in sub: $(tail -n 2 "$T/w/clean/sub/descript.ion")"
snapshot "$T/w/clean" >"$T/clean.snap"
new_top_snap=$(dest_of "" "$T/clean.snap")
new_sub_snap=$(dest_of "sub/" "$T/clean.snap")
case "$new_top_snap" in
  *" 444 0x2 "*) ;;
  *) fail "the new destination file lost its attributes: $new_top_snap" ;;
esac

# True when dir's destination file keeps its old file's bytes at its start
# and then holds only lines that the clean run wrote too: a finished pass
# that could not look into every archive (those got no line).
old_kept_and_some_described() {
  local dir=$1 rel=$2 size
  size=$(stat -c %s "$tpl/${rel}descript.ion")
  cmp -s -n "$size" "$dir/${rel}descript.ion" "$tpl/${rel}descript.ion" &&
    [ -z "$(LC_ALL=C comm -23 <(tail -c +$((size + 1)) "$dir/${rel}descript.ion" | LC_ALL=C sort) \
      <(LC_ALL=C sort "$T/w/clean/${rel}descript.ion"))" ]
}

# One directory's destination after a run: "old", "new", "partial" (see
# above) or "bad".
dest_state() {
  local dir=$1 rel=$2 old=$3 new=$4 got
  got=$(dest_of "$rel" "$T/run.snap")
  if [ "$got" = "$old" ]; then
    echo old
  elif [ "$got" = "$new" ]; then
    echo new
  elif [ "$(echo "$got" | cut -d' ' -f2-4)" = "$(echo "$new" | cut -d' ' -f2-4)" ] &&
    old_kept_and_some_described "$dir" "$rel"; then
    echo partial
  else
    echo bad
  fi
}

# Checks what a run left in dir: every file but the destination files as in
# the template (so no temporary file, no journal, nothing an unpacker
# extracted), and each destination file old, new or partial (TOP and SUB get
# which), a subdirectory only after its parent.
check_tree() {
  local what=$1 dir=$2
  snapshot "$dir" >"$T/run.snap"
  if [ "$(rest_of "$T/run.snap")" != "$(cat "$T/tpl.rest")" ]; then
    fail "$what (exit $RC): the tree changed: $(diff <(rest_of "$T/run.snap") "$T/tpl.rest" | tr '\n' ' ')"
  fi
  TOP=$(dest_state "$dir" "" "$old_top" "$new_top_snap")
  SUB=$(dest_state "$dir" "sub/" "$old_sub" "$new_sub_snap")
  [ "$TOP" != bad ] || fail "$what (exit $RC): top destination neither old nor complete"
  [ "$SUB" != bad ] || fail "$what (exit $RC): sub destination neither old nor complete"
  [ "$SUB" = old ] || [ "$TOP" != old ] || fail "$what (exit $RC): sub was described before its parent"
}

# One ordinary run over dir after a stopped or faulty one must leave exactly
# what one uninterrupted run leaves: every old entry, every description, the
# user's files, and nothing else. With "any-order" (after a run that left
# some archives for later) the lines of a destination file may come in
# another order.
check_next_run() {
  local what=$1 dir=$2 order=${3:-}
  run_qwil "$dir" -r '*.zip'
  [ "$RC" = 0 ] || fail "$what, next run: exit $RC: $(tail -3 "$T/err")"
  snapshot "$dir" >"$T/next.snap"
  if [ "$order" = any-order ]; then
    local rel
    for rel in "" sub/; do
      [ "$(LC_ALL=C sort "$dir/${rel}descript.ion")" = "$(LC_ALL=C sort "$T/w/clean/${rel}descript.ion")" ] ||
        fail "$what, next run: ${rel}descript.ion has other lines than a clean run's"
    done
    sed -i 's/descript\.ion \(file [0-9]* [^ ]*\) .*/descript.ion \1/' "$T/next.snap"
    sed 's/descript\.ion \(file [0-9]* [^ ]*\) .*/descript.ion \1/' "$T/clean.snap" >"$T/clean.cmp"
  else
    cp "$T/clean.snap" "$T/clean.cmp"
  fi
  cmp -s "$T/next.snap" "$T/clean.cmp" ||
    fail "$what, next run: not what a clean run leaves: $(diff "$T/next.snap" "$T/clean.cmp" | tr '\n' ' ')"
}

# each_point CALL CHECK [ENV...]: runs qwil -r (and the options in
# EACH_OPTIONS) over a fresh copy of the tree
# with the Nth call of CALL injected, for N = 1, 2, ... until no Nth call
# comes, calling CHECK "what" after each; POINTS gets the number of points.
each_point() {
  local call=$1 check=$2
  shift 2
  local n=1
  while [ "$n" -le 300 ]; do
    rm -rf "$T/w/run" "$T/report"
    cp -a "$tpl" "$T/w/run"
    QWIL_ENV="LD_PRELOAD=$T/failshim.so ASAN_OPTIONS=verify_asan_link_order=0 FAIL_CALL=$call FAIL_AT=$n FAIL_REPORT=$T/report $*" \
      run_qwil "$T/w/run" -r ${EACH_OPTIONS:-} '*.zip'
    [ -e "$T/report" ] || break  # no Nth call: the run went through clean
    "$check" "$call #$n"
    n=$((n + 1))
  done
  [ "$RC" = 0 ] || fail "$call: the run past the last point ended with $RC"
  check_tree "$call clean" "$T/w/run"
  [ "$n" -gt 1 ] || fail "$call: no call of the family was ever seen (is the library loaded?)"
  POINTS=$((n - 1))
}
