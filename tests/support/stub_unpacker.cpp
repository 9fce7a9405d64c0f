/*
 * Holds a shell script that plays the unpacker, writes it out as a program, and parses the log it
 * leaves. The script's log format and stub_calls_words must change together.
 */
#include "stub_unpacker.h"

#include <filesystem>
#include <sstream>

#include "file_bytes.h"

namespace qwil_test {

namespace {

// The call is logged before any other work, so a run that is killed or fails still shows. The
// argument loop leaves the last two words: "-o a.zip b.txt" gives archive a.zip and name b.txt.
// Extraction goes to a .part file that mv then renames, so the final name never shows half-written
// content.
const char* kStub = R"SH(#!/bin/sh
{ printf '%s' "${0##*/}"; for a in "$@"; do printf ' <%s>' "$a"; done; echo; } >> "$STUB_LOG"
for a in "$@"; do archive="$name"; name="$a"; done
if [ "$name" = file_id.diz ]; then
  case "$STUB_MODE" in
    symlink) ln -s secret "$name"; exit 0;;
    fifo) mkfifo "$name"; exit 0;;
    dir) mkdir "$name"; exit 0;;
    fulldir) mkdir "$name" && echo keep > "$name/inside"; exit 0;;
  esac
fi
case "$STUB_MODE" in
  chatty) echo CHATTY;;
  signal) kill -TERM "$PPID";;
esac
out="$name"
[ "$STUB_MODE" = upper ] && out=$(printf '%s' "$name" | tr a-z A-Z)
[ "$STUB_MODE" = mixed ] && out=$(printf '%s' "$name" | sed 's/^./\U&/')
[ "$STUB_MODE" = pair ] && out=$(printf '%s' "$name" | tr a-z A-Z)
if zipinfo -1 "$archive" 2>/dev/null | grep -qixF -- "$name"; then
  unzip -p -C "$archive" "$name" > "$out.part" 2>/dev/null
  mv "$out.part" "$out"
  [ "$STUB_MODE" = twin ] && cp "$out" "$(printf '%s' "$name" | tr a-z A-Z)"
  [ "$STUB_MODE" = pair ] && cp "$out" "$(printf '%s' "$name" | sed 's/^./\U&/')"
fi
if [ -n "$STUB_MARK" ]; then : > "$STUB_MARK"; fi
if [ -n "$STUB_HOLD" ]; then
  i=0
  while [ $i -lt 500 ] && ! grep -q Waiting "$STUB_HOLD" 2>/dev/null; do sleep 0.01; i=$((i+1)); done
fi
if [ -n "$STUB_SLEEP" ]; then exec sleep "$STUB_SLEEP"; fi
exit "${STUB_EXIT:-0}"
)SH";

}  // namespace

void install_stub_unpacker(const std::string& path) {
  namespace fs = std::filesystem;
  write_bytes(path, kStub);
  // A newly written file is not executable by itself; this sets exactly mode 0750.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::string> stub_calls_words(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(read_bytes(log));
  for (std::string line; std::getline(in, line);) {
    std::string words;
    // For "unzip <-o> <a b.zip>", "> <" ends the first word, and the last one drops the line's
    // closing '>', giving "-o a b.zip". A call without arguments still yields an empty entry, so
    // entries match calls.
    for (size_t open = line.find(" <"); open != std::string::npos;) {
      size_t next = line.find("> <", open + 2);
      size_t end = next == std::string::npos ? line.size() - 1 : next;
      if (!words.empty()) words += ' ';
      words += line.substr(open + 2, end - open - 2);
      open = next == std::string::npos ? next : next + 1;
    }
    out.push_back(words);
  }
  return out;
}

}  // namespace qwil_test
