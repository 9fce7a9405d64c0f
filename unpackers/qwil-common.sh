# Shared part of the qwil unpacker adapters. Sourced by each adapter, never run.
#
# An adapter is called as   ADAPTER [WORD...] ARCHIVE NAME
# in the directory that is to receive NAME. The words before the last two are
# ignored, so a slot may give any option text or none. The adapter lists the
# archive once, picks the few members whose base name is NAME (ASCII case
# ignored; the shallowest first, then in archive order) and asks its tool for
# each in turn, one member a start, into a private temporary directory and
# under a file size cap. A member counts when the tool ends without error and
# leaves a regular file of that name in the private directory, found by
# walking it: that file is moved to ./NAME, even when it is empty. No path
# from a listing is ever used as a path; nothing outside the private
# directory is changed, moved or read; the directory is removed on every way
# out. Exit status: 0 when ./NAME was delivered; 1 when not (the archive
# holds no such member, or only an encrypted, damaged, oversized or linked
# one, as far as the tool tells); 2 for a bad call; 125 when it could not
# look (its private directory, a pipe or a file of its own could not be
# made, the tool was killed by a signal or could not run, or the delivery
# into the directory failed); 127 when the tool is not installed. A signal
# that reaches the adapter ends it by that same signal, after its clean-up.

set -u
# Every way out goes through qwil_exit; one that does not (the shell itself
# failed: no descriptor, no memory) cannot tell what the archive holds.
qwil_code=
qwil_child=
qwil_work=
trap 'qwil_finish; [ -n "$qwil_code" ] || exit 125' EXIT
LC_ALL=C
export LC_ALL
# Options that users keep in the environment must not change what the tools do.
unset UNZIP UNZIPOPT ZIPINFO ZIPINFOOPT TAR_OPTIONS ARJ_SW LHAOPTS 2>/dev/null || :
exec </dev/null

# Tools are looked up in absolute PATH folders only: an empty or relative entry
# would reach into the archive's folder, where any downloaded file may lie.
qwil_path=
qwil_ifs=$IFS
IFS=:
set -f
for qwil_dir in $PATH; do
  case $qwil_dir in
    /*) qwil_path=${qwil_path:+$qwil_path:}$qwil_dir ;;
  esac
done
set +f
IFS=$qwil_ifs
PATH=$qwil_path

# Bytes a tool may write to one file: well above the 4094 that qwil reads of
# a description, far below what a small archive can expand to. A member that
# is longer stops the tool and gives nothing.
qwil_cap_blocks=2048
# Members asked for at most per archive, whatever it holds, so the tool starts
# at most that many times after the listing.
qwil_tries=3
# A member whose path (any case) more entries than this share is not asked for:
# the tool would write every one of them.
qwil_copies=4

qwil_me=${0##*/}
qwil_nl='
'

# Prints one line about this adapter on the error stream.
qwil_say() {
  printf '%s: %s\n' "$qwil_me" "$*" >&2
}

# Ends the adapter with status CODE.
qwil_exit() {
  qwil_code=$1
  exit "$1"
}

# Ends the adapter with the "could not look" status, saying WHY.
qwil_cannot() {
  qwil_say "could not look into the archive: $*"
  qwil_exit 125
}

# Ends the adapter by the signal SIG that reached it, after the clean-up.
qwil_die() {
  trap - EXIT
  qwil_finish
  trap - "$1"
  kill -s "$1" $$
  qwil_exit 125
}

# Stops a running tool and removes the private directory.
qwil_finish() {
  if [ -n "$qwil_child" ]; then
    kill $qwil_child 2>/dev/null
    wait $qwil_child 2>/dev/null
  fi
  if [ -n "$qwil_work" ]; then
    cd / || :
    qwil_remove "$qwil_work"
  fi
}

# Removes the folder DIR that a tool filled. Folders the tool left without
# permissions are opened first; find follows no symbolic link, so nothing
# outside is touched.
qwil_remove() {
  find "$1" -type d ! -perm -u+rwx -exec chmod u+rwx {} + 2>/dev/null
  rm -rf "$1"
}

# Takes ARCHIVE and NAME from the last two words, checks that each of TOOLS
# (words, from the Debian package PACKAGE) is there, and enters a fresh
# private directory.
# Sets: archive (absolute path), name, here (the caller's directory), out.
qwil_start() {
  qwil_tool=$1
  qwil_package=$2
  shift 2
  if [ $# -lt 2 ]; then
    qwil_say "usage: $qwil_me [WORD...] ARCHIVE NAME"
    qwil_exit 2
  fi
  while [ $# -gt 2 ]; do
    shift
  done
  archive=$1
  name=$2
  case $name in
    '' | . | .. | */* | *"$qwil_nl"*)
      qwil_say "not a plain file name: $name"
      qwil_exit 2
      ;;
  esac
  for qwil_one in $qwil_tool; do
    if ! command -v "$qwil_one" >/dev/null 2>&1; then
      qwil_say "$qwil_one is not installed (Debian package $qwil_package)"
      qwil_exit 127
    fi
  done
  # Only a regular file is read: a FIFO named like an archive would block.
  if [ ! -f "$archive" ]; then
    qwil_exit 1
  fi
  here=$(pwd -P) || qwil_cannot "its folder cannot be named"
  case $archive in
    /*) ;;
    *) archive=$here/$archive ;;
  esac
  trap 'qwil_die HUP' HUP
  trap 'qwil_die INT' INT
  trap 'qwil_die TERM' TERM
  qwil_work=$(mktemp -d "${TMPDIR:-/tmp}/qwil.XXXXXXXX") ||
    qwil_cannot "no private folder in ${TMPDIR:-/tmp}"
  # A relative TMPDIR names a folder from here: the adapter changes folders.
  case $qwil_work in
    /*) ;;
    *) qwil_work=$here/$qwil_work ;;
  esac
  out=$qwil_work/out
  mkdir "$out" && cd "$out" || qwil_cannot "no private folder in $qwil_work"
}

# Runs the tool that unpacks, silent and under the file size cap, in the
# private directory, and returns its status (1 when it hit the cap). It runs
# in the background, so a signal to the adapter stops it at once. A tool
# killed by any other signal, or one that cannot run, ends the adapter with
# the "could not look" status.
qwil_run() {
  sh -c 'if ! ulimit -f "$0" 2>/dev/null; then
      l=$(ulimit -f) && [ "$l" != unlimited ] && [ "$l" -le "$0" ] || exit 125
    fi
    exec "$@"' "$qwil_cap_blocks" "$@" >/dev/null 2>&1 &
  qwil_child=$!
  wait "$qwil_child"
  qwil_status=$?
  qwil_child=
  [ "$qwil_status" != 153 ] || return 1
  qwil_ran "$1" "$qwil_status"
  return "$qwil_status"
}

# Ends the adapter with the "could not look" status when STATUS, that of the
# tool TOOL, says that the tool could not run or was killed by a signal.
qwil_ran() {
  case $2 in
    125 | 126 | 127) qwil_cannot "$1 could not run (status $2)" ;;
    12[89] | 1[3-9][0-9] | 2[0-9][0-9]) qwil_cannot "$1 was killed by signal $(($2 - 128))" ;;
  esac
}

# For a tool that reads its archive name as a wild card: when the archive's
# path holds one of the characters CHARS, the tool gets a link to it in the
# private directory instead, under a plain name that keeps the extension.
qwil_plain_archive() {
  case $archive in
    *["$1"]*)
      qwil_ext=${archive##*/}
      case $qwil_ext in
        *.*) qwil_ext=.${qwil_ext##*.} ;;
        *) qwil_ext= ;;
      esac
      case $qwil_ext in
        *["$1"]*) qwil_ext= ;;
      esac
      ln -s "$archive" "$qwil_work/archive$qwil_ext" || qwil_cannot "no link to the archive"
      archive=../archive$qwil_ext
      ;;
  esac
}

# Reads member paths, one a line, and prints those whose base name equals NAME
# ASCII-case-insensitively: the shallowest first, ties in their given order.
qwil_candidates() {
  qwil_n=$name awk 'BEGIN { want = tolower(ENVIRON["qwil_n"]) }
    {
      path = $0; sub(/^\.\//, "", path)
      n = split(path, part, "/")
      if (n > 0 && tolower(part[n]) == want) printf "%d\t%d\t%s\n", n, NR, path
    }' | sort -t '	' -k1,1n -k2,2n | cut -f3-
}

# Reads the tool's listing and prints, as the words to give the tool, the
# qwil_tries best members whose base name is NAME in any case (shallowest
# first, then in archive order). The awk code in qwil_parse turns a line into
# the member's path in $0 (or skips it with next); it may set w to another
# word that names the member to the tool (its index, say). A path that holds
# a character of qwil_refuse, or begins with one of qwil_first, is left out;
# one of qwil_escape gets a backslash before it. A path that more than
# qwil_copies entries share (any case) is left out too. Memory stays small
# whatever the listing.
qwil_select() {
  qwil_n=$name qwil_k=$qwil_tries qwil_c=$qwil_copies qwil_r=${qwil_refuse:-} \
    qwil_f=${qwil_first:-} qwil_e=${qwil_escape:-} awk '
    BEGIN { want = tolower(ENVIRON["qwil_n"]); k = ENVIRON["qwil_k"] + 0; kept = 0 }
    {
      w = ""
      '"${qwil_parse:-}"'
      path = $0; p = path
      if (w == "") w = path
      while (sub(/^\.?\//, "", p)) {}
      depth = split(p, part, "/")
      if (depth == 0 || tolower(part[depth]) != want) next
      key = tolower(path)
      if (key in copies) { copies[key]++; next }
      # Sorted insert by depth; the input order breaks ties.
      for (at = kept + 1; at > 1 && deep[at - 1] > depth; at--) {}
      if (at > k) next
      for (i = kept; i >= at; i--) { deep[i + 1] = deep[i]; keyof[i + 1] = keyof[i]; word[i + 1] = word[i] }
      deep[at] = depth; keyof[at] = key; word[at] = w; copies[key] = 1
      if (kept < k) kept++; else delete copies[keyof[k + 1]]
    }
    END {
      refuse = ENVIRON["qwil_r"]; first = ENVIRON["qwil_f"]; esc = ENVIRON["qwil_e"]
      for (i = 1; i <= kept; i++) {
        w = word[i]
        if (copies[keyof[i]] > ENVIRON["qwil_c"] + 0) continue
        if (first != "" && index(first, substr(w, 1, 1)) > 0) continue
        bad = 0; e = ""
        for (j = 1; j <= length(w); j++) {
          c = substr(w, j, 1)
          if (refuse != "" && index(refuse, c) > 0) bad = 1
          e = e ((esc != "" && index(esc, c) > 0) ? "\\" : "") c
        }
        if (!bad) print e
      }
    }'
}

# Delivers what the last tool run left in the private directory: the
# shallowest regular file (one link, no symbolic link, found by walking the
# directory) whose base name is NAME in any case becomes ./NAME, and the
# adapter ends with status 0; otherwise returns 1. A delivery that fails
# (the folder full, say) ends it with the "could not look" status.
qwil_take_found() {
  find . -name "*$qwil_nl*" -prune -o -type f -links 1 -print 2>/dev/null |
    qwil_candidates >"$qwil_work/found" || qwil_cannot "what the tool wrote cannot be listed"
  [ -s "$qwil_work/found" ] || return 1
  IFS= read -r qwil_f <"$qwil_work/found" || qwil_cannot "what the tool wrote cannot be read"
  [ -f "$qwil_f" ] && [ ! -L "$qwil_f" ] || return 1
  chmod u+rw,go+r -- "$qwil_f" 2>/dev/null
  if ! mv -f -T -- "$qwil_f" "$here/$name" 2>/dev/null; then
    rm -f -- "$here/$name" 2>/dev/null
    qwil_cannot "$name cannot be moved into its folder"
  fi
  qwil_exit 0
}

# Lists the archive with the command LIST... (one command, read through
# qwil_parse), then asks for each selected member with the adapter's
# unpack_member, which returns true when the tool ended without error;
# delivers the first that the tool wrote, or ends with status 1. The listing
# goes through a FIFO, so no file holds it and a signal stops both ends; the
# adapter holds the FIFO open while it starts them, so neither end ever waits
# in its open for the other (an adapter killed between the two starts leaves
# no process blocked there). A lister killed by a signal, or one that cannot
# run, ends the adapter with the "could not look" status.
qwil_take_listed() {
  mkfifo "$qwil_work/listing" || qwil_cannot "no FIFO in $qwil_work"
  # Each end opens the FIFO while descriptor 9 still holds it, then drops
  # 9 for good (a redirection of a command would keep a copy to restore).
  exec 9<>"$qwil_work/listing"
  (
    command exec >"$qwil_work/listing" 2>/dev/null 9>&- || exit 125
    exec "$@"
  ) &
  qwil_lister=$!
  qwil_child=$qwil_lister
  (
    command exec <"$qwil_work/listing" >"$qwil_work/words" 9>&- || exit 125
    qwil_select
  ) &
  qwil_child="$qwil_child $!"
  exec 9>&-
  wait "$qwil_lister"
  qwil_listed=$?
  wait "${qwil_child#* }" || qwil_cannot "the listing of $1 could not be read"
  qwil_child=
  qwil_ran "$1" "$qwil_listed"
  while IFS= read -r qwil_m; do
    if unpack_member "$qwil_m"; then
      qwil_take_found
    fi
    cd "$qwil_work" && qwil_remove "$out" && mkdir "$out" && cd "$out" ||
      qwil_cannot "no private folder in $qwil_work"
  done <"$qwil_work/words" || qwil_cannot "the members to ask for cannot be read"
  qwil_exit 1
}
