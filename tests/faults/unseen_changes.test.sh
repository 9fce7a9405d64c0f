#!/usr/bin/env bash
# What the rename of the new descript.ion would change beyond what the pass
# itself sees, each said or refused:
#  - a line another program adds to descript.ion during the pass: the old
#    file is left as it is (with the line), the new one kept aside, exit 1;
#  - extended attributes that cannot be given to the new file: each is
#    named, the old file stays as it was, exit 1;
#  - a descript.ion with another name (a hard link): the new one is put in
#    place and the other name, which keeps the old file, is said;
#  - a descript.ion of another user, rewritten by a user who cannot give
#    files away: the change of owner is said; root keeps the owner.
source "$(dirname "$0")/lib.sh"
need zip unzip md5sum strace python3 setpriv
build_tools
strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
# Files of other users are made by giving them away, which only root may.
[ "$(id -u)" = 0 ] || skip "giving a file to another user needs root"

# xattrs FILE: every extended attribute of FILE, name=value a line.
xattrs() {
  python3 -c 'import os, sys
for n in sorted(os.listxattr(sys.argv[1])): print(n, os.getxattr(sys.argv[1], n))' "$1"
}
old_dest=$(printf 'old.zip Old entry\r')
new_dest=$(printf 'old.zip Old entry\r\na.zip A\xfftext\r')
# make_folder DIR: an old descript.ion and one archive to describe.
make_folder() {
  rm -rf "$1"
  mkdir -p "$1"
  printf 'old.zip Old entry\r\n' >"$1/descript.ion"
  make_zip "$1/a.zip" FILE_ID.DIZ $'A text\r\n'
}

# --- A line added while the unpacker runs.
cat >"$T/bin/addunz" <<'EOF'
#!/bin/sh
printf 'x.zip Added by another program\r\n' >>descript.ion
exec stubunz "$@"
EOF
chmod 755 "$T/bin/addunz"
write_ini "prog2=addunz" "opt2=-x"
d="$T/w/added"
make_folder "$d"
run_qwil "$d" '*.zip'
[ "$RC" = 1 ] || fail "added line: exit $RC, not 1: $(cat "$T/err")"
grep -q "descript.ion was changed, replaced or removed during the pass" "$T/err" || fail "added line: not said: $(cat "$T/err")"
[ "$(cat "$d/descript.ion")" = "$(printf 'old.zip Old entry\r\nx.zip Added by another program\r')" ] ||
  fail "added line: descript.ion lost the line: $(od -c "$d/descript.ion" | head -4)"
write_ini

# --- Extended attributes the new file cannot get (every fsetxattr refused).
d="$T/w/xattr"
make_folder "$d"
"$T/bin/dosattr" set "$d/descript.ion" 0x23
python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.comment", b"the user note")' "$d/descript.ion" ||
  skip "no user extended attributes here"
before=$(xattrs "$d/descript.ion")
(cd "$d" && exec timeout -k 5 60 env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C \
  STUB_LOG="$STUB_LOG" strace -qq -o /dev/null -e trace=fsetxattr -e inject=fsetxattr:error=EPERM \
  "$QWIL_BIN" '*.zip' </dev/null >"$T/out" 2>"$T/err")
RC=$?
[ "$RC" = 1 ] || fail "xattr: exit $RC, not 1: $(cat "$T/err")"
for name in user.DOSATTRIB user.comment; do
  grep -q "^Unable to copy the extended attribute $name: Operation not permitted\$" "$T/err" ||
    fail "xattr: $name not named: $(cat "$T/err")"
done
[ "$(cat "$d/descript.ion")" = "$old_dest" ] && [ "$(xattrs "$d/descript.ion")" = "$before" ] ||
  fail "xattr: the old file was not left as it was"
[ "$(listing "$d" | tr '\n' ' ')" = "a.zip descript.ion " ] || fail "xattr: left $(listing "$d" | tr '\n' ' ')"

# --- A hard-linked descript.ion.
d="$T/w/linked"
make_folder "$d"
ln "$d/descript.ion" "$T/w/other-name.ion"
run_qwil "$d" '*.zip'
[ "$RC" = 0 ] || fail "hard link: exit $RC: $(cat "$T/err")"
[ "$(cat "$d/descript.ion")" = "$new_dest" ] || fail "hard link: not rewritten"
[ "$(cat "$T/w/other-name.ion")" = "$old_dest" ] || fail "hard link: the other name changed"
grep -q "^Note: descript.ion had 1 more name(s) (hard links); they keep the old file.\$" "$T/err" ||
  fail "hard link: not said: $(cat "$T/err")"

# --- A descript.ion of another user. Root gives the new one the old owner.
d="$T/w/owner"
make_folder "$d"
chown 65533:65533 "$d/descript.ion"
run_qwil "$d" '*.zip'
[ "$RC" = 0 ] && [ "$(stat -c %u:%g "$d/descript.ion")" = 65533:65533 ] && [ ! -s "$T/err" ] ||
  fail "owner, as root: exit $RC, owner $(stat -c %u:%g "$d/descript.ion"): $(cat "$T/err")"
# A user who may not give files away (uid 65534, owner of the folder) makes
# the new file theirs, and says so.
make_folder "$d"
chown 65534:65534 "$d" "$d/a.zip"
chown 65533:65533 "$d/descript.ion"
chmod 755 "$T" "$T/home" "$T/bin" "$T/w"
chmod 644 "$T/home/qwil.ini"
# The build tree may lie in a folder only its owner can enter: the other
# user runs a copy of the program.
cp "$QWIL_BIN" "$T/bin/qwil-other" && chmod 755 "$T/bin/qwil-other"
(cd "$d" && exec timeout -k 5 60 setpriv --reuid=65534 --regid=65534 --clear-groups \
  env -i PATH="$T/bin:/usr/bin:/bin" QWIL_PATH="$T/home" HOME="$T" LC_ALL=C STUB_LOG=/dev/null "$T/bin/qwil-other" '*.zip' \
  </dev/null >"$T/out" 2>"$T/err")
RC=$?
[ "$RC" = 0 ] || fail "owner, as another user: exit $RC: $(cat "$T/err")"
[ "$(cat "$d/descript.ion")" = "$new_dest" ] || fail "owner, as another user: not rewritten"
grep -q "^Note: descript.ion belonged to user 65533, group 65533; the new one belongs to user 65534, group 65534.\$" \
  "$T/err" || fail "owner, as another user: not said: $(cat "$T/err")"
finish
