#!/usr/bin/env bash
# Calls every unpacker adapter the way qwil does (option words, then ARCHIVE
# and NAME, in the archive's folder, in a session of its own) on archives made
# here with the real packers and on the RAR fixtures, and checks what it leaves
# in the folder: NAME with the right text, or nothing at all.
. "$(dirname "$0")/lib.sh"

# Runs ADAPTER in folder DIR on the archive ARG (as qwil passes it) for NAME
# and checks the outcome against EXPECT (the text, or empty for nothing).
check_call() {
  local label=$1 adapter=$2 dir=$3 arg=$4 name=$5 expect=$6 rc before after got
  before=$(listing "$dir")
  (cd "$dir" && setsid -w timeout 30 "$adapters/$adapter" -o --ignored "$arg" "$name" \
    <"$scratch/password" >/dev/null 2>&1)
  rc=$?
  after=$(listing "$dir")
  if [ "$rc" -eq 124 ]; then
    fail "$label: the adapter hung"
    return
  fi
  if [ -n "$expect" ]; then
    if [ "$rc" -ne 0 ] || [ -L "$dir/$name" ] || [ ! -f "$dir/$name" ]; then
      fail "$label: $name not delivered (status $rc)"
      return
    fi
    got=$(tr -d '\r' <"$dir/$name")
    [ "$got" = "$expect" ] || fail "$label: $name reads \"$got\", not \"$expect\""
    rm -f "$dir/$name"
    after=$(listing "$dir")
  elif [ "$rc" -eq 0 ]; then
    fail "$label: status 0 though nothing may be delivered"
  fi
  [ "$after" = "$before" ] || fail "$label: the folder changed: [$before] -> [$after]"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$label: left behind in the temporary folder: $(ls -A "$TMPDIR")"
  rm -rf "${TMPDIR:?}"/*
  passed
}

make_trees
formats=$(available_formats)
[ -n "$formats" ] || skip "no unpacker tool is installed"
for fmt in $formats; do
  for case in ${cases_of[$fmt]}; do
    dir=$scratch/call/$fmt-$case
    mkdir -p "$dir"
    archive=$(make_case "$fmt" "$case" "$dir")
    # qwil passes a name that begins with "-" as "./" + name.
    arg=$archive
    [ "$case" = dash ] && arg=./$archive
    if [ "$fmt" = rar ]; then
      check_call "$fmt $case" "${adapter_of[$fmt]}" "$dir" "$arg" "${rar_name_of[$case]}" \
        "${rar_expect_of[$case]}"
    else
      check_call "$fmt $case" "${adapter_of[$fmt]}" "$dir" "$arg" file_id.diz "${expect_of[$case]}"
    fi
  done
done

# A damaged member at the root (unzip and lhasa leave a partial file of it) is
# never taken; the intact member in a folder is delivered instead.
mkdir -p "$scratch/trees/damaged/sub"
head -c 20000 /dev/urandom | od -An -x >"$scratch/trees/damaged/FILE_ID.DIZ"
printf 'member in a subfolder\r\n' >"$scratch/trees/damaged/sub/file_id.diz"
declare -A damage_at=([zip]=2000 [lzh]=2000)
for fmt in zip lzh; do
  grep -qx "$fmt" <<<"$formats" || continue
  dir=$scratch/call/$fmt-damaged
  mkdir -p "$dir"
  pack "$fmt" "$dir/damaged.$fmt" "$scratch/trees/damaged"
  # A byte inside the first member's data.
  printf '\377' | dd of="$dir/damaged.$fmt" bs=1 seek="${damage_at[$fmt]}" conv=notrunc status=none
  check_call "$fmt damaged" "${adapter_of[$fmt]}" "$dir" "damaged.$fmt" file_id.diz \
    "member in a subfolder"
done

# Bad calls: fewer than two words, a name with a folder part, an archive that
# is not a regular file (a FIFO would block the tool).
dir=$scratch/call/bad
mkdir -p "$dir"
mkfifo "$dir/fifo.zip"
for args in "only-one" "x.zip ../file_id.diz" "fifo.zip file_id.diz"; do
  # shellcheck disable=SC2086
  (cd "$dir" && setsid -w timeout 10 "$adapters/qwil-unzip" $args </dev/null >/dev/null 2>&1)
  rc=$?
  if [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ]; then
    fail "qwil-unzip $args: status $rc"
  else
    passed
  fi
done
[ "$(listing "$dir")" = fifo.zip ] || fail "bad calls left: $(listing "$dir")"

# A tool that is not installed is named on the error stream, status 127.
mkdir "$scratch/bin"
ln -s "$(command -v dirname)" "$(command -v readlink)" "$scratch/bin/"
msg=$(cd "$dir" && PATH=$scratch/bin /bin/sh "$adapters/qwil-7z" x.7z file_id.diz 2>&1 </dev/null)
rc=$?
if [ "$rc" -eq 127 ] && [[ $msg == *"7z is not installed (Debian package p7zip-full)"* ]]; then
  passed
else
  fail "missing tool: status $rc, message \"$msg\""
fi
# The same when only the lister of a pair is missing: unar without lsar.
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/unar" && chmod +x "$scratch/bin/unar"
msg=$(cd "$dir" && PATH=$scratch/bin /bin/sh "$adapters/qwil-unar" x.rar file_id.diz 2>&1 </dev/null)
rc=$?
if [ "$rc" -eq 127 ] && [[ $msg == *"lsar is not installed (Debian package unar)"* ]]; then
  passed
else
  fail "missing lister: status $rc, message \"$msg\""
fi
rm "$scratch/bin/unar"

# A program lying in the archive's folder is never run, even when PATH names
# that folder as "." or as an empty entry.
if grep -qx zip <<<"$formats"; then
  dir=$scratch/call/planted
  mkdir -p "$dir"
  make_case zip upper "$dir" >/dev/null
  plant "$dir" "$dir" mktemp awk sort find mv unzip
  for path in ".:$PATH" ":$PATH"; do
    (cd "$dir" && PATH=$path setsid -w timeout 30 "$adapters/qwil-unzip" zip-upper.zip file_id.diz \
      </dev/null >/dev/null 2>&1)
    if [ "$(tr -d '\r' 2>/dev/null <"$dir/file_id.diz")" = "upper case member" ] &&
      ! ls "$dir"/ran-* >/dev/null 2>&1; then
      passed
    else
      fail "PATH=${path%%:*}:...: a planted program ran or nothing was delivered: $(listing "$dir" | tr '\n' ' ')"
    fi
    rm -f "$dir/file_id.diz" "$dir"/ran-*
  done
fi

# An adapter that cannot look says so with its own status, 125, and
# delivers nothing: no private folder in TMPDIR, the lister or the tool
# killed by a signal (or crashing), the move into a full folder failing.
# Runs qwil-unzip in DIR on ARCHIVE with the environment words ENV...; the
# status in rc, the error stream in msg.
call_unzip() {
  local dir=$1 archive=$2
  shift 2
  msg=$(cd "$dir" && env "$@" setsid -w timeout 30 "$adapters/qwil-unzip" "$archive" file_id.diz 2>&1 </dev/null)
  rc=$?
}
if grep -qx zip <<<"$formats"; then
  dir=$scratch/call/cannot
  mkdir -p "$dir/bin"
  archive=$(make_case zip upper "$dir")
  real_unzip=$(command -v unzip)
  # A stand-in for unzip that crashes when its words begin with WORD.
  crashing_unzip() {
    printf '#!/bin/sh
case "$1" in %s) kill -s SEGV $$ ;; esac
exec "%s" "$@"
' "$1" "$real_unzip" \
      >"$dir/bin/unzip"
    chmod +x "$dir/bin/unzip"
  }
  for what in "no TMPDIR" "the lister crashes" "the tool crashes"; do
    env=(TMPDIR="$TMPDIR")
    case $what in
      "no TMPDIR") env=(TMPDIR="$scratch/no-such-folder") ;;
      "the lister crashes") crashing_unzip -Z1 && env+=(PATH="$dir/bin:$PATH") ;;
      "the tool crashes") crashing_unzip -o && env+=(PATH="$dir/bin:$PATH") ;;
    esac
    call_unzip "$dir" "$archive" "${env[@]}"
    if [ "$rc" -eq 125 ] && [[ $msg == *"could not look into the archive"* ]] &&
      [ "$(listing "$dir")" = "$(printf 'bin\n%s' "$archive")" ] && [ -z "$(ls -A "$TMPDIR")" ]; then
      passed
    else
      fail "$what: status $rc, message \"$msg\", folder: $(listing "$dir" | tr '\n' ' ')"
    fi
    rm -rf "${TMPDIR:?}"/* "$dir/bin/unzip"
  done
  # The folder full while the member is moved in from TMPDIR (another file
  # system): a small tmpfs, where one can be mounted.
  full=$scratch/full
  mkdir -p "$full"
  # A member of 200 KB packs into about 110 KB: the archive fits, the member does not.
  mkdir -p "$scratch/trees/big"
  head -c 300000 /dev/urandom | od -An -x | head -c 200000 >"$scratch/trees/big/FILE_ID.DIZ"
  pack zip "$scratch/big.zip" "$scratch/trees/big" no || fail "disk full: the packer failed"
  if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=160k tmpfs "$full" 2>/dev/null; then
    at_exit "umount '$full' 2>/dev/null"
    cp "$scratch/big.zip" "$full/" || fail "disk full: the archive does not fit"
    call_unzip "$full" big.zip TMPDIR="$TMPDIR"
    if [ "$rc" -eq 125 ] && [ "$(listing "$full")" = big.zip ] && [ -z "$(ls -A "$TMPDIR")" ]; then
      passed
    else
      fail "disk full: status $rc, message \"$msg\", folder: $(listing "$full" | tr '\n' ' ')"
    fi
    umount "$full"
  else
    echo "note: no tmpfs could be mounted here; the full folder is not tried"
  fi
fi

# An adapter killed at any of its forks leaves no process that waits for
# the other end of its listing (it would hold what the adapter inherited,
# the folder's lock among them): every process of it ends at once.
if grep -qx zip <<<"$formats" && command -v strace >/dev/null; then
  dir=$scratch/call/forks
  mkdir -p "$dir"
  archive=$(make_case zip upper "$dir")
  for n in $(seq 1 10); do
    (cd "$dir" && exec setsid strace -f -qq -o /dev/null -e trace=clone,clone3,fork,vfork \
      -e inject=clone,clone3,fork,vfork:signal=SIGKILL:when=$n "$adapters/qwil-unzip" "$archive" file_id.diz \
      </dev/null >/dev/null 2>&1) &
    pid=$!
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      fail "killed at fork $n: a process of the adapter is left waiting: $(pgrep -a -s "$pid" | tr '\n' ' ')"
      kill -KILL -- "-$pid" 2>/dev/null
    else
      passed
    fi
    wait "$pid" 2>/dev/null
    rm -rf "${TMPDIR:?}"/* "$dir/file_id.diz"
  done
else
  skip_part "adapter killed at its forks: needs zip and strace"
fi

# A signal stops the adapter and the tool it runs, and removes its folder.
if grep -qx zip <<<"$formats"; then
  dir=$scratch/call/signal
  mkdir -p "$dir/bin"
  printf '#!/bin/sh\nexec sleep 30\n' >"$dir/bin/unzip"
  chmod +x "$dir/bin/unzip"
  printf 'PK' >"$dir/slow.zip"
  (cd "$dir" && PATH=$dir/bin:$PATH exec "$adapters/qwil-unzip" slow.zip file_id.diz </dev/null) &
  pid=$!
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ -n "$(ls -A "$TMPDIR")" ] && break
    sleep 0.1
  done
  kill -TERM "$pid"
  start=$SECONDS
  wait "$pid"
  rc=$?
  if [ "$rc" -ne 143 ] || [ $((SECONDS - start)) -gt 5 ] || [ -n "$(ls -A "$TMPDIR")" ]; then
    fail "SIGTERM: status $rc after $((SECONDS - start)) s, left: $(ls -A "$TMPDIR")"
  else
    passed
  fi
  pgrep -f "$dir/bin/unzip" >/dev/null && fail "SIGTERM: the tool still runs"
fi

finish
