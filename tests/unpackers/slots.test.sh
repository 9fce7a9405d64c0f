#!/usr/bin/env bash
# Describes a folder holding every case of every slot with the built qwil and
# the example configuration (the adapters on PATH, as scripts/run_example.sh
# runs it), and checks each line of the descript.ion it writes and that the
# folder holds nothing else afterwards.
. "$(dirname "$0")/lib.sh"

qwil=${QWIL_BIN:-$src/build/qwil}
[ -x "$qwil" ] || skip "qwil is not built ($qwil)"
# The example configuration serves some formats with the built-in reader.
need_reader
nodestext=$'\xff'

# Runs qwil with the home folder HOME in folder DIR on every file there.
run_qwil() {
  local home=$1 dir=$2 rc
  (cd "$dir" && QWIL_PATH=$home PATH=$src/unpackers:$PATH \
    setsid -w timeout 120 "$qwil" '*.*' </dev/null >"$scratch/qwil.out" 2>&1)
  rc=$?
  if [ "$rc" -ne 0 ]; then
    fail "qwil ended with status $rc in $dir:"
    cat "$scratch/qwil.out"
  fi
  if grep -q 'Sorry, option' "$scratch/qwil.out"; then
    fail "the configuration holds a key qwil does not know:"
    grep 'Sorry, option' "$scratch/qwil.out"
  fi
}

# Checks that DIR/descript.ion holds exactly the lines of the file EXPECTED
# (in any order) and that DIR holds nothing but its archives and descript.ion.
check_folder() {
  local dir=$1 expected=$2 archives=$3
  if [ ! -f "$dir/descript.ion" ]; then
    fail "no descript.ion in $dir"
    return
  fi
  if diff <(LC_ALL=C sort "$expected") <(tr -d '\r' <"$dir/descript.ion" | LC_ALL=C sort) \
    >"$scratch/diff"; then
    passed
  else
    fail "descript.ion in $dir differs (< expected, > written):"
    cat -v "$scratch/diff"
  fi
  if [ "$(listing "$dir")" = "$(printf '%s\ndescript.ion\n' "$archives" | LC_ALL=C sort)" ]; then
    passed
  else
    fail "left behind in $dir: $(listing "$dir" | tr '\n' ' ')"
  fi
}

# The line qwil writes for the archive NAME with the description TEXT: a name
# that holds a blank goes in double quotes.
entry() {
  case $1 in
    *' '*) printf '"%s" %s\n' "$1" "$2" ;;
    *) printf '%s %s\n' "$1" "$2" ;;
  esac
}

make_trees
formats=$(available_formats)
[ -n "$formats" ] || skip "no unpacker tool is installed"
home=$scratch/home
mkdir -p "$home" "$scratch/all"
cp "$src/examples/qwil.ini" "$home/qwil.ini"

# Every format but RAR in one folder, with the example configuration as it is.
: >"$scratch/expected"
archives=
for fmt in $formats; do
  [ "$fmt" = rar ] && continue
  for case in ${cases_of[$fmt]}; do
    name=$(make_case "$fmt" "$case" "$scratch/all")
    text=${expect_of[$case]}
    entry "$name" "${text:-$nodestext}" >>"$scratch/expected"
    archives+="$name"$'\n'
  done
done
if [ -n "$archives" ]; then
  run_qwil "$home" "$scratch/all"
  check_folder "$scratch/all" "$scratch/expected" "${archives%$'\n'}"
fi

# RAR: the fixtures hold test.txt, testdir/test.txt and the link testlink, so
# the configuration asks for those names (helloworld.txt of the RAR 5 fixture
# is longer than a description-file name may be; that one has no test.txt).
if grep -qx rar <<<"$formats"; then
  rar_home=$scratch/rar-home
  mkdir -p "$rar_home" "$scratch/rar" "$scratch/rar-link"
  { cat "$src/examples/qwil.ini"; echo "descriptionfiles=test.txt"; } >"$rar_home/qwil.ini"
  cp "$rar_dir/rar29-text-link.rar" "$scratch/rar/text-link.rar"
  cp "$rar_dir/rar29-text-link.rar" "$scratch/rar/my text.rar"
  cp "$rar_dir/rar29-text-link.rar" "$scratch/rar/-dash.rar"
  cp "$rar_dir/rar5-stored.rar" "$scratch/rar/stored.rar"
  chmod u+w "$scratch/rar"/*
  {
    entry text-link.rar "test text document"
    entry "my text.rar" "test text document"
    entry -dash.rar "test text document"
    entry stored.rar "$nodestext"
  } >"$scratch/expected"
  run_qwil "$rar_home" "$scratch/rar"
  check_folder "$scratch/rar" "$scratch/expected" \
    "$(printf '%s\n' text-link.rar 'my text.rar' -dash.rar stored.rar)"

  # Asked for the link member only: the link is never followed.
  link_home=$scratch/link-home
  mkdir -p "$link_home"
  { cat "$src/examples/qwil.ini"; echo "descriptionfiles=testlink"; } >"$link_home/qwil.ini"
  cp "$rar_dir/rar29-text-link.rar" "$scratch/rar-link/text-link.rar"
  entry text-link.rar "$nodestext" >"$scratch/expected"
  run_qwil "$link_home" "$scratch/rar-link"
  check_folder "$scratch/rar-link" "$scratch/expected" text-link.rar
fi

finish
