#!/usr/bin/env bash
# The build tree holds the installed layout: bin/qwil with qwil.ini and
# qwhelp.txt in share/qwil beside it and the adapters that qwil.ini names in
# libexec/qwil, so the program just built describes a folder and shows its
# help with no variable set and an empty home. With no qwhelp.txt anywhere,
# --help gives a built-in summary and names the folders it looked in.
. "$(dirname "$0")/../faults/lib.sh"
need zip unzip
build=$(dirname "$QWIL_BIN")
staged=$build/bin/qwil
[ -x "$staged" ] || fail "no staged program at $staged"
for f in share/qwil/qwil.ini share/qwil/qwhelp.txt libexec/qwil/qwil-unzip libexec/qwil/qwil-common.sh; do
  [ -f "$build/$f" ] || fail "not staged: $build/$f"
done
[ "$FAILS" -eq 0 ] || finish

user=$T/user
mkdir -p "$user"
# run PROGRAM DIR ARGS...: PROGRAM in DIR with nothing set but an empty home
# and a PATH without the adapters.
run() {
  local program=$1 dir=$2
  shift 2
  (cd "$dir" && exec env -i PATH=/usr/bin:/bin HOME="$user" LC_ALL=C \
    timeout 60 "$program" "$@" </dev/null >"$T/out" 2>"$T/err")
  RC=$?
}

# The help is the staged qwhelp.txt, whole.
run "$staged" "$T" --help
[ "$RC" -eq 0 ] || fail "--help ended with $RC: $(cat "$T/out" "$T/err")"
grep -q 'Sorry' "$T/out" "$T/err" && fail "--help complained: $(cat "$T/out" "$T/err")"
help_text=$(tr -d '\r' <"$QWIL_SOURCE_DIR/examples/qwhelp.txt")
grep -qF -- "$help_text" <(tr -d '\r' <"$T/out") || fail "--help did not show qwhelp.txt: $(cat "$T/out")"

# A folder described with the staged qwil.ini: a zip by the slot it gives
# zips, an arj by the adapter it names by its full path.
dl=$T/download
mkdir -p "$dl"
make_zip "$dl/top.zip" FILE_ID.DIZ $'Top archive\r\n'
want='top.zip Top archive'
if command -v arj >/dev/null; then
  mkdir -p "$T/arj"
  printf 'Old DOS tool\r\n' >"$T/arj/FILE_ID.DIZ"
  (cd "$T/arj" && arj a -y "$dl/tool.arj" FILE_ID.DIZ >/dev/null) || fail "arj could not pack"
  want+=$'\ntool.arj Old DOS tool'
else
  skip_part "arj missing: the adapter slot is not tried"
fi
run "$staged" "$dl" '*.*'
[ "$RC" -eq 0 ] || fail "qwil '*.*' ended with $RC: $(cat "$T/out" "$T/err")"
grep -qF "$user/.config/qwil/QWIL.INI read successfully." "$T/out" ||
  fail "the staged qwil.ini was not read: $(cat "$T/out")"
[ "$(tr -d '\r' <"$dl/descript.ion" 2>/dev/null | LC_ALL=C sort)" = "$(LC_ALL=C sort <<<"$want")" ] ||
  fail "wanted: $want; got: $(cat -v "$dl/descript.ion" 2>/dev/null) $(cat "$T/err")"

# No qwhelp.txt anywhere: the same layout without it.
copy=$T/copy
mkdir -p "$copy/bin" "$copy/share/qwil"
cp "$staged" "$copy/bin/qwil"
cp "$build/share/qwil/qwil.ini" "$copy/share/qwil/"
run "$copy/bin/qwil" "$T" --help
[ "$RC" -eq 0 ] || fail "--help without a help file ended with $RC: $(cat "$T/out" "$T/err")"
grep -qF "Sorry, I can't find $user/.config/qwil/QWHELP.TXT." "$T/out" || fail "no can't-find message: $(cat "$T/out")"
grep -q '^qwil \[options\] file\.\.\.' "$T/out" || fail "no built-in summary: $(cat "$T/out")"
grep -q '^ -r  every folder below too' "$T/out" || fail "the summary lists no options: $(cat "$T/out")"
[ "$(sed -n '/^Looked in:$/,$p' "$T/out")" = "Looked in:
  $user/.config/qwil/
  $copy/bin/../share/qwil/" ] || fail "the folders looked in are not named: $(cat "$T/out")"
finish
