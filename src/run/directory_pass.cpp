// The directory pass: collect the selected files, read the old destination
// file where it stands, write the new one under a hidden temporary name,
// describe the new files, and put the new file in place with one rename.
// The destination name thus always holds a complete file, the old one or
// the new one. While the folder's own description files are moved aside and
// unpackers write into the folder, a journal on disk says what the pass has
// done: an early exit undoes the pass from it at once, and after a kill or a
// crash the next run does.
#include "run/directory_pass.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/escape.h"
#include "base/report.h"
#include "base/settings.h"
#include "descfile/carry_over.h"
#include "descfile/journal.h"
#include "descfile/output.h"
#include "extract/archive_run.h"
#include "extract/convert.h"
#include "platform/dirlock.h"
#include "platform/file_services.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/main_screen.h"
#include "select/groups.h"

namespace qwil {

namespace {

constexpr uint16_t kNewFileAttributes = kAttrHidden | kAttrArchive;
constexpr const char* kTempPrefix = "qwtmp";
// The new destination file until it is complete; a fixed hidden name, so
// that one left by a killed run is always known for what it is.
constexpr const char* kNewFile = ".qwil-new";

int folders_not_entered = 0;  // subdirectories of this run that could not be opened

bool line_mode_talks() { return !settings.quiet && !settings.display; }

// What one pass has changed so far; undo_pass puts all of it back.
struct PassState {
  std::string dest;        // the destination file, under its name on disk
  int old_handle = -1;     // the old destination file, read where it stands
  FileId old_id;           // which file that is
  int new_handle = -1;     // the new destination file, under kNewFile
  bool new_made = false;   // kNewFile is this pass's unfinished new file
  Journal journal;         // the description files moved aside, and where to
  bool journaled = false;  // the journal is on disk and the pass not done
  int here = -1;           // a handle of the directory, for flushing it
};

// Says something the user should know about the folder (not in quiet line mode).
void tell(const char* text) {
  report(ReportTo::ErrorsUnlessQuiet, BoxEnd::Cursor, std::string(text) + "\n", text);
}

// The description-file names of the settings, empty ones left out.
std::vector<std::string> description_names() {
  std::vector<std::string> names;
  for (const std::string& n : settings.desc_names)
    if (!n.empty()) names.push_back(n);
  return names;
}

// Puts the folder back as it was before the pass: the unfinished new file
// removed, the moved description files back under their names. The old
// destination file was never touched.
void undo_pass(PassState& s) {
  FileServices& fs = file_services();
  discard_output();
  if (s.new_handle >= 0) fs.close(s.new_handle);
  s.new_handle = -1;
  if (s.new_made) fs.delete_file(kNewFile);
  s.new_made = false;
  if (s.old_handle >= 0) fs.close(s.old_handle);
  s.old_handle = -1;
  if (!s.journaled) return;
  s.journaled = false;
  if (restore_own_files(s.journal) != 0 || fs.sync_directory(-1) != 0 || remove_journal() != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "Not every change of this pass could be undone; the next run in this folder finishes it.\n");
  }
}

// Finishes the undo of a pass that was stopped before it ended (killed, or
// the machine went down): its unfinished new file goes, the folder's own
// description files come back. Stops with exit code 1 when it cannot.
void finish_interrupted_pass() {
  FileServices& fs = file_services();
  bool found = fs.path_exists(kNewFile);
  if (found && fs.delete_file(kNewFile) != 0)
    stop_with(std::string("Sorry, I can't remove ") + kNewFile + " left by an interrupted run", errno);
  Journal j;
  switch (read_journal(j)) {
    case JournalRead::None:
      break;
    case JournalRead::Unusable:
      stop_with(std::string("Sorry, ") + kJournalName +
                    " in this folder is no journal of mine and is left alone; remove it to go on",
                errno);
    case JournalRead::Incomplete:
      found = true;
      if (remove_journal() != 0) stop_with(std::string("Sorry, I can't remove ") + kJournalName, errno);
      break;
    case JournalRead::Complete: {
      found = true;
      // Only names this run would look for too: a journal is outside data.
      const std::vector<std::string> now = description_names();
      std::vector<std::string> names;
      for (const std::string& n : j.desc_names)
        for (const std::string& m : now)
          if (n == m) names.push_back(n);
      j.desc_names = names;
      if (restore_own_files(j) != 0 || fs.sync_directory(-1) != 0 || remove_journal() != 0)
        stop_with("Sorry, I can't finish undoing an interrupted run in this folder", errno);
      break;
    }
  }
  if (found) tell("An earlier run in this folder was stopped before it ended; what it had changed is undone.");
}

// What the collection's last listing read whole showed of the folder.
struct Seen {
  bool listed = false;                  // there was one
  std::vector<std::string> dest_names;  // the destination file's names in any case
  bool subdirs = true;                  // it may hold subdirectories
};

// Enters every file that a specification matches into the groups, under its
// name on disk; notes in seen what the listings showed besides.
void collect(const std::vector<std::string>& specs, GroupList& list, Seen& seen) {
  for (const std::string& spec : specs) {
    FindRecord rec;
    rec.also = settings.destinationfile;
    const int first = find_first(spec, 0, rec);
    // Only a listing of this folder itself tells of it.
    if (rec.also_listed && spec.find('/') == std::string::npos) {
      seen.listed = true;
      seen.dest_names = std::move(rec.also_found);
      seen.subdirs = rec.also_subdirs;
    }
    if (first != 0) {
      if (settings.display && !settings.quiet)
        show_message(MessageVariant::Cursor, 0, "File not found: %s.", escape_controls(spec).c_str());
      continue;
    }
    do {
      // The destination file is never described, hidden or not: one made by
      // another program carries no hidden attribute.
      if (equal_ci(rec.name, settings.destinationfile)) continue;
      if (name_storable(rec.name)) {
        group_insert(list, rec.name);
      } else {
        std::fflush(stdout);
        std::fprintf(stderr, "Skipping %s: a name holding a line end or a double quote cannot be stored in %s.\n",
                     escape_controls(rec.name).c_str(), settings.destinationfile.c_str());
      }
    } while (find_next(rec) == 0);
  }
}

// Reports that the destination file cannot be made, in the mode's form, and
// ends with exit code 1; the line on standard output has no line end, as it
// always had; the system's reason follows on the error stream.
[[noreturn]] void cannot_create(const std::string& dest, int err) {
  if (settings.display)
    show_message(MessageVariant::Exit, 1, "Sorry, I can't create a new %s.", escape_controls(dest).c_str());
  else if (!settings.quiet)
    std::printf("Sorry, I can't create a new %s.", escape_controls(dest).c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", escape_controls(dest).c_str(), error_text(err).c_str());
  end_process(1);
}

// Opens the old destination file (if any) where it stands, noting which file
// it is; a name that is not a regular file is no destination file of ours.
// listed: the collection's listing gave the names in any case (listed_names),
// so that none is read again for them.
void open_old_destination(PassState& s, bool listed, const std::vector<std::string>& listed_names) {
  // Only an entry of the folder itself is ever replaced.
  const std::string& name = settings.destinationfile;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    cannot_create(name, EINVAL);
  std::string found;
  if (!listed)
    found = find_name_ci(".", name);
  else if (path_exists(name))
    found = name;
  else
    for (const std::string& n : listed_names)
      if (n != name) {
        found = n;
        break;
      }
  s.dest = found.empty() ? name : found;
  if (found.empty()) return;
  s.old_handle = open_text_regular(s.dest);
  int err = errno;
  if (s.old_handle < 0 && !is_plain_file(s.dest)) cannot_create(s.dest, err);
  if (s.old_handle >= 0) {
    if (handle_identity(s.old_handle, s.old_id) == 0) return;
    err = errno;
  }
  // Without its entries read, rewriting would drop every one of them.
  stop_with("Sorry, I can't read " + escape_controls(s.dest) + "; it is left as it was", err);
}

// Writes the journal before anything is moved: every case variant of every
// description-file name in the folder, each with the temporary name it is
// to be moved to.
void write_pass_journal(PassState& s) {
  s.journal.desc_names = description_names();
  const unsigned long listings = listing_failures();
  const std::vector<std::string> own_files = find_all_ci(".", s.journal.desc_names);
  // A journal from a blind look would name the user's files as an
  // unpacker's, and the undo would remove them.
  stop_if_listing_failed(listings);
  std::vector<std::string> taken;
  for (const std::string& own : own_files) {
    std::string temp = temp_name("", kTempPrefix, taken);
    if (temp.empty()) stop_with("Sorry, no temporary name is free to move " + escape_controls(own) + " aside", EEXIST);
    taken.push_back(temp);
    s.journal.aside.emplace_back(own, temp);
  }
  if (write_journal(s.journal) != 0)
    stop_with(std::string("Sorry, I can't write ") + kJournalName + " in this folder", errno);
  s.journaled = true;
}

// Moves the folder's own description files aside, as the journal says.
void move_description_files_aside(PassState& s) {
  FileServices& fs = file_services();
  for (const auto& [own, temp] : s.journal.aside) {
    if (fs.rename_file(own, temp) == 0) continue;
    // Left in place, it could be overwritten by an unpacker.
    if (fs.path_exists(own)) stop_with("Sorry, I can't move " + escape_controls(own) + " aside", errno);
  }
}

// Puts the moved description files back under their own names, first
// clearing what an unpacker left under those names (a directory, say).
void move_description_files_back(PassState& s) {
  // Stopping undoes the pass, which tries this once more.
  if (restore_own_files(s.journal) != 0) stop_with("Unable to move the folder's own description files back", errno);
  // Nothing of the folder's own is out of place now: the journal is done
  // with (the flush of the folder that puts the new file in place flushes
  // its removal too).
  if (remove_journal(false) != 0) stop_with(std::string("Unable to remove ") + kJournalName, errno);
  s.journaled = false;
}

// The new file cannot replace the destination name: something else stands
// there now (an unpacker or another program replaced or removed the old
// file). The new file is kept under a temporary name of its own, said so,
// and the run ends with exit code 1.
[[noreturn]] void keep_new_file_aside(PassState& s) {
  FileServices& fs = file_services();
  std::string kept = temp_name("", kTempPrefix);
  if (kept.empty() || fs.rename_file(kNewFile, kept) != 0) kept = kNewFile;
  s.new_made = false;
  fs.sync_directory(-1);
  const std::string text = escape_controls(s.dest) +
                           " was replaced or removed during the pass, so it is left as it is; the new one is kept as " +
                           kept + ".";
  stop_run(1, ReportTo::Errors, (text + "\n").c_str(), text.c_str());
}

// Writes what is pending, gives the new file the old one's attributes (or
// those of a new one), flushes it to disk and puts it in place of the old
// file in one rename; a new file that received nothing is removed, and the
// old one with it; one that is the old file byte for byte is removed alone.
void finish_destination(PassState& s) {
  FileServices& fs = file_services();
  const int received = put_output(s.new_handle, nullptr);
  // Nothing changed (a run over a folder described before): the old file
  // stays as it is, and the folder needs no flush.
  if (received && s.old_handle >= 0 && same_bytes(s.new_handle, s.old_handle) && fs.names_file(s.dest, s.old_id)) {
    fs.close(s.new_handle);
    s.new_handle = -1;
    fs.delete_file(kNewFile);
    s.new_made = false;
    fs.close(s.old_handle);
    s.old_handle = -1;
    return;
  }
  if (received) {
    const int given = s.old_handle >= 0 ? fs.copy_attributes(s.old_handle, s.new_handle)
                                        : fs.set_new_file_attributes(s.new_handle, kNewFileAttributes);
    if (given != 0) stop_with("Unable to set file attributes; " + escape_controls(s.dest) + " is left as it was", errno);
    if (fs.sync(s.new_handle) != 0) destination_write_failed();
  }
  const int closed = fs.close(s.new_handle);
  s.new_handle = -1;
  if (closed != 0) destination_write_failed();

  // The old file must still be the one read, or there must still be none
  // (for a new file the rename itself refuses to replace anything).
  const bool same = s.old_handle >= 0 ? fs.names_file(s.dest, s.old_id) : received || !fs.path_exists(s.dest);
  if (!same) keep_new_file_aside(s);
  if (!received) {
    fs.delete_file(kNewFile);
    if (s.old_handle >= 0) fs.delete_file(s.dest);
  } else if ((s.old_handle >= 0 ? fs.rename_over(kNewFile, s.dest) : fs.rename_file(kNewFile, s.dest)) != 0) {
    if (errno == EEXIST) keep_new_file_aside(s);
    stop_with("Sorry, I can't put the new " + escape_controls(s.dest) + " in place", errno);
  }
  s.new_made = false;
  // The rename is done: a failed flush of the folder can no longer be undone.
  fs.sync_directory(s.here);
  if (s.old_handle >= 0) fs.close(s.old_handle);
  s.old_handle = -1;
}

// Steps of one pass over the current directory (here a handle of it),
// recursion excepted; false when the folder is known to hold no
// subdirectory (the collection's listing showed none, and no unpacker ran
// that could have made one).
bool describe_this_directory(const std::vector<std::string>& specs, int here) {
  if (settings.display) progress_reset();
  finish_interrupted_pass();
  const unsigned long listings = listing_failures();
  GroupList list;
  Seen seen;
  collect(specs, list, seen);

  PassState state;
  state.here = here;
  int hook = add_exit_hook([&state] { undo_pass(state); });
  check_signals();
  open_old_destination(state, seen.listed, seen.dest_names);
  stop_if_listing_failed(listings);
  // A folder with nothing selected and no destination file has nothing to
  // write: it is left untouched.
  if (!list.head && state.old_handle < 0) {
    remove_exit_hook(hook);
    return seen.subdirs;
  }

  state.new_handle = file_services().create_exclusive(kNewFile);
  if (state.new_handle < 0) cannot_create(state.dest, errno);
  state.new_made = true;
  if (settings.describe_all)
    replace_old_entries(list, state.old_handle, state.new_handle);
  else
    keep_old_entries(list, state.old_handle, state.new_handle);
  check_signals();

  if (settings.display) {
    progress_total = (settings.smart || settings.verysmart) ? count_groups(list) : count_entries(list);
    show_progress_total(progress_total);
  }

  bool unpacking = false;
  if (list.head) {
    // Only an unpacker can put a description file here: with none, the
    // folder's own files stay where they are and no journal is written.
    unpacking = starts_unpacker(list);
    if (unpacking) {
      share_with_children(here);
      write_pass_journal(state);
      move_description_files_aside(state);
    }
    describe_groups(list, state.new_handle, unpacking);
    check_signals();
    if (unpacking) move_description_files_back(state);
  }

  finish_destination(state);
  remove_exit_hook(hook);
  groups_free(list);
  return seen.subdirs || unpacking;
}

// Waits for the lock of the current directory, saying why when it must wait:
// on the error stream, also in quiet mode, since any program that may read
// the folder can hold its lock, and a silent run would seem to hang.
void wait_for_directory(int here) {
  if (try_lock_directory(here) != 0) return;
  const std::string text = "Waiting for another qwil run in this directory to finish (or another program that "
                           "holds the lock of " + escape_controls(current_directory_path()) + ")...";
  report(ReportTo::Errors, BoxEnd::Cursor, text + "\n", text);
  lock_directory(here);
}

// Describes the directory of the handle (the current one), which it takes
// over, and with recursesubdirs every directory below it. Only the handle
// of the directory being described is open, however deep the tree.
void describe_directory_at(const std::vector<std::string>& specs, int here) {
  wait_for_directory(here);
  // The lock goes with the handle, closed below.
  const bool subdirs = describe_this_directory(specs, here);
  if (!settings.recursesubdirs || !subdirs) {
    close_directory(here);
    return;
  }
  FileId self;
  const bool known = directory_identity(here, self) == 0;
  close_directory(here);
  std::vector<std::string> names;
  if (!known || !list_subdirectories(".", names)) {
    if (line_mode_talks()) print_error("Unable to open directory");
    end_process(3);
  }
  for (const std::string& name : names) {
    // Opened without following a link: one swapped in after the look is
    // refused, never entered.
    const int sub = open_subdirectory(name);
    if (sub < 0) {
      // Gone, swapped for a link, or not ours to read: passed over as the
      // look at it would have. Anything else (a limit hit, a failing disk)
      // is said and counted.
      const int err = errno;
      if (err != ENOENT && err != ELOOP && err != ENOTDIR && err != EACCES) {
        ++folders_not_entered;
        std::fflush(stdout);
        std::fprintf(stderr, "Unable to enter %s: %s\n", escape_controls(name).c_str(), error_text(err).c_str());
      }
      continue;
    }
    report(ReportTo::Output, BoxEnd::Cursor, "Changing to " + shown_name(name) + ":\n",
           "Changing to " + escape_controls(name) + ":");
    if (return_to_directory(sub) != 0) {
      print_error("chdir");
      close_directory(sub);
      continue;
    }
    describe_directory_at(specs, sub);
    // Back through "..", checked to be where the run came from: a tree
    // moved meanwhile would make every later pass work in the wrong place.
    if (return_to_parent(self) != 0) {
      print_error("chdir");
      end_process(1);
    }
  }
}

// Goes back to the directory of the handle; a directory that cannot be got
// back to would make every later pass work in the wrong place.
void go_back(int start) {
  if (return_to_directory(start) != 0) {
    print_error("chdir");
    end_process(1);
  }
}

}  // namespace

void describe_directory(const std::vector<std::string>& specs) {
  describe_directory_at(specs, open_current_directory());
}

int describe_specs(const std::vector<std::string>& spec_list) {
  // Directory parts in order of first appearance, each with its name parts.
  std::vector<std::pair<std::string, std::vector<std::string>>> dirs;
  for (const std::string& spec : spec_list) {
    size_t slash = spec.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : spec.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? spec : spec.substr(slash + 1);
    auto it = dirs.begin();
    while (it != dirs.end() && it->first != dir) ++it;
    if (it == dirs.end()) {
      dirs.emplace_back(dir, std::vector<std::string>{});
      it = dirs.end() - 1;
    }
    it->second.push_back(name);
  }
  for (const auto& [dir, names] : dirs) {
    if (dir.empty()) {
      describe_directory(names);
      continue;
    }
    int start = open_current_directory();
    if (start < 0 || change_dir(dir) != 0) {
      print_error("chdir");
      close_directory(start);
      continue;
    }
    describe_directory(names);
    go_back(start);
    close_directory(start);
  }
  return files_not_looked_into().empty() && folders_not_entered == 0 ? 0 : kSomeNotLookedInto;
}

void report_files_not_looked_into() {
  if (files_not_looked_into().empty() && folders_not_entered == 0) return;
  std::fflush(stdout);
  if (settings.display)
    for (const std::string& text : files_not_looked_into()) std::fprintf(stderr, "%s\n", text.c_str());
  std::fprintf(stderr, "Some files could not be looked into; run again.\n");
}

}  // namespace qwil
