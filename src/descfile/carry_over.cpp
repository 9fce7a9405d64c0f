// Carrying old destination entries over: every line that holds a blank is
// copied byte for byte (the text layer drops CRs and stores LF as CR LF).
#include "descfile/carry_over.h"

#include <unordered_map>

#include "base/report.h"
#include "base/settings.h"
#include "descfile/entry_name.h"
#include "descfile/field_reader.h"
#include "descfile/output.h"
#include "platform/text_handles.h"
#include "select/groups.h"

namespace qwil {

namespace {

// The old lines that the last replace_old_entries dropped, by name, each
// with its LF, in their old order.
std::unordered_map<std::string, std::string> replaced;

// Reads the old file line by line; drops lines without a blank, and entries
// of collected files when replacing; removes the files of kept entries from
// the groups when keeping.
void carry_over(GroupList& list, int old_handle, int new_handle, bool replace) {
  replaced.clear();
  // With encoding utf8 a new file starts with the byte-order mark; an old file
  // keeps its own encoding, told by its mark.
  const bool utf8 = settings.utf8 != 0;
  begin_output(utf8, utf8 && old_handle < 0);
  if (old_handle < 0) return;
  // The old file's Ctrl-Z bytes are its entries' own, as its NULs are: only
  // the DOS end mark at its very end ends it.
  keep_ctrl_z(old_handle);
  FieldReader reader;
  reader.handle = old_handle;
  int position = 0;
  bool first = true;
  while (position != -1) {
    std::string line;
    int eol = 0;
    position = read_field('\n', reader, position, line, eol);
    if (position != -1) ++position;  // past the LF
    if (first) {
      first = false;
      // The mark stays at the start of the file and is no part of the first
      // name; new lines then follow its encoding. An empty old file is new.
      if (line.compare(0, 2, "\xFF\xFE") == 0 || line.compare(0, 2, "\xFE\xFF") == 0) {
        // Read byte-wise it would yield no entry of its own: every file
        // would get a second one, in another encoding than its lines.
        const std::string text = "Sorry, " + settings.destinationfile +
                                 " begins with a UTF-16 byte-order mark: only CP437 and UTF-8 "
                                 "files can be carried over. Save it as UTF-8 and run again; "
                                 "it is left as it was.";
        stop_run(1, ReportTo::Errors, text + "\n", text.c_str());
      }
      if (line.compare(0, 3, kUtf8Mark) == 0) {
        line.erase(0, 3);
        begin_output(true, true);
      } else if (line.empty() && position == -1) {
        begin_output(utf8, utf8);
      }
    }
    if (line.find(' ') == std::string::npos) continue;  // not an entry
    std::string name = entry_name(line);
    bool collected = list.head != nullptr && group_contains(list, name);
    line += '\n';
    if (replace) {
      if (collected) {  // described afresh
        replaced[name] += line;
        continue;
      }
    } else if (collected) {
      group_remove(list, name, settings.smart || settings.verysmart);
    }
    put_output(new_handle, &line);
  }
  // Entries past a failed read would be dropped: stop, so that the pass is
  // undone and the old file kept.
  if (reader.error != 0) {
    stop_with("Sorry, I can't read the old " + settings.destinationfile, reader.error);
  }
}

}  // namespace

void keep_old_entries(GroupList& list, int old_handle, int new_handle) {
  carry_over(list, old_handle, new_handle, false);
}

void replace_old_entries(GroupList& list, int old_handle, int new_handle) {
  carry_over(list, old_handle, new_handle, true);
}

void put_back_replaced(int new_handle, const std::string& name) {
  auto it = replaced.find(name);
  if (it == replaced.end()) return;
  put_output(new_handle, &it->second);
  replaced.erase(it);
}

}  // namespace qwil
