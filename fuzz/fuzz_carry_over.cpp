// The carry-over of an old destination file into a new one, through the
// field reader and the output writer, over arbitrary old files. The first
// byte picks keeping or replacing and the Smart mode; the names of the first
// entries (and a few fixed ones) are collected. Checked: every old line that
// holds a blank reaches the new file byte for byte and in order, except,
// when replacing, lines of collected files; and nothing else reaches it.
#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"
#include "descfile/carry_over.h"
#include "descfile/entry_name.h"
#include "descfile/output.h"
#include "harness.h"
#include "platform/files.h"
#include "select/groups.h"

using namespace qwil;
using qwil_fuzz::finding;

namespace {

// The lines of an old file as the text layer gives them: up to the DOS end
// mark (a Ctrl-Z with nothing but Ctrl-Z, CR and LF after it to the end; any
// other Ctrl-Z is data), CRs dropped, split at LF; a last line without LF
// counts too.
std::vector<std::string> text_lines(const std::string& raw) {
  size_t end = raw.size();
  while (end > 0 && (raw[end - 1] == 0x1A || raw[end - 1] == '\r' || raw[end - 1] == '\n')) --end;
  const size_t mark = raw.find('\x1A', end);
  std::string text;
  for (size_t i = 0; i < (mark == std::string::npos ? raw.size() : mark); ++i)
    if (raw[i] != '\r') text += raw[i];
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool replace = data[0] & 1;
  set_defaults(settings);
  settings.smart = (data[0] & 2) ? 1 : 0;
  settings.verysmart = (data[0] & 4) ? 1 : 0;
  const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A file whose text starts with a UTF-16 mark is refused whole, ending the
  // run: not a carry-over.
  const std::vector<std::string> all = text_lines(raw);
  if (!all.empty() && (all[0].compare(0, 2, "\xFF\xFE") == 0 || all[0].compare(0, 2, "\xFE\xFF") == 0)) return 0;
  const std::string& dir = qwil_fuzz::scratch();
  const std::string old_path = dir + "old.ion", new_path = dir + "new.ion";
  qwil_fuzz::write_bytes(old_path, data + 1, size - 1);

  // A byte-order mark at the start stays there and is no part of the first
  // entry's name.
  const std::string kMark = "\xEF\xBB\xBF";
  const bool marked = raw.compare(0, kMark.size(), kMark) == 0;

  // Collect the names of up to three old entries and a few of our own.
  const std::vector<std::string> lines = text_lines(marked ? raw.substr(kMark.size()) : raw);
  std::vector<std::string> collected = {"a.zip", "prog.arj", "prog.a01"};
  for (const std::string& line : lines) {
    if (collected.size() >= 6) break;
    if (line.find(' ') != std::string::npos && !entry_name(line).empty()) collected.push_back(entry_name(line));
  }
  GroupList list;
  for (const std::string& name : collected) group_insert(list, name);

  const int old_handle = open_text(old_path);
  const int new_handle = create_text(new_path);
  if (old_handle < 0 || new_handle < 0) finding("scratch files cannot be opened");
  const int hook = qwil::add_exit_hook([] { finding("the carry-over ended the run"); });
  if (replace)
    replace_old_entries(list, old_handle, new_handle);
  else
    keep_old_entries(list, old_handle, new_handle);
  put_output(new_handle, nullptr);
  remove_exit_hook(hook);
  close_file(old_handle);
  close_file(new_handle);
  groups_free(list);

  // A NUL byte ends the text of the reader's window; such files are only
  // run, not compared.
  if (raw.find('\0') != std::string::npos) return 0;
  std::string got = qwil_fuzz::read_bytes(new_path);
  size_t at = 0;
  if (marked && !got.empty()) {
    if (got.compare(0, kMark.size(), kMark) != 0) finding("the byte-order mark was lost");
    at = kMark.size();
  }
  for (const std::string& line : lines) {
    if (line.find(' ') == std::string::npos) continue;
    const std::string stored = line + "\r\n";
    const bool present = got.compare(at, stored.size(), stored) == 0;
    if (present) {
      at += stored.size();
      continue;
    }
    bool was_collected = false;
    for (const std::string& name : collected) was_collected |= name == entry_name(line);
    if (!replace || !was_collected) finding("an old entry was lost");
  }
  if (at != got.size()) finding("the new file holds more than the old entries");
  return 0;
}
