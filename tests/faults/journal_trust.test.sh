#!/usr/bin/env bash
# Which journal the next run acts on, and how far:
#  - a journal planted by another user in a shared sticky folder, naming the
#    victim's FILE_ID.DIZ and desc.sdi/ tree as an unpacker's leftovers: it
#    is refused, the folder is skipped (exit 4) and nothing is removed;
#  - the run's own journal after a kill, in a folder whose device number has
#    changed since (a file system remounted): the user's files are moved
#    back all the same, and nothing is removed; where an extracted file
#    stands in the way, the folder is skipped with its journal kept.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum
build_tools
# Another user's journal is made by giving one away, which only root may.
[ "$(id -u)" = 0 ] || skip "giving a file to another user needs root"

other_uid=65534
user_diz=$(printf "the user's own file_id.diz\r")

# --- A planted journal in a sticky folder everyone may write to.
d="$T/w/shared"
mkdir -p "$d/desc.sdi/deep"
chmod 1777 "$d"
printf '%s\n' "$user_diz" >"$d/FILE_ID.DIZ"
echo "the user's notes" >"$d/desc.sdi/deep/notes.txt"
make_zip "$d/a.zip" FILE_ID.DIZ $'A text\r\n'
folder="folder $(stat -c '%d %i' "$d")"
for version in 1 2; do
  printf 'qwil journal %s\n%s\nname file_id.diz\nname desc.sdi\nend\n' "$version" "$folder" >"$d/.qwil-journal"
  chown $other_uid "$d/.qwil-journal"
  chmod 600 "$d/.qwil-journal"
  run_skipping "planted journal $version" "$d" \
    "Skipping the folder \.: .qwil-journal is no journal of mine (it belongs to user $other_uid)" "$d" '*.zip'
done

# --- The run's own journal after a kill, the folder's device number changed.
# killed_folder DIR: DIR as a run killed while its unpacker works leaves it:
# the user's FILE_ID.DIZ moved aside, the journal, the unpacker's file.
killed_folder() {
  local dir=$1
  rm -rf "$dir" "$T/mark"
  mkdir -p "$dir"
  printf '%s\n' "$user_diz" >"$dir/file_id.diz"
  make_zip "$dir/a.zip" FILE_ID.DIZ $'A text\r\n'
  QWIL_ENV="STUB_MARK=$T/mark STUB_SLEEP=1" start_qwil "$dir" '*.zip'
  wait_file "$T/mark" || fail "the stub never extracted anything"
  kill -KILL "$QPID"
  wait "$QPID" 2>/dev/null
  sleep 1.2  # the stub ends
  [ -f "$dir/.qwil-journal" ] && [ "$(cat "$dir/file_id.diz")" = "$(printf 'A text\r')" ] ||
    fail "the killed run did not leave its journal and the extracted file: $(listing "$dir" | tr '\n' ' ')"
  # The device number the folder had is gone: as after a remount.
  sed -i 's/^folder [0-9]* /folder 4242 /' "$dir/.qwil-journal"
}
d="$T/w/remount"
killed_folder "$d"
rm -f "$d/file_id.diz"  # the unpacker's file, gone with a tidy-up of the user's
run_qwil "$d" '*.zip'
[ "$RC" = 0 ] || fail "remounted: exit $RC: $(cat "$T/err")"
[ "$(cat "$d/file_id.diz" 2>/dev/null)" = "$user_diz" ] || fail "remounted: the user's file_id.diz is not back"
[ "$(cat "$d/descript.ion" 2>/dev/null)" = "$(printf 'a.zip A\xfftext\r')" ] || fail "remounted: a.zip was not described"
[ "$(listing "$d" | tr '\n' ' ')" = "a.zip descript.ion file_id.diz " ] || fail "remounted: left $(listing "$d" | tr '\n' ' ')"
grep -q "stopped before it ended" "$T/err" || fail "remounted: the undo went unsaid"

# The unpacker's extracted file still stands under the name: nothing is
# removed on the word of a journal of another device, so the folder waits.
killed_folder "$d"
run_skipping "remounted, file in the way" "$d" \
  "Skipping the folder \.: the undo of an interrupted run cannot finish" "$d" '*.zip'
# Once the user removes it, the next run finishes.
rm -f "$d/file_id.diz"
run_qwil "$d" '*.zip'
[ "$RC" = 0 ] && [ "$(cat "$d/file_id.diz" 2>/dev/null)" = "$user_diz" ] ||
  fail "remounted, file removed: exit $RC, file_id.diz $(cat "$d/file_id.diz" 2>&1)"
finish
