// The archive run: the slot of each file chosen, the attempts made through
// its unpacker, the extracted text converted, the line (or, in the VerySmart
// mode, lines) written, and what the unpackers left cleared.
#include "extract/archive_run.h"

#include <optional>

#include "base/ascii.h"
#include "base/escape.h"
#include "base/report.h"
#include "base/settings.h"
#include "descfile/carry_over.h"
#include "descfile/output.h"
#include "extract/archive_reader.h"
#include "extract/attempts.h"
#include "extract/convert.h"
#include "extract/left_files.h"
#include "extract/unpacker.h"
#include "platform/console.h"
#include "platform/files.h"
#include "screen/main_screen.h"
#include "select/archivers.h"
#include "select/groups.h"

namespace qwil {

namespace {

// The slot that handles the file named name, -1 for none; entry gets the
// name as its line bounds it.
int entry_slot(const std::string& name, std::string& entry) {
  entry.clear();
  return archiver_index(append_bounded(entry, name, kEntryLimit));
}

// The stop for an "@archive" slot in a build without the reader: like a
// missing unpacker, exit code 2, also in quiet mode (a silent run would give
// every archive the no-description text).
[[noreturn]] void reader_unavailable() {
  const std::string text =
      std::string(kArchiveReaderProg) + " is not available: this qwil was built without libarchive.";
  stop_run(2, ReportTo::OutputEvenQuiet, (text + "\n").c_str(), text.c_str());
}

// The "Can't execute" stop: the message in the mode's form, exit code 2.
[[noreturn]] void cannot_execute(const std::string& prog) {
  const std::string text =
      "Can't execute " + escape_controls(upper_ascii(prog)) + ". Are you sure this file is in your path ?";
  stop_run(2, ReportTo::Output, (text + "\n").c_str(), text.c_str());
}

// The archive run of one program run: what it keeps from file to file and
// from pass to pass. Its one instance (program_run) lives as long as the
// program; describe_groups frames each pass.
class ArchiveRun {
 public:
  // Describes the groups of one pass; with unpacking, what the unpackers
  // leave is watched for.
  void describe_groups(GroupList& list, int dest, bool unpacking);
  const std::vector<std::string>& not_looked_into() const { return not_looked_into_; }

 private:
  void describe_file(const FileEntry* m, int dest);
  void not_looked_into_file(int dest, const FileEntry* m, const std::string& file, const std::string& why);

  // What the unpackers left in the directory of the pass; begun and ended
  // with each pass, its watch instance kept from pass to pass.
  LeftFiles left_files_;
  // Units shown so far in the current pass (the display mode's counter).
  int file_count_ = 0;
  // What was said of each file that could not be looked into, in the order
  // said; see files_not_looked_into().
  std::vector<std::string> not_looked_into_;
};

ArchiveRun& program_run() {
  static ArchiveRun run;
  return run;
}

// Says that file could not be looked into and why, on the error stream (in
// display mode in the message box, and on the error stream at the end),
// notes it for the exit code, and keeps the old entries that replacing
// would have dropped: of the file, or in the Smart and VerySmart modes of
// every member of its group.
void ArchiveRun::not_looked_into_file(int dest, const FileEntry* m, const std::string& file,
                                      const std::string& why) {
  const std::string text = escape_controls(file) + " could not be looked into: " + why + "; it gets no new entry.";
  not_looked_into_.push_back(text);
  report(ReportTo::Errors, BoxEnd::Plain, text + "\n", text);
  const bool grouped = settings.smart || settings.verysmart;
  for (const FileEntry* e = m; e; e = grouped ? e->next : nullptr) put_back_replaced(dest, e->name);
}

// Describes one file, or in the Smart and VerySmart modes the group whose
// first member m is.
void ArchiveRun::describe_file(const FileEntry* m, int dest) {
  const bool grouped = settings.smart || settings.verysmart;
  const unsigned long listings = listing_failures();
  std::string entry_line;
  const int slot = entry_slot(m->name, entry_line);
  std::string text;

  // The name field shows control bytes of the name as '?' by itself.
  if (settings.display) progress_step(entry_line, ++file_count_);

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
      unpacker = &process.emplace(archiver, left_files_);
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
  } else if (look.outcome == Outcome::StartFailed) {
    // Quiet mode cannot stop to ask for the program, and a run that did not
    // start learnt nothing of the archive: it is not looked into.
    look.outcome = Outcome::NotLookedInto;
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

void ArchiveRun::describe_groups(GroupList& list, int dest, bool unpacking) {
  file_count_ = 0;
  if (!list.head) return;
  const bool grouped = settings.smart || settings.verysmart;
  left_files_.begin(unpacking);
  // Nothing in the pass changes an archive between the looks into it for
  // one name and the next.
  keep_last_archive(true);
  for (const FileGroup* g = list.head; g; g = g->next) {
    if (grouped) {
      if (g->first) describe_file(g->first, dest);
    } else {
      for (const FileEntry* m = g->first; m; m = m->next) describe_file(m, dest);
    }
  }
  keep_last_archive(false);
  left_files_.end();
}

}  // namespace

const std::vector<std::string>& files_not_looked_into() { return program_run().not_looked_into(); }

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

void describe_groups(GroupList& list, int dest_handle, bool unpacking) {
  program_run().describe_groups(list, dest_handle, unpacking);
}

}  // namespace qwil
