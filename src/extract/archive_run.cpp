// The archive run: one unpacker start per description-file name tried, the
// extracted file read where the unpacker left it, converted and deleted, and
// the destination line (or, in the VerySmart mode, lines) written. A file
// that cannot be looked into gets no line at all.
#include "extract/archive_run.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/escape.h"
#include "base/report.h"
#include "base/settings.h"
#include "descfile/carry_over.h"
#include "descfile/entry_name.h"
#include "descfile/output.h"
#include "extract/archive_reader.h"
#include "extract/convert.h"
#include "extract/left_files.h"
#include "extract/unpacker.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/main_screen.h"
#include "select/archivers.h"
#include "select/groups.h"

namespace qwil {

namespace {

int file_count = 0;  // units shown so far in the current run
std::vector<std::string> not_looked_into;  // see files_not_looked_into()

// What the unpackers left in the directory of the pass.
LeftFiles left_files;

// The stop for an "@archive" slot in a build without the reader: like a
// missing unpacker, exit code 2, also in quiet mode (a silent run would give
// every archive the no-description text).
[[noreturn]] void reader_unavailable() {
  const char* text = "%s is not available: this qwil was built without libarchive.";
  if (settings.display) show_message(MessageVariant::Exit, 2, text, kArchiveReaderProg);
  std::printf(text, kArchiveReaderProg);
  std::printf("\n");
  end_process(2);
}

// Says that file could not be looked into and why, on the error stream (in
// display mode in the message box, and on the error stream at the end),
// notes it for the exit code, and keeps the old entries that replacing
// would have dropped: of the file, or in the Smart and VerySmart modes of
// every member of its group.
void not_looked_into_file(int dest, const FileEntry* m, const std::string& file, const std::string& why) {
  const std::string text = escape_controls(file) + " could not be looked into: " + why + "; it gets no new entry.";
  not_looked_into.push_back(text);
  if (settings.display) {
    show_message(MessageVariant::Plain, 0, "%s", text.c_str());
  } else {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  const bool grouped = settings.smart || settings.verysmart;
  for (const FileEntry* e = m; e; e = grouped ? e->next : nullptr) put_back_replaced(dest, e->name);
}

// The "Can't execute" stop: the message in the mode's form, exit code 2.
[[noreturn]] void cannot_execute(const std::string& prog) {
  const std::string shown = escape_controls(upper_ascii(prog));
  if (settings.display)
    show_message(MessageVariant::Exit, 2, "Can't execute %s. Are you sure this file is in your path ?",
                 shown.c_str());
  else
    std::printf("Can't execute %s. Are you sure this file is in your path ?\n", shown.c_str());
  end_process(2);
}

// Queues one destination line: the name (quoted when it holds a blank), a
// blank, the description part, a LF. A name the format cannot hold is skipped.
void write_line(int dest, const std::string& name, const std::string& part) {
  if (!name_storable(name)) {
    const std::string shown = escape_controls(name);
    if (settings.display) {
      show_message(MessageVariant::Plain, 0,
                   "Skipping %s: a name holding a line end or a double quote cannot be stored in %s.",
                   shown.c_str(), settings.destinationfile.c_str());
    } else {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "Skipping %s: a name holding a line end or a double quote cannot be stored in %s.\n",
                   shown.c_str(), settings.destinationfile.c_str());
    }
    return;
  }
  std::string entry;
  append_bounded(entry, name, kEntryLimit);
  std::string line = quote_name(entry);
  // Converted after the layout and the cut, so the rows keep 40 characters.
  const std::string text = output_text(part);
  line.reserve(line.size() + text.size() + 2);
  line += ' ';
  line += text;
  line += '\n';
  put_output(dest, &line);
}

// Gives each member of the group one 40-column row of text in turn, and the
// last member the rest up to maximumlines x 40 or 3999 characters.
void spread_description(int dest, const FileEntry* first, const std::string& text) {
  const size_t cap = std::min(static_cast<size_t>(std::max<int>(settings.maximumlines, 0)) * kRowWidth,
                              kSpreadMax);
  size_t p = 0;
  for (const FileEntry* m = first; m && p < text.size(); m = m->next) {
    if (!name_storable(m->name)) {
      write_line(dest, m->name, "");  // reports it; the row goes to the next member
      continue;
    }
    size_t row_end = std::min((p / kRowWidth + 1) * kRowWidth, text.size());
    std::string part = text.substr(p, row_end - p);
    p = row_end;
    if (!m->next && part.size() < cap) {
      size_t more = std::min(cap - part.size(), text.size() - p);
      part.append(text, p, more);
      p += more;
    }
    write_line(dest, m->name, part);
  }
}

// The slot that handles the file named name, -1 for none; entry gets the
// name as its line bounds it.
int entry_slot(const std::string& name, std::string& entry) {
  entry.clear();
  return archiver_index(append_bounded(entry, name, kEntryLimit));
}

// Describes one file, or in the Smart and VerySmart modes the group whose
// first member m is.
void describe_file(const FileEntry* m, int dest) {
  const bool grouped = settings.smart || settings.verysmart;
  const unsigned long listings = listing_failures();
  std::string entry_line;
  const int slot = entry_slot(m->name, entry_line);
  std::string text;

  // The name field shows control bytes of the name as '?' by itself.
  if (settings.display) progress_step(entry_line, ++file_count);

  Look look;
  std::optional<ProcessUnpacker> process;
  ReaderUnpacker in_process;
  Unpacker* unpacker = nullptr;  // the slot's way of looking into the file
  if (slot == -1) {
    if (settings.display && !settings.quiet)
      show_message(MessageVariant::Plain, 0, "%-12s doesn't have a known  archive extention.",
                   escape_controls(entry_line).c_str());
    else if (settings.display)
      set_window(1, 1, kCols, kRows);
  } else {
    look.outcome = Outcome::Ran;
    const ArchiverSlot& archiver = settings.archivers[static_cast<size_t>(slot)];
    if (grouped) {
      const std::string main_ext = next_ext(&archiver.ext);
      const FileEntry* pick = pick_member(m, main_ext);
      next_ext(nullptr);
      entry_line.clear();
      append_bounded(entry_line, pick->name, kEntryLimit);
    }
    // An "@archive" slot is read in the process, any other runs its program.
    const bool reader = is_archive_reader(archiver.prog);
    if (reader && !archive_reader_available()) reader_unavailable();
    if (reader)
      unpacker = &in_process;
    else
      unpacker = &process.emplace(archiver, left_files);
    run_attempts(*unpacker, entry_line, look);
  }

  if (look.outcome == Outcome::Ran) {
    if (look.found) {
      text = std::move(look.text);
      convert_description(text);
    } else {
      report_no_description();
    }
    if (text.empty()) text = settings.nodestext;
  } else if (look.outcome == Outcome::StartFailed && !settings.quiet) {
    cannot_execute(settings.archivers[static_cast<size_t>(slot)].prog);
  } else if (look.outcome != Outcome::NotLookedInto) {
    text = settings.nodestext;
  }
  if (unpacker) unpacker->clear_left(look.tried);
  // What a failed look at the folder gave counts for nothing.
  stop_if_listing_failed(listings);

  if (look.outcome == Outcome::NotLookedInto) {
    not_looked_into_file(dest, m, entry_line, look.why);
    return;
  }
  if (text.empty()) return;
  if (settings.verysmart) {
    spread_description(dest, m, text);
  } else {
    limit_description(text);
    write_line(dest, entry_line, text);
  }
}

}  // namespace

void run_attempts(Unpacker& unpacker, const std::string& archive, Look& look) {
  for (int k = 0; look.outcome == Outcome::Ran && !look.found && k < kDescNames &&
                  !settings.desc_names[static_cast<size_t>(k)].empty();
       ++k) {
    unpacker.prepare(k);
    if (settings.display) prepare_run_area();
    unpacker.look(archive, k, look);
    if (settings.display) restore_after_run();
    check_signals();
    look.tried = k + 1;
    unpacker.collect(k, look);
  }
}

const std::vector<std::string>& files_not_looked_into() { return not_looked_into; }

// The files that the built-in reader serves, or that no slot handles, need
// neither the watch nor the snapshot of what was there.
bool starts_unpacker(const GroupList& list) {
  const bool grouped = settings.smart || settings.verysmart;
  std::string name;
  for (const FileGroup* g = list.head; g; g = g->next) {
    for (const FileEntry* m = g->first; m; m = grouped ? nullptr : m->next) {
      const int slot = entry_slot(m->name, name);
      if (slot >= 0 && !is_archive_reader(settings.archivers[static_cast<size_t>(slot)].prog)) return true;
    }
  }
  return false;
}

bool name_storable(const std::string& name) {
  return name.find_first_of("\n\r\"") == std::string::npos;
}

std::string& append_bounded(std::string& dest, const std::string& source, size_t limit) {
  if (limit == 0 || dest.size() + 1 >= limit) return dest;
  dest.append(source, 0, std::min(source.size(), limit - 1 - dest.size()));
  return dest;
}

std::string& limit_description(std::string& text) {
  size_t max = static_cast<size_t>(std::max<int>(settings.maximumlines, 0)) * kRowWidth;
  if (text.size() > max) text.resize(max);
  return text;
}

void describe_groups(GroupList& list, int dest_handle, bool unpacking) {
  file_count = 0;
  if (!list.head) return;
  const bool grouped = settings.smart || settings.verysmart;
  left_files.begin(unpacking);
  // Nothing in the pass changes an archive between the looks into it for
  // one name and the next.
  keep_last_archive(true);
  for (const FileGroup* g = list.head; g; g = g->next) {
    if (grouped) {
      if (g->first) describe_file(g->first, dest_handle);
    } else {
      for (const FileEntry* m = g->first; m; m = m->next) describe_file(m, dest_handle);
    }
  }
  keep_last_archive(false);
  left_files.end();
}

}  // namespace qwil
