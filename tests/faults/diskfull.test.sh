#!/usr/bin/env bash
# A destination file that does not fit: under a file-size limit (SIGXFSZ is
# ignored by qwil itself) and, where a small tmpfs can be mounted, on a file
# system that really fills up. Either way the output writer's message, exit
# code 1, the old destination file back byte for byte, nothing else changed.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum
build_tools

# setup DIR: an old destination file of about 20 KB, a user's description
# file and one new archive.
setup() {
  mkdir -p "$1"
  (
    cd "$1" || exit 1
    for i in $(seq 1 500); do printf 'file%03d.zip Entry number %d of the old file\r\n' "$i" "$i"; done >descript.ion
    chmod 444 descript.ion
    printf "the user's own file_id.diz\r\n" >file_id.diz
    make_zip a.zip FILE_ID.DIZ $'New archive\r\n'
  ) || exit 1
}

# check WHAT DIR SNAPSHOT REASON: the run stopped as a full disk must.
check() {
  local what=$1 dir=$2 before=$3 reason=$4
  [ "$RC" = 1 ] || fail "$what: exit code $RC, not 1: $(cat "$T/out" "$T/err" | tail -3)"
  grep -q "^Couldn't write destination file (probably DESCRIPT.ION). Disk full ?: $reason" "$T/err" ||
    fail "$what: no disk-full message: $(cat "$T/err")"
  [ "$(snapshot "$dir")" = "$before" ] ||
    fail "$what: the directory changed: $(diff <(snapshot "$dir") <(echo "$before") | tr '\n' ' ')"
}

# Under a file-size limit of 8 KB the new file cannot reach the old one's size.
setup "$T/w/limit"
before=$(snapshot "$T/w/limit")
(ulimit -f 8 && run_qwil "$T/w/limit" '*.zip' && exit "$RC")
RC=$?
check "file-size limit" "$T/w/limit" "$before" "File too large"

# The same in display mode: the message in the message box, exit 1, the
# terminal given back.
if command -v python3 >/dev/null 2>&1; then
  setup "$T/w/display"
  before=$(snapshot "$T/w/display")
  result=$(cd "$T/w/display" && env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" \
    HOME="$T" LC_ALL=C TERM=xterm STUB_LOG="$STUB_LOG" python3 "$FAULTS_DIR/pty_run.py" "$T/screen" \
    --fsize 8192 -- "$QWIL_BIN" -d '*.zip')
  [ "$result" = "rc=1 modes=same" ] || fail "display mode: $result"
  grep -q "Couldn't write destination file (probably DESCRIPT.ION). Disk full ?" "$T/screen" ||
    fail "display mode: no disk-full message on the screen"
  grep -q $'\e\\[?1049l' "$T/screen" || fail "display mode: the alternate screen was not left"
  [ "$(snapshot "$T/w/display")" = "$before" ] || fail "display mode: the directory changed"
fi

# A tmpfs of 64 KB, most of it taken, so that the disk really fills up.
mnt="$T/w/mnt"
mkdir -p "$mnt"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k qwtest "$mnt" 2>/dev/null; then
  at_exit 'umount "$mnt" 2>/dev/null'
  setup "$mnt/dl"
  # Leave less free space than the new file needs, more than the unpacker's.
  free_kb=$(df -k --output=avail "$mnt" | tail -1)
  head -c $(((free_kb - 12) * 1024)) /dev/zero >"$mnt/filler" 2>/dev/null
  before=$(snapshot "$mnt/dl")
  run_qwil "$mnt/dl" '*.zip'
  check "full tmpfs" "$mnt/dl" "$before" "No space left on device"
  umount "$mnt"
else
  echo "note: no tmpfs could be mounted here; the real full disk is not tried"
fi
finish
