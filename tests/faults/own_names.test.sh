#!/usr/bin/env bash
# The pass's own names taken by something else:
#  - an unpacker that unpacks everything, over an archive that holds the
#    names the pass uses (.qwil-new, qwtmp0.$$$, qwtmp1.$$$): the user's
#    FILE_ID.DIZ stays the user's, and descript.ion never becomes a member;
#  - in a recursive run, a folder where one of the pass's own names (or
#    descript.ion) is a directory, a FIFO, a symbolic link or another name
#    of a file: that folder is named and skipped whole, nothing
#    in it changes, the other folders are described and the run ends with
#    exit 4.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum
build_tools

user_diz=$(printf "the user's own FILE_ID.DIZ\r\n")

# --- An unpacker that unpacks every member into the folder.
stub_unpacker "$T/bin/allunz" <<'EOF'
unzip -o -qq "$archive" >/dev/null 2>&1
EOF
write_ini "prog2=allunz" "opt2=-x"
for names in ".qwil-new" 'qwtmp0.$$$' 'qwtmp0.$$$ qwtmp1.$$$ .qwil-new'; do
  d="$T/w/all"
  rm -rf "$d"
  mkdir -p "$d"
  (
    cd "$d" || exit 1
    printf 'old.zip Old entry\r\n' >descript.ion
    printf '%s' "$user_diz" >FILE_ID.DIZ
    printf "the user's own desc.sdi\r\n" >desc.sdi
    stage=$(mktemp -d "$T/stage.XXXXXX")
    printf 'Evil archive text\r\n' >"$stage/FILE_ID.DIZ"
    for n in $names; do printf 'planted.zip Planted line\r\n' >"$stage/$n"; done
    (cd "$stage" && zip -q -X "$d/evil.zip" FILE_ID.DIZ $names) || exit 1
    rm -rf "$stage"
  ) || exit 1
  run_qwil "$d" '*.zip'
  what="archive holding $names"
  echo "$what: exit $RC $(head -c 200 "$T/err")"
  [ "$(cat "$d/FILE_ID.DIZ")" = "$(printf "the user's own FILE_ID.DIZ\r")" ] ||
    fail "$what: the user's FILE_ID.DIZ became $(head -c 60 "$d/FILE_ID.DIZ" | od -c | head -2)"
  [ "$(cat "$d/desc.sdi")" = "$(printf "the user's own desc.sdi\r")" ] || fail "$what: the user's desc.sdi changed"
  ! grep -q Planted "$d/descript.ion" || fail "$what: descript.ion became a member of the archive"
  case $RC in
    0) [ "$(cat "$d/descript.ion")" = "$(printf 'old.zip Old entry\r\nevil.zip Evil\xffarchive\xfftext\r')" ] ||
      fail "$what: exit 0, but descript.ion holds $(od -c "$d/descript.ion" | head -4)" ;;
    1) [ "$(cat "$d/descript.ion")" = "$(printf 'old.zip Old entry\r')" ] || fail "$what: exit 1, descript.ion changed"
      grep -q "qwil-new" "$T/err" || fail "$what: exit 1 without saying why: $(cat "$T/err")" ;;
    *) fail "$what: exit $RC: $(cat "$T/err")" ;;
  esac
  [ ! -e "$d/.qwil-journal" ] || fail "$what: the journal was left"
done

# --- Odd folders in a recursive run. make_odd DIR KIND: DIR gets what KIND
# says, besides an old descript.ion and an archive to describe.
other_uid=65534
make_odd() {
  local dir=$1 kind=$2
  mkdir -p "$dir"
  (
    cd "$dir" || exit 1
    [ "${kind#dest-}" != "$kind" ] || printf 'old.zip Old entry\r\n' >descript.ion
    printf '%s' "$user_diz" >FILE_ID.DIZ
    make_zip a.zip FILE_ID.DIZ $'A text\r\n'
    case $kind in
      new-dir) mkdir .qwil-new && echo inside >.qwil-new/x ;;
      new-fifo) mkfifo .qwil-new ;;
      new-link) ln -s FILE_ID.DIZ .qwil-new ;;
      new-linked) ln FILE_ID.DIZ .qwil-new ;;
      journal-dir) mkdir .qwil-journal ;;
      journal-fifo) mkfifo .qwil-journal ;;
      journal-link) ln -s FILE_ID.DIZ .qwil-journal ;;
      dest-link) printf 'old.zip Old entry\r\n' >real.ion && ln -s real.ion descript.ion ;;
      dest-dir) mkdir descript.ion && echo inside >descript.ion/x ;;
      dest-fifo) mkfifo descript.ion ;;
    esac
  ) || exit 1
}
write_ini
for kind in new-dir new-fifo new-link new-linked journal-dir journal-fifo journal-link dest-link dest-dir dest-fifo; do
  top="$T/w/odd-$kind"
  rm -rf "$top"
  mkdir -p "$top"
  make_zip "$top/top.zip" FILE_ID.DIZ $'Top text\r\n'
  make_odd "$top/b-odd" "$kind"
  mkdir -p "$top/c-good"
  make_zip "$top/c-good/c.zip" FILE_ID.DIZ $'C text\r\n'
  what="odd folder, $kind"
  run_skipping "$what" "$top/b-odd" "b-odd" "$top" -r '*.zip'
  [ "$(cat "$top/descript.ion" 2>/dev/null)" = "$(printf 'top.zip Top\xfftext\r')" ] || fail "$what: the top folder was not described"
  [ "$(cat "$top/c-good/descript.ion" 2>/dev/null)" = "$(printf 'c.zip C\xfftext\r')" ] ||
    fail "$what: the folder after it was not described"
done

# --- A subfolder that cannot be entered (a user without the right to): named, exit 4.
if ! command -v setpriv >/dev/null 2>&1; then
  skip_part "no entry: setpriv is missing"
elif [ "$(id -u)" != 0 ]; then
  skip_part "no entry: running as another user needs root"
else
  top="$T/w/noentry"
  mkdir -p "$top/locked" "$top/open"
  make_zip "$top/locked/l.zip" FILE_ID.DIZ $'L text\r\n'
  make_zip "$top/open/o.zip" FILE_ID.DIZ $'O text\r\n'
  chown -R $other_uid "$top"
  chmod 700 "$top/locked"
  chown 0 "$top/locked"
  chmod 755 "$T" "$T/home" "$T/bin" "$T/w"
  chmod 644 "$T/home/qwil.ini"
  # The build tree may lie in a folder only its owner can enter: the other
  # user runs a copy of the program.
  cp "$QWIL_BIN" "$T/bin/qwil-other" && chmod 755 "$T/bin/qwil-other"
  # Run as the other user: the locked folder is not theirs to enter.
  (cd "$top" && exec timeout -k 5 60 setpriv --reuid=$other_uid --regid=$other_uid --clear-groups \
    env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C STUB_LOG=/dev/null "$T/bin/qwil-other" -r '*.zip' \
    </dev/null >"$T/out" 2>"$T/err")
  RC=$?
  [ "$RC" = 4 ] || fail "no entry: exit $RC, not 4: $(cat "$T/err")"
  grep -q "locked" "$T/err" || fail "no entry: the folder is not named: $(cat "$T/err")"
  [ "$(cat "$top/open/descript.ion" 2>/dev/null)" = "$(printf 'o.zip O\xfftext\r')" ] || fail "no entry: open/ was not described"
fi
finish
