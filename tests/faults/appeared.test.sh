#!/usr/bin/env bash
# A destination file that appears while a pass runs in a folder that had
# none (an unpacker writes one): it is left as it is, the new file is kept
# under a temporary name, said so, exit 1.
source "$(dirname "$0")/lib.sh"
need zip unzip
build_tools

# Not the shared stub alone: this one plants a descript.ion of its own on
# purpose before it becomes the stub.
cat >"$T/bin/makerunz" <<'EOF'
#!/bin/sh
[ -e descript.ion ] || printf 'theirs\r\n' >descript.ion
exec stubunz "$@"
EOF
chmod 755 "$T/bin/makerunz"
write_ini "prog2=makerunz" "opt2=-x"

d="$T/w/appeared"
mkdir -p "$d"
(cd "$d" && make_zip b.zip FILE_ID.DIZ $'B text\r\n') || exit 1
run_qwil "$d" '*.zip'
[ "$RC" = 1 ] || fail "exit $RC, not 1: $(cat "$T/err")"
grep -q "descript.ion was changed, replaced or removed during the pass" "$T/err" || fail "not said: $(cat "$T/err")"
[ "$(cat "$d/descript.ion")" = "$(printf 'theirs\r')" ] || fail "the file that appeared was changed: $(od -c "$d/descript.ion")"
kept=$(sed -n 's/.*the new one is kept as \(qwtmp[0-9]*\.\$\$\$\)\.$/\1/p' "$T/err")
[ -n "$kept" ] && [ "$(cat "$d/$kept" 2>/dev/null)" = "$(printf 'b.zip B\xfftext\r')" ] ||
  fail "the new file is not kept whole: $(cat "$T/err"); $(listing "$d" | tr '\n' ' ')"
[ -z "$(listing "$d" | grep -v '^b\.zip$\|^descript\.ion$\|^qwtmp[0-9]*\.\$\$\$$')" ] ||
  fail "left $(listing "$d" | tr '\n' ' ')"
finish
