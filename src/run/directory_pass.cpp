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
int folders_skipped = 0;      // folders left alone for what stands in them

// The folder being described, as the run names it: "." for the one it
// started in, else the path from there.
std::string folder_path = ".";

bool line_mode_talks() { return !settings.quiet && !settings.display; }

// What one pass has changed so far; undo_pass puts all of it back.
struct PassState {
  std::string dest;        // the destination file, under its name on disk
  int old_handle = -1;     // the old destination file, read where it stands
  FileStamp old_stamp;     // which file that is, its size and times as it was opened
  int new_handle = -1;     // the new destination file, under kNewFile
  bool new_made = false;   // kNewFile is this pass's unfinished new file
  Journal journal;         // the description files moved aside, and where to
  bool journaled = false;  // the journal is on disk and the pass not done
  bool unpacked = false;   // an unpacker may have run in the folder
  int here = -1;           // a handle of the directory, for flushing it
};

// Says something the user should know about the folder (not in quiet line mode).
void tell(const char* text) {
  report(ReportTo::ErrorsUnlessQuiet, BoxEnd::Cursor, std::string(text) + "\n", text);
}

// Says something the user must know, in every mode.
void warn(const std::string& text) {
  report(ReportTo::Errors, BoxEnd::Cursor, text + "\n", text);
}

// Says text in every mode and ends the run with exit code 1 (the exit hooks
// undo the pass).
[[noreturn]] void stop_saying(const std::string& text) {
  stop_run(1, ReportTo::Errors, text + "\n", text.c_str());
}

// Leaves the current folder alone for what stands in it, a state only this
// system's own names or a destination file that is no file can bring about:
// says so and counts it (the run ends with exit code 4). Nothing in the
// folder has been changed.
void skip_folder(const std::string& why) {
  ++folders_skipped;
  warn("Skipping the folder " + escape_controls(folder_path) + ": " + escape_controls(why) +
       "; nothing in it was changed.");
}

// What a look at the pass's new-file name found that no pass leaves: ""
// for a regular file with one link (its owner may be any: the new file gets
// the old one's before its rename).
std::string not_own_file(const std::string& name, const FileStamp& st) {
  const std::string odd = why_not_plain(st);
  return odd.empty() ? odd : name + " " + odd;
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
  // A file made only once it differs from the old one may not be made yet.
  if (s.new_handle >= 0 && !text_file_made(s.new_handle)) s.new_made = false;
  if (s.new_handle >= 0) fs.close(s.new_handle);
  s.new_handle = -1;
  if (s.new_made) fs.delete_file(kNewFile);
  s.new_made = false;
  if (s.old_handle >= 0) fs.close(s.old_handle);
  s.old_handle = -1;
  if (!s.journaled) return;
  s.journaled = false;
  if (restore_own_files(s.journal) != 0 || fs.sync_directory(s.here) != 0 || remove_journal(false) != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "Not every change of this pass could be undone; the next run in this folder finishes it.\n");
  }
}

// Finishes the undo of a pass that was stopped before it ended (killed, or
// the machine went down): its unfinished new file goes, the folder's own
// description files come back. Stops with exit code 1 when a look or a
// step fails; false (the folder skipped, nothing changed) when what stands
// under the pass's own names is not its own, or when the folder stands in
// the way of the undo. found: there was something to undo.
bool finish_interrupted_pass(bool& found) {
  FileServices& fs = file_services();
  found = false;
  Journal j;
  std::string why;
  const JournalRead read = read_journal(j, &why);
  if (read == JournalRead::Failed) stop_with(std::string("Sorry, I can't read ") + kJournalName, errno);
  if (read == JournalRead::Unusable) {
    skip_folder(std::string(kJournalName) + " is no journal of mine (" + why + ")");
    return false;
  }
  FileStamp st;
  const int new_there = fs.look(kNewFile, &st);
  if (new_there < 0) stop_with(std::string("Sorry, I can't look at ") + kNewFile, errno);
  if (new_there > 0) {
    const std::string odd = not_own_file(kNewFile, st);
    if (!odd.empty()) {
      skip_folder(odd);
      return false;
    }
  }
  // Nothing stands in the way: the undo begins, the user's files first.
  switch (read) {
    case JournalRead::Incomplete:
      found = true;
      if (remove_journal(true, -1) != 0) stop_with(std::string("Sorry, I can't remove ") + kJournalName, errno);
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
      why.clear();
      if (restore_own_files(j, true, &why) != 0) {
        if (why.empty()) stop_with("Sorry, I can't finish undoing an interrupted run in this folder", errno);
        ++folders_skipped;
        warn("Skipping the folder " + escape_controls(folder_path) + ": the undo of an interrupted run cannot finish (" +
             escape_controls(why) + "); " + kJournalName + " is kept for the next run.");
        return false;
      }
      if (fs.sync_directory(-1) != 0 || remove_journal(false) != 0)
        stop_with("Sorry, I can't finish undoing an interrupted run in this folder", errno);
      break;
    }
    default:
      break;
  }
  if (new_there > 0) {
    found = true;
    if (fs.delete_file(kNewFile) != 0 && errno != ENOENT)
      stop_with(std::string("Sorry, I can't remove ") + kNewFile + " left by an interrupted run", errno);
  }
  if (found) tell("An earlier run in this folder was stopped before it ended; what it had changed is undone.");
  return true;
}

// What the collection's last listing read whole showed of the folder.
struct Seen {
  bool listed = false;                  // there was one
  std::vector<std::string> dest_names;  // the destination file's names in any case
  bool subdirs = true;                  // it may hold subdirectories
  bool own_names = true;                // it may hold an entry named ".qwil-..."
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
      seen.own_names = rec.also_dot_qwil;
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
[[noreturn]] void cannot_create(const std::string& dest, int err) { destination_not_created(dest, dest, err); }

// Opens the old destination file (if any) where it stands, noting which file
// it is; false (the folder skipped) when the name is no regular file.
// listed: the collection's listing gave the names in any case (listed_names),
// so that none is looked at again for them.
bool open_old_destination(PassState& s, bool listed, const std::vector<std::string>& listed_names) {
  // Only an entry of the folder itself is ever replaced.
  const std::string& name = settings.destinationfile;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    cannot_create(name, EINVAL);
  std::string found;
  if (!listed) {
    found = find_name_ci(".", name);
  } else {
    for (const std::string& n : listed_names)
      if (n == name) found = n;
    if (found.empty() && !listed_names.empty()) found = listed_names.front();
  }
  s.dest = found.empty() ? name : found;
  if (found.empty()) return true;
  s.old_handle = open_text_regular(s.dest, s.old_stamp);
  int err = errno;
  if (s.old_handle < 0) {
    FileStamp st;
    const int there = file_services().look(s.dest, &st);
    if (there == 0) return true;  // gone since the listing: there is none
    if (there > 0 && !st.regular()) {
      skip_folder(s.dest + " " + why_not_plain(st));
      return false;
    }
    if (there < 0) err = errno;
  } else {
    return true;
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
    // Which file goes aside: only that one ever comes back under its name.
    FileStamp st;
    const int there = file_services().look(own, &st);
    if (there < 0) stop_with("Sorry, I can't look at " + escape_controls(own), errno);
    if (there == 0) continue;
    // A name no archive can hold: an unpacker that writes every member
    // into the folder must not write over the user's file.
    std::string temp = random_temp_name(kTempPrefix, taken);
    if (temp.empty()) stop_with("Sorry, no temporary name is free to move " + escape_controls(own) + " aside", errno);
    taken.push_back(temp);
    s.journal.aside.push_back({own, temp, st.id.ino, st.size, st.mtime_ns});
  }
  if (write_journal(s.journal, s.here) != 0)
    stop_with(std::string("Sorry, I can't write ") + kJournalName + " in this folder", errno);
  s.journaled = true;
}

// Moves the folder's own description files aside, as the journal says.
void move_description_files_aside(PassState& s) {
  FileServices& fs = file_services();
  for (const AsideFile& a : s.journal.aside) {
    if (fs.rename_file(a.own, a.temp) == 0) continue;
    // Left in place, it could be overwritten by an unpacker; only one gone
    // meanwhile needs no move.
    if (errno != ENOENT) stop_with("Sorry, I can't move " + escape_controls(a.own) + " aside", errno);
  }
}

// Puts the moved description files back under their own names, first
// clearing what an unpacker left under those names (a directory, say).
void move_description_files_back(PassState& s) {
  // Stopping undoes the pass, which tries this once more.
  std::string why;
  if (restore_own_files(s.journal, false, &why) != 0) {
    if (!why.empty()) stop_saying("Unable to move the folder's own description files back: " + escape_controls(why));
    stop_with("Unable to move the folder's own description files back", errno);
  }
  // Nothing of the folder's own is out of place now, and that is on disk
  // before the journal that would undo it again goes.
  if (file_services().sync_directory(s.here) != 0)
    stop_with("Unable to move the folder's own description files back", errno);
  if (remove_journal(false) != 0) stop_with(std::string("Unable to remove ") + kJournalName, errno);
  s.journaled = false;
}

// The new file cannot replace the destination name: something else stands
// there now (an unpacker or another program changed, replaced or removed the old
// file). The new file is kept under a temporary name of its own, said so,
// and the run ends with exit code 1.
[[noreturn]] void keep_new_file_aside(PassState& s, bool made = true) {
  FileServices& fs = file_services();
  std::string kept;
  if (made) {
    kept = temp_name("", kTempPrefix);
    if (kept.empty() || fs.rename_file(kNewFile, kept) != 0) kept = kNewFile;
    fs.sync_directory(s.here);
  }
  s.new_made = false;
  // A new file that received nothing was never made: there is none to keep.
  const std::string text = escape_controls(s.dest) + " was changed, replaced or removed during the pass, so it is left as it is" +
                           (made ? "; the new one is kept as " + kept + "." : ".");
  stop_saying(text);
}

// Writes what is pending, gives the new file the old one's attributes (or
// those of a new one), flushes it to disk and puts it in place of the old
// file in one rename; a new file that received nothing is removed, and the
// old one with it; one that is the old file byte for byte is removed alone.
void finish_destination(PassState& s) {
  FileServices& fs = file_services();
  const int received = put_output(s.new_handle, nullptr);
  // Nothing changed (a run over a folder described before): the new file
  // was never made, the old one stays as it is (with what another program
  // may have added meanwhile), and nothing is written or flushed.
  if (received && s.old_handle >= 0 && !text_file_made(s.new_handle) &&
      text_bytes_written(s.new_handle) == s.old_stamp.size) {
    fs.close(s.new_handle);
    s.new_handle = -1;
    s.new_made = false;
    fs.close(s.old_handle);
    s.old_handle = -1;
    return;
  }
  // Shorter than the old file so far: made now.
  if (received && fs.make_file(s.new_handle) != 0) destination_not_created(s.dest, kNewFile, errno);
  const bool made = text_file_made(s.new_handle);
  bool owner_kept = true;
  FileStamp given_stamp;
  if (received) {
    std::vector<std::string> not_copied;
    const int given = s.old_handle >= 0 ? fs.copy_attributes(s.old_handle, s.new_handle, &not_copied)
                                        : fs.set_new_file_attributes(s.new_handle, kNewFileAttributes);
    if (given != 0) stop_with("Unable to set file attributes; " + escape_controls(s.dest) + " is left as it was", errno);
    if (!not_copied.empty()) {
      // The old file keeps what the new one could not get.
      std::fflush(stdout);
      for (const std::string& what : not_copied)
        std::fprintf(stderr, "Unable to copy the extended attribute %s\n", escape_controls(what).c_str());
      stop_saying("Unable to set file attributes; " + escape_controls(s.dest) + " is left as it was");
    }
    if (s.old_handle >= 0 && handle_stamp(s.new_handle, given_stamp) == 0)
      owner_kept = given_stamp.uid == s.old_stamp.uid && given_stamp.gid == s.old_stamp.gid;
    if (fs.sync(s.new_handle) != 0) destination_write_failed();
    // An unpacker that writes every member of its archive may have written
    // one under the new file's name (where none ran, nothing of the pass's
    // could have).
    const int intact = s.unpacked ? fs.written_intact(s.new_handle, kNewFile) : 1;
    if (intact < 0) stop_with(std::string("Sorry, I can't look at ") + kNewFile + "; " + escape_controls(s.dest) +
                                  " is left as it was", errno);
    if (intact == 0) {
      stop_saying(std::string(kNewFile) + " was written over by another program during the pass; " +
                  escape_controls(s.dest) + " is left as it was.");
    }
  }
  const int closed = fs.close(s.new_handle);
  s.new_handle = -1;
  if (closed != 0) destination_write_failed();

  if (s.old_handle >= 0) {
    // The old file must still be the one read, as it was read: a line
    // another program added meanwhile would be lost.
    FileStamp now;
    const int there = fs.look(s.dest, &now);
    if (there < 0)
      stop_with("Sorry, I can't look at " + escape_controls(s.dest) + " before replacing it; it is left as it was",
                errno);
    if (there == 0 || !now.unchanged(s.old_stamp)) keep_new_file_aside(s, made);
  }
  if (!received) {
    if (made) fs.delete_file(kNewFile);
    if (s.old_handle >= 0) fs.delete_file(s.dest);
  } else if ((s.old_handle >= 0 ? fs.rename_over(kNewFile, s.dest) : fs.rename_file(kNewFile, s.dest)) != 0) {
    // For a new file the rename itself refuses to replace what appeared.
    if (errno == EEXIST) keep_new_file_aside(s);
    stop_with("Sorry, I can't put the new " + escape_controls(s.dest) + " in place", errno);
  }
  s.new_made = false;
  // The folder is not flushed after the rename: the name holds a whole file
  // either way (the old one, or the new one flushed before it), so a power
  // cut can only make the next run redo the new entries.
  if (received && s.old_handle >= 0) {
    // What the rename changed beyond the folder's own entry.
    if (s.old_stamp.links > 1)
      warn("Note: " + escape_controls(s.dest) + " had " + std::to_string(s.old_stamp.links - 1) +
           " more name(s) (hard links); they keep the old file.");
    if (!owner_kept)
      warn("Note: " + escape_controls(s.dest) + " belonged to user " + std::to_string(s.old_stamp.uid) + ", group " +
           std::to_string(s.old_stamp.gid) + "; the new one belongs to user " + std::to_string(given_stamp.uid) +
           ", group " + std::to_string(given_stamp.gid) + ".");
  }
  if (s.old_handle >= 0) fs.close(s.old_handle);
  s.old_handle = -1;
}

// Steps of one pass over the current directory (here a handle of it),
// recursion excepted; false when the folder is known to hold no
// subdirectory (the collection's listing showed none, and no unpacker ran
// that could have made one).
bool describe_this_directory(const std::vector<std::string>& specs, int here) {
  // The listings of the pass read the folder through its handle.
  struct Through {
    explicit Through(int h) { list_through(h, true); }
    ~Through() { list_through(-1); }
  } through(here);
  if (settings.display) progress_reset();
  unsigned long listings = listing_failures();
  GroupList list;
  Seen seen;
  collect(specs, list, seen);
  // A pass stopped early leaves its own names behind: only then is there
  // anything to undo, and what it moves back is collected anew.
  if (seen.own_names || !seen.listed) {
    bool undone = false;
    if (!finish_interrupted_pass(undone)) {
      groups_free(list);
      return true;
    }
    if (undone) {
      groups_free(list);
      seen = Seen{};
      listings = listing_failures();
      collect(specs, list, seen);
    }
  }

  PassState state;
  state.here = here;
  int hook = add_exit_hook([&state] { undo_pass(state); });
  check_signals();
  if (!open_old_destination(state, seen.listed, seen.dest_names)) {
    remove_exit_hook(hook);
    groups_free(list);
    return true;
  }
  stop_if_listing_failed(listings);
  // A folder with nothing selected and no destination file has nothing to
  // write: it is left untouched.
  if (!list.head && state.old_handle < 0) {
    remove_exit_hook(hook);
    return seen.subdirs;
  }

  // Over an old file, the new one is made only once it differs from it: a
  // pass that changes nothing writes nothing.
  state.new_handle = state.old_handle >= 0 ? file_services().create_unless_same(kNewFile, state.old_handle)
                                           : file_services().create_new(kNewFile);
  if (state.new_handle < 0) cannot_create(state.dest, errno);
  name_output(state.dest, kNewFile);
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
    state.unpacked = unpacking;
    if (unpacking) {
      // The unpacker may write under the new file's name: what the pass
      // wrote is checked before it is put in place.
      watch_written(state.new_handle);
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

// How many levels of a tree keep their directory's handle open while the
// levels below are described, to come back through it; deeper ones go back
// through "..", checked, so that a deep tree needs a bounded number of
// handles.
constexpr int kKeptLevels = 8;

// Describes the directory of the handle (the current one), which it takes
// over, and with recursesubdirs every directory below it. Open are the
// handles of the directory being described and of at most kKeptLevels
// directories above it, however deep the tree.
void describe_directory_at(const std::vector<std::string>& specs, int here, int level) {
  wait_for_directory(here);
  // The lock goes with the handle, closed below.
  const bool subdirs = describe_this_directory(specs, here);
  if (!settings.recursesubdirs || !subdirs) {
    close_directory(here);
    return;
  }
  FileId self;
  const bool kept = level < kKeptLevels && handles_to_spare(here) && keep_from_children(here) == 0;
  const bool known = kept || directory_identity(here, self) == 0;
  if (!kept) close_directory(here);
  std::vector<std::string> names;
  if (kept) list_through(here);
  const bool listed = known && list_subdirectories(".", names);
  list_through(-1);
  if (!listed) {
    if (line_mode_talks()) print_error("Unable to open directory");
    end_process(3);
  }
  // Through a kept handle each subdirectory is opened from it, wherever the
  // last one left the run, and the run comes back here once, after the last.
  bool away = false;
  for (const std::string& name : names) {
    // Opened without following a link: one swapped in after the look is
    // refused, never entered.
    const int sub = open_subdirectory(name, kept ? here : -1);
    if (sub < 0) {
      // Gone, or swapped for a link: passed over as the look at it would
      // have. Anything else (no right to enter, a limit hit, a failing
      // disk) is said and counted.
      const int err = errno;
      if (err != ENOENT && err != ELOOP && err != ENOTDIR) {
        ++folders_not_entered;
        std::fflush(stdout);
        const std::string path = folder_path == "." ? name : folder_path + "/" + name;
        std::fprintf(stderr, "Unable to enter %s: %s\n", escape_controls(path).c_str(), error_text(err).c_str());
      }
      continue;
    }
    // Quiet line mode shows nothing of it: the texts are not even made.
    if (settings.display || !settings.quiet)
      report(ReportTo::Output, BoxEnd::Cursor, "Changing to " + shown_name(name) + ":\n",
             "Changing to " + escape_controls(name) + ":");
    if (return_to_directory(sub) != 0) {
      print_error("chdir");
      ++folders_not_entered;
      close_directory(sub);
      continue;
    }
    const std::string parent_path = folder_path;
    folder_path = parent_path == "." ? name : parent_path + "/" + name;
    away = true;
    describe_directory_at(specs, sub, level + 1);
    folder_path = parent_path;
    // Back through "..", checked to be where the run came from: a tree moved
    // meanwhile would make every later pass work in the wrong place.
    if (!kept && return_to_parent(self) != 0) {
      print_error("chdir");
      end_process(1);
    }
  }
  if (!kept) return;
  // Back through the kept handle: the level above goes on from here.
  if (away && return_to_directory(here) != 0) {
    print_error("chdir");
    end_process(1);
  }
  close_directory(here);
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
  describe_directory_at(specs, open_current_directory(), 0);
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
    folder_path = dir.empty() ? std::string(".") : dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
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
  return files_not_looked_into().empty() && folders_not_entered == 0 && folders_skipped == 0 ? 0 : kSomeNotLookedInto;
}

void report_files_not_looked_into() {
  if (files_not_looked_into().empty() && folders_not_entered == 0 && folders_skipped == 0) return;
  std::fflush(stdout);
  if (settings.display)
    for (const std::string& text : files_not_looked_into()) std::fprintf(stderr, "%s\n", text.c_str());
  std::fprintf(stderr, "Some files could not be looked into; run again.\n");
}

}  // namespace qwil
