#!/usr/bin/env bash
# Whole-program runs with "@archive" slots: the cases of the external slots
# (member in upper case, in a folder, missing, a symbolic link, encrypted, a
# damaged archive, the second description-file name, the RAR fixtures), the
# folder left exactly as it was but for descript.ion, the pause prompt after
# every attempt in display mode, and - in a build without the reader - the
# stop with exit code 2 that loses nothing.
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
qwil=${QWIL_BIN:?QWIL_BIN not set}
rar_dir=$(cd "$(dirname "$0")/../data/fixtures/rar" && pwd)
need zip

new_scratch qwarcrun
W=$SCRATCH
ff=$'\xff'

# Writes the qwil.ini of home HOME: an "@archive" slot for zip, tgz, 7z and
# rar (with option words it must ignore), then the extra lines given.
make_home() {
  local home=$1
  shift
  mkdir -p "$home"
  printf '%s\n' "prog1=@archive" "opt1=-x --no-such-option" "ext1=zip,tgz,7z,rar" \
    "blanks=yes" "$@" >"$home/qwil.ini"
}

# Runs qwil with home HOME in folder DIR on '*.*'; output in $W/out, status in rc.
run_qwil() {
  local home=$1 dir=$2
  shift 2
  (cd "$dir" && QWIL_PATH=$home setsid -w timeout 60 "$qwil" "$@" '*.*' </dev/null >"$W/out" 2>&1)
  rc=$?
}

# The folder's names and the checksum of every file, for before/after checks.
snapshot() {
  (cd "$1" && LC_ALL=C ls -A && find . -type f ! -name descript.ion -exec md5sum {} + | LC_ALL=C sort)
}

# Checks that DIR/descript.ion holds exactly the lines of EXPECTED, any order.
check_lines() {
  local what=$1 dir=$2 expected=$3
  if ! diff <(LC_ALL=C sort "$expected") <(tr -d '\r' <"$dir/descript.ion" 2>/dev/null | LC_ALL=C sort) \
    >"$W/diff"; then
    fail "$what: descript.ion differs (< expected, > written):"
    cat -v "$W/diff"
  fi
}

mkdir -p "$W/t/upper/sub" "$W/t/folder/docs/deeper" "$W/t/missing" "$W/t/link" "$W/t/sdi" \
  "$W/outside" "$W/d"
printf 'upper case member\r\n' >"$W/t/upper/FILE_ID.DIZ"
printf 'member in a subfolder\r\n' >"$W/t/upper/sub/file_id.diz"
printf 'member in a folder\r\n' >"$W/t/folder/docs/File_Id.Diz"
printf 'member deeper down\r\n' >"$W/t/folder/docs/deeper/file_id.diz"
printf 'not a description\r\n' >"$W/t/missing/readme.txt"
printf 'the second name\r\n' >"$W/t/sdi/DESC.SDI"
printf 'SECRET OUTSIDE THE ARCHIVE\r\n' >"$W/outside/secret.txt"
ln -s "$W/outside/secret.txt" "$W/t/link/file_id.diz"
d=$W/d
(cd "$W/t/upper" && zip -qr "$d/upper.zip" FILE_ID.DIZ sub)
(cd "$W/t/folder" && zip -qr "$d/folder.zip" docs)
(cd "$W/t/missing" && zip -q "$d/missing.zip" readme.txt)
(cd "$W/t/link" && zip -q --symlinks "$d/link.zip" file_id.diz)
(cd "$W/t/upper" && zip -q -P secret "$d/encrypted.zip" FILE_ID.DIZ)
(cd "$W/t/sdi" && zip -q "$d/sdi.zip" DESC.SDI)
cp "$d/upper.zip" "$d/my file.zip"
cp "$d/upper.zip" "$d/-dash.zip"
head -c 100 "$d/upper.zip" >"$d/damaged.zip"
printf 'plain text\n' >"$d/readme.txt"
# The user's own description file in the folder: the pass moves it aside and
# back, and the reader must neither read nor touch it.
printf 'THE USER OWN FILE\r\n' >"$d/FILE_ID.DIZ"
{
  echo "upper.zip upper case member"
  echo "folder.zip member in a folder"
  echo "missing.zip $ff"
  echo "link.zip $ff"
  echo "encrypted.zip $ff"
  echo "sdi.zip the second name"
  echo '"my file.zip" upper case member'
  echo "-dash.zip upper case member"
  echo "damaged.zip $ff"
  echo "readme.txt $ff"
  echo "FILE_ID.DIZ $ff"
} >"$W/expected"
if command -v tar >/dev/null 2>&1 && command -v gzip >/dev/null 2>&1; then
  (cd "$W/t/folder" && tar -czf "$d/folder.tgz" ./docs)
  echo "folder.tgz member in a folder" >>"$W/expected"
fi
if command -v 7z >/dev/null 2>&1; then
  (cd "$W/t/upper" && 7z a -bso0 -bsp0 "$d/upper.7z" FILE_ID.DIZ sub >/dev/null)
  (cd "$W/t/upper" && 7z a -bso0 -bsp0 -psecret "$d/encrypted.7z" FILE_ID.DIZ >/dev/null)
  printf '%s\n' "upper.7z upper case member" "encrypted.7z $ff" >>"$W/expected"
fi

make_home "$W/home"
before=$(snapshot "$d")
run_qwil "$W/home" "$d"

if ! reader_built; then
  # A build without the reader: the stop must leave the folder as it was.
  echo "the reader is not built; checking its refusal"
  [ "$rc" = 2 ] || fail "the run without the reader ended with $rc, not 2"
  [ "$(snapshot "$d")" = "$before" ] || fail "the refused run changed the folder"
  [ -e "$d/descript.ion" ] && fail "the refused run left a descript.ion"
  grep -qx '@archive is not available: this qwil was built without libarchive.' "$W/out" ||
    fail "the refusal is not on a line of its own: $(cat -v "$W/out")"
  # Quiet mode too: no silent run that gives every archive the no-description text.
  make_home "$W/home-quiet" "quiet=yes"
  run_qwil "$W/home-quiet" "$d"
  [ "$rc" = 2 ] || fail "quiet run without the reader ended with $rc, not 2"
  [ -e "$d/descript.ion" ] && fail "the quiet refused run left a descript.ion"
  [ "$FAILS" -eq 0 ] || finish
  skip "built without libarchive (the refusal checked)"
fi

[ "$rc" = 0 ] || { fail "qwil ended with $rc:"; cat "$W/out"; }
check_lines "zip cases" "$d" "$W/expected"
if [ "$(snapshot "$d" | grep -v '^descript.ion$')" != "$before" ]; then
  fail "the folder changed beyond descript.ion:"
  diff <(echo "$before") <(snapshot "$d")
fi
# The messages of a missing member are those of an external unpacker's run.
grep -q "Sorry, I can't find file_id.diz nor any other description file." "$W/out" ||
  fail "no report of the missing description: $(cat -v "$W/out")"
grep -q '"upper case member" (17 chars)' "$W/out" || fail "no converted-description line"

# RAR fixtures: they hold test.txt at the root and in testdir, and the link
# testlink; the RAR 5 one holds only helloworld.txt, a name too long for a
# description-file name.
r=$W/rar
mkdir -p "$r"
cp "$rar_dir/rar29-text-link.rar" "$r/text-link.rar"
cp "$rar_dir/rar5-stored.rar" "$r/stored.rar"
chmod u+w "$r"/*
make_home "$W/home-rar" "descriptionfiles=TEST.TXT"
run_qwil "$W/home-rar" "$r"
[ "$rc" = 0 ] || fail "RAR run ended with $rc: $(cat "$W/out")"
printf '%s\n' "text-link.rar test text document" "stored.rar $ff" >"$W/expected"
check_lines "RAR, test.txt" "$r" "$W/expected"
rm -f "$r/descript.ion"
make_home "$W/home-link" "descriptionfiles=testlink"
run_qwil "$W/home-link" "$r"
[ "$rc" = 0 ] || fail "RAR link run ended with $rc: $(cat "$W/out")"
printf '%s\n' "text-link.rar $ff" "stored.rar $ff" >"$W/expected"
check_lines "RAR, testlink" "$r" "$W/expected"
[ "$(cd "$r" && LC_ALL=C ls -A | tr '\n' ' ')" = "descript.ion stored.rar text-link.rar " ] ||
  fail "RAR folder holds: $(cd "$r" && ls -A)"

# Display mode with pause: one key per attempt, as for an unpacker, and one
# for the closing prompt. Display mode needs a terminal for its output (a
# pseudo-terminal here); standard input is a file shared with this shell, so
# what qwil did not read is left over: upper.zip takes one attempt,
# missing.zip two (file_id.diz, desc.sdi), readme.txt none.
p=$W/pause
mkdir -p "$p"
cp "$d/upper.zip" "$d/missing.zip" "$d/readme.txt" "$p/"
make_home "$W/home-pause" "display=yes" "pause=yes"
printf '0123456789' >"$W/keys"
exec 3<"$W/keys"
on_pty='import os, sys
m, s = os.openpty()
pid = os.fork()
if pid == 0:
    os.dup2(s, 1); os.dup2(s, 2); os.execv(sys.argv[1], sys.argv[1:])
os.close(s)
while True:
    try:
        if not os.read(m, 65536): break
    except OSError:
        break
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))'
(cd "$p" && QWIL_PATH=$W/home-pause TERM=xterm timeout 60 python3 -c "$on_pty" "$qwil" '*.*' <&3 >"$W/out" 2>&1)
rc=$?
left=$(cat <&3)
exec 3<&-
[ "$rc" = 0 ] || fail "display run ended with $rc"
[ "$left" = 456789 ] || fail "display run read keys up to '$left' left, wanted 4 keys read"
printf '%s\n' "upper.zip upper case member" "missing.zip $ff" "readme.txt $ff" >"$W/expected"
check_lines "display mode" "$p" "$W/expected"

finish
