#!/usr/bin/env bash
# A qwil.ini line far longer than any field (64 MiB, in a value and in a key)
# is read past with a small, fixed amount of memory, refused with a message,
# and the lines after it still count.
. "$(dirname "$0")/../faults/lib.sh"
need python3

# Peak resident memory of the run in KiB, then its output, into $T/out.
peak_of() {
  python3 - "$@" <<'EOF'
import resource, subprocess, sys
with open(sys.argv[1], "wb") as out:
    subprocess.run(sys.argv[2:], stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
EOF
}

size=$((64 * 1024 * 1024))
printf '%s\n' "QWILnotes help" >"$T/home/qwhelp.txt"
# What the same run takes with a short file (a sanitizer build takes more):
# the long line may add little to it.
printf 'quiet=yes\n' >"$T/home/qwil.ini"
base=$(cd "$T" && peak_of "$T/out" env QWIL_PATH="$T/home" "$QWIL_BIN" -h)
limit_kib=$((base + 8 * 1024))
echo "short file: peak $base KiB"
for form in value key; do
  {
    if [ "$form" = value ]; then printf 'nodestext='; fi
    head -c "$size" /dev/zero | tr '\0' 'x'
    if [ "$form" = key ]; then printf '=1'; fi
    printf '\nquiet=yes\nblanks=yes\n'
  } >"$T/home/qwil.ini"
  peak=$(cd "$T" && peak_of "$T/out" env QWIL_PATH="$T/home" "$QWIL_BIN" -h)
  grep -q 'QWILnotes help' "$T/out" || fail "$form: no help after the long line: $(head -c 300 "$T/out")"
  # quiet=yes after the long line was applied: no success message.
  grep -q 'read successfully' "$T/out" && fail "$form: the line after the long one was lost"
  grep -q 'Sorry, .*line ignored' "$T/out" || fail "$form: the long line was not refused"
  if [ "$(wc -c <"$T/out")" -gt 4096 ]; then fail "$form: the long text was printed"; fi
  if [ "$peak" -gt "$limit_kib" ]; then
    fail "$form: a 64 MiB line took $peak KiB at the peak (at most $limit_kib KiB wanted)"
  fi
  echo "$form: peak $peak KiB"
done

finish
