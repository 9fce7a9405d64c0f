# Shared part of the qwil unpacker adapters. Sourced by each adapter, never run.
#
# An adapter is called as   ADAPTER [WORD...] ARCHIVE NAME
# in the directory that is to receive NAME. The words before the last two are
# ignored, so a slot may give any option text or none. The adapter unpacks the
# candidate members into a private temporary directory, moves the shallowest
# member whose base name is NAME (ASCII case ignored) to ./NAME when it is a
# regular, non-empty file that the tool unpacked without error, and removes
# everything else. Exit status: 0 when ./NAME was delivered, 1 when not,
# 2 for a bad call, 127 when the tool is not installed.

set -u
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

qwil_me=${0##*/}
qwil_child=
qwil_work=

# Prints one line about this adapter on the error stream.
qwil_say() {
  printf '%s: %s\n' "$qwil_me" "$*" >&2
}

# Ends the adapter: stops a running tool and removes the private directory.
qwil_finish() {
  if [ -n "$qwil_child" ]; then
    kill "$qwil_child" 2>/dev/null
    wait "$qwil_child" 2>/dev/null
  fi
  if [ -n "$qwil_work" ]; then
    rm -rf "$qwil_work"
  fi
}

# Takes ARCHIVE and NAME from the last two words, checks that TOOL (from the
# Debian package PACKAGE) is there, and enters a fresh private directory.
# Sets: archive (absolute path), name, here (the caller's directory), out.
qwil_start() {
  qwil_tool=$1
  qwil_package=$2
  shift 2
  if [ $# -lt 2 ]; then
    qwil_say "usage: $qwil_me [WORD...] ARCHIVE NAME"
    exit 2
  fi
  while [ $# -gt 2 ]; do
    shift
  done
  archive=$1
  name=$2
  case $name in
    '' | . | .. | */* | *'
'*)
      qwil_say "not a plain file name: $name"
      exit 2
      ;;
  esac
  if ! command -v "$qwil_tool" >/dev/null 2>&1; then
    qwil_say "$qwil_tool is not installed (Debian package $qwil_package)"
    exit 127
  fi
  # Only a regular file is read: a FIFO named like an archive would block.
  if [ ! -f "$archive" ]; then
    exit 1
  fi
  here=$(pwd -P) || exit 1
  case $archive in
    /*) ;;
    *) archive=$here/$archive ;;
  esac
  trap qwil_finish EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  qwil_work=$(mktemp -d "${TMPDIR:-/tmp}/qwil.XXXXXXXX") || exit 1
  out=$qwil_work/out
  mkdir "$out" && cd "$out" || exit 1
}

# Runs a tool in the private directory with its output in the file FILE and its
# messages dropped, and returns its status. The tool runs in the background so
# that a signal to the adapter stops it at once.
qwil_run_to() {
  qwil_to=$1
  shift
  "$@" >"$qwil_to" 2>/dev/null &
  qwil_child=$!
  wait "$qwil_child"
  qwil_status=$?
  qwil_child=
  return "$qwil_status"
}

# Runs a tool in the private directory, silent, and returns its status.
qwil_run() {
  qwil_run_to /dev/null "$@"
}

# Runs a tool that lists the archive into the file $qwil_work/list.
qwil_list() {
  qwil_run_to "$qwil_work/list" "$@"
}

# Prints NAME in lower case (ASCII letters only).
qwil_lower() {
  printf '%s\n' "$1" | tr 'A-Z' 'a-z'
}

# Prints a wild-card pattern that matches NAME: every character a matcher may
# treat specially becomes "?", so the pattern can only match more, never less.
# With "case", each letter becomes a class of its two cases.
qwil_pattern() {
  qwil_n=$1 qwil_c=${2:-} awk 'BEGIN {
    s = ENVIRON["qwil_n"]; out = ""
    for (i = 1; i <= length(s); i++) {
      c = substr(s, i, 1); l = tolower(c); u = toupper(c)
      if (ENVIRON["qwil_c"] == "case" && l != u) out = out "[" l u "]"
      else if (index("[]*?\\-!^{}", c) > 0) out = out "?"
      else out = out c
    }
    print out
  }'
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

# Delivers the unpacked member MEMBER (a path below the private directory) as
# ./NAME and ends the adapter with status 0, when it is a regular, non-empty
# file and no link; otherwise returns 1.
qwil_take() {
  qwil_f=$out/$1
  if [ -L "$qwil_f" ] || [ ! -f "$qwil_f" ] || [ ! -s "$qwil_f" ]; then
    return 1
  fi
  chmod u+rw,go+r "$qwil_f" 2>/dev/null
  mv -f -T -- "$qwil_f" "$here/$name" 2>/dev/null || return 1
  exit 0
}

# After a tool has unpacked every member that may match: delivers the best
# unpacked match, or ends with status 1.
qwil_take_unpacked() {
  find . ! -type d | sort | qwil_candidates >"$qwil_work/found"
  while IFS= read -r qwil_m; do
    qwil_take "$qwil_m"
  done <"$qwil_work/found"
  exit 1
}

# Given the archive's member list in the file $qwil_work/list, tries each
# matching member in turn with the adapter's function unpack_member until one
# unpacks cleanly; delivers it or ends with status 1.
qwil_take_listed() {
  qwil_candidates <"$qwil_work/list" >"$qwil_work/found"
  while IFS= read -r qwil_m; do
    if unpack_member "$qwil_m"; then
      qwil_take "$qwil_m"
    fi
    cd "$qwil_work" && rm -rf "$out" && mkdir "$out" && cd "$out" || exit 1
  done <"$qwil_work/found"
  exit 1
}

