#!/usr/bin/env bash
# Fault injection at every failing point of a directory pass: for each family
# of calls (rename, unlink, open, read, write, close, fork, the child's exec)
# the Nth call after start-up fails, for N = 1, 2, ... until a run makes no
# more calls of it. After every run the directory must hold every file it had
# (byte for byte, with its permissions and stored attributes), no temporary
# file, and either the old destination file exactly as it was or, when qwil
# ended with 0, the complete new one. A run that stops says why.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum
build_tools

tpl="$T/template"
mkdir "$tpl"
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
) || exit 1
snapshot "$tpl" >"$T/tpl.snap"
grep -v '^\./descript\.ion ' "$T/tpl.snap" >"$T/tpl.rest"
tpl_dest=$(grep '^\./descript\.ion ' "$T/tpl.snap")

# The clean run gives the result every successful run must reach.
cp -a "$tpl" "$T/w/clean"
run_qwil "$T/w/clean" '*.zip'
if [ "$RC" != 0 ]; then
  fail "the clean run ended with $RC: $(cat "$T/out" "$T/err")"
  finish
fi
expected=$(printf 'old.zip Old entry kept\r\n"my file.zip" Quoted old entry\r\nnotes.txt Notes on the folder\r\n')
expected+=$(printf '\nc.zip \xff\r\nb.zip B\xfffrom\xffsdi\r\na.zip Archive\xffA\xffsecond\xffline\r')
got=$(cat "$T/w/clean/descript.ion")
[ "$got" = "$expected" ] || fail "clean run wrote: $(od -c "$T/w/clean/descript.ion" | head -20)"
clean_dest=$(snapshot "$T/w/clean" | grep '^\./descript\.ion ')
case "$clean_dest" in
  *" 444 0x2 "*) ;;
  *) fail "the new destination file lost its attributes: $clean_dest" ;;
esac

# True when the destination in dir keeps every old line, in order, then
# holds exactly one line for each new archive: a run that lost only an
# archive's description (its line shows the no-description text).
old_kept_and_all_described() {
  local lines
  lines=$(tr -d '\r' <"$1/descript.ion" | cut -d' ' -f1)
  [ "$(head -c "$(stat -c %s "$tpl/descript.ion")" "$1/descript.ion")" = "$(cat "$tpl/descript.ion")" ] &&
    [ "$(echo "$lines" | tail -n +4 | LC_ALL=C sort | tr '\n' ' ')" = "a.zip b.zip c.zip " ]
}

# Checks the directory of one injected run against the template.
check_run() {
  local what=$1 dir=$2
  # The old file that could not be deleted at the very end is left under its
  # temporary name, said so, with every byte of it.
  local left
  left=$(sed -n 's/.*left as \(\.\/qwtmp[0-9]*\.\$\$\$\).*/\1/p' "$T/err")
  if [ -n "$left" ]; then
    cmp -s "$dir/$left" "$tpl/descript.ion" || fail "$what: $left is not the old destination file"
    rm -f "$dir/$left"
  fi
  snapshot "$dir" >"$T/run.snap"
  local rest dest
  rest=$(grep -v '^\./descript\.ion ' "$T/run.snap")
  dest=$(grep '^\./descript\.ion ' "$T/run.snap")
  if [ "$rest" != "$(cat "$T/tpl.rest")" ]; then
    fail "$what (exit $RC): the directory changed: $(diff <(echo "$rest") "$T/tpl.rest" | tr '\n' ' ')"
  fi
  case "$RC" in
    0)
      if [ "$dest" != "$clean_dest" ] && [ "$dest" != "$tpl_dest" ]; then
        if old_kept_and_all_described "$dir" && [ "${dest#* file }" != "${dest}" ] &&
          [ "$(echo "$dest" | cut -d' ' -f3,4)" = "444 0x2" ]; then
          DEGRADED=$((DEGRADED + 1))
          echo "  $what: a description was lost to the fault: $(tr -d '\r' <"$dir/descript.ion" | tail -n +4 | tr '\n' '|')"
        else
          fail "$what (exit 0): destination neither old nor complete: $(od -c "$dir/descript.ion" | head -8)"
        fi
      fi ;;
    1 | 2)
      [ "$dest" = "$tpl_dest" ] || fail "$what (exit $RC): the old destination file was not put back: $dest"
      [ -s "$T/out" ] || [ -s "$T/err" ] || fail "$what (exit $RC): stopped without a message" ;;
    *)
      fail "$what: exit code $RC: $(cat "$T/out" "$T/err" | tail -3)" ;;
  esac
}

total=0
DEGRADED=0
for call in rename unlink open read write close fork exec; do
  n=1
  while [ "$n" -le 300 ]; do
    rm -rf "$T/w/run" "$T/report"
    cp -a "$tpl" "$T/w/run"
    QWIL_ENV="LD_PRELOAD=$T/failshim.so ASAN_OPTIONS=verify_asan_link_order=0 FAIL_CALL=$call FAIL_AT=$n FAIL_REPORT=$T/report" \
      run_qwil "$T/w/run" '*.zip'
    [ -e "$T/report" ] || break  # no Nth call: the pass ran clean
    check_run "$call #$n" "$T/w/run"
    n=$((n + 1))
  done
  [ "$RC" = 0 ] || fail "$call: the run past the last injected point ended with $RC"
  check_run "$call clean" "$T/w/run"
  [ "$n" -gt 1 ] || fail "$call: no call of the family was ever seen (is the library loaded?)"
  echo "$call: $((n - 1)) injected points"
  total=$((total + n - 1))
done
echo "injected points in all: $total ($DEGRADED of them lost only an archive's description)"
finish
