// The archive run: one unpacker start per description-file name tried, the
// extracted file read where the unpacker left it, converted and deleted, and
// the destination line (or, in the VerySmart mode, lines) written. A file
// that cannot be looked into gets no line at all.
#include "extract/archive_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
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
#include "extract/unpacker_args.h"
#include "platform/console.h"
#include "platform/dirwatch.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/main_screen.h"
#include "select/archivers.h"
#include "select/groups.h"

namespace qwil {

namespace {

// NotLookedInto: the system cannot tell what the archive holds (its tool is
// missing, the archive or the extracted file cannot be read); such a file
// gets no line, so that a later run describes it.
enum class Outcome { Ran, StartFailed, NoArchiver, NotLookedInto };

// What the attempts learnt of one file.
struct Look {
  Outcome outcome = Outcome::NoArchiver;
  bool found = false;  // a description file was read: its raw text is in text
  std::string text;
  std::string why;  // for NotLookedInto, what went wrong
  int tried = 0;    // description-file names an unpacker was run for
};

int file_count = 0;  // units shown so far in the current run
std::vector<std::string> not_looked_into;  // see files_not_looked_into()

// Entries that bore a description-file name before the run started: they are
// not the unpacker's, so the run never reads, renames or removes them.
std::vector<std::string> preexisting;
size_t dir_entries = 0;  // entries of the directory when the run started

// Watches the directory from before the snapshot to the end of the run, so
// that the case variants an unpacker wrote are found among the names that
// appeared instead of being tried one by one.
DirWatch watch;
bool watching = false;  // every name that appeared since the start is known
std::vector<std::string> appeared;  // those of them that are description-file names, byte order


// Whether name equals one of the description-file names in any case.
bool bears_desc_name(const std::string& name) {
  const std::string low = lower_ascii(name);
  for (const std::string& d : settings.desc_names)
    if (!d.empty() && lower_ascii(d) == low) return true;
  return false;
}

bool is_preexisting(const std::string& name) {
  return std::find(preexisting.begin(), preexisting.end(), name) != preexisting.end();
}

// Notes what already bears a description-file name (any case) in the directory.
void snapshot_preexisting() {
  preexisting.clear();
  dir_entries = 0;
  std::vector<std::string> names;
  if (!list_directory(".", names)) return;
  dir_entries = names.size();
  for (const std::string& n : names)
    if (bears_desc_name(n)) preexisting.push_back(n);
}

// Removes what the unpacker left under a description-file name: a file,
// link, FIFO or device by unlinking it, a directory only when it is empty
// (its content is never looked into).
void remove_left(const std::string& name) {
  if (is_real_directory(name)) {
    std::error_code ec;
    std::filesystem::remove(name, ec);
  } else {
    delete_file(name);
  }
}

// Makes sure no earlier attempt left anything under name.
void clear_stale(const std::string& name) {
  if (!name.empty() && path_exists(name) && !is_preexisting(name)) remove_left(name);
}

// Adds the names that appeared since the last look to appeared; false (and
// from then on for the run) when the watch cannot tell them.
bool update_appeared() {
  if (!watching) return false;
  std::vector<std::string> got;
  if (!watch.take(got)) {
    watching = false;
    appeared.clear();
    return false;
  }
  for (const std::string& n : got) {
    if (!bears_desc_name(n)) continue;
    auto at = std::lower_bound(appeared.begin(), appeared.end(), n);
    if (at == appeared.end() || *at != n) appeared.insert(at, n);
  }
  return true;
}

// Case variants of name that could be tried one by one instead of listing
// the directory: only while their number stays below the entries a listing
// would read (a lookup costs about half of a listed entry).
bool worth_probing(size_t letters) {
  return letters < 20 && (size_t{1} << letters) <= 2 * dir_entries + 2;
}

// The entry the unpacker wrote under a case variant of name, passing over
// those already refused: name itself, else the first variant in byte order.
// The variants are taken from the names that appeared while watched; without
// the watch, listing a big directory after every run would cost more than the
// unpacker start, so short names are looked up variant by variant, in byte
// order (capitals sort before small letters, the leftmost letter weighs most).
std::string locate_extracted(const std::string& name, const std::vector<std::string>& refused) {
  auto usable = [&](const std::string& n) {
    return !is_preexisting(n) && std::find(refused.begin(), refused.end(), n) == refused.end();
  };
  // Taken after every run, so that the events never pile up to a loss.
  const bool known = update_appeared();
  if (usable(name) && path_exists(name)) return name;
  // Any variant there that is not preexisting appeared while watched.
  if (known) {
    const std::string low = lower_ascii(name);
    for (const std::string& n : appeared)
      if (n != name && lower_ascii(n) == low && usable(n) && path_exists(n)) return n;
    return "";
  }
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i)
    if (upper_ascii(name[i]) != lower_ascii(name[i])) letters.push_back(i);
  if (worth_probing(letters.size())) {
    const size_t count = letters.size();
    std::string variant = name;
    for (size_t m = 0; m < (size_t{1} << count); ++m) {
      for (size_t j = 0; j < count; ++j) {
        char& c = variant[letters[j]];
        c = ((m >> (count - 1 - j)) & 1) ? lower_ascii(c) : upper_ascii(c);
      }
      if (variant != name && usable(variant) && path_exists(variant)) return variant;
    }
    return "";
  }
  for (const std::string& n : find_all_ci("", name))
    if (usable(n)) return n;
  return "";
}

// After the unpacker ran for desc_names[k]: reads the first 4094 bytes of
// the extracted file, if a regular one is there, as text mode stores them,
// into look.text, then removes it. Anything else found under the name (a
// link, FIFO, directory) is removed unread and the next variant tried. A
// regular file that cannot be opened or read leaves the archive not looked
// into; it is removed too.
void take_extracted(int k, Look& look) {
  std::vector<std::string> refused;
  for (;;) {
    const std::string got = locate_extracted(settings.desc_names[k], refused);
    if (got.empty()) return;
    const int handle = open_text_regular(got);
    const int err = errno;
    if (handle >= 0) {
      char buf[kDescReadMax];
      const long n = read_file_bytes(handle, buf, sizeof buf);
      const int read_err = errno;
      close_file(handle);
      delete_file(got);
      if (n < 0) {
        look.outcome = Outcome::NotLookedInto;
        look.why = "the extracted " + escape_controls(got) + " cannot be read: " + error_text(read_err);
        return;
      }
      // A NUL byte ends the text as it would end the stored string.
      look.text.assign(buf, strnlen(buf, static_cast<size_t>(n)));
      look.found = true;
      return;
    }
    const bool regular = is_plain_file(got);
    remove_left(got);
    if (regular) {
      look.outcome = Outcome::NotLookedInto;
      look.why = "the extracted " + escape_controls(got) + " cannot be opened: " + error_text(err);
      return;
    }
    refused.push_back(got);
  }
}

// Removes every case variant of name that the unpacker left once the file is
// done with: an unpacker may write a member twice in two cases, and a variant
// left behind would be taken by the next archive as its own description.
// Run only after the taken file is gone, so that on a file system that
// ignores case the variants name nothing.
void clear_case_forms(const std::string& name) {
  if (name.empty()) return;
  std::vector<std::string> gone;
  for (std::string left; !(left = locate_extracted(name, gone)).empty();) {
    remove_left(left);
    gone.push_back(left);
  }
}

// Runs the slot's unpacker for each description-file name in turn until one
// is extracted (look.found) or the file cannot be looked into; the outcome
// becomes StartFailed when the program could not be started.
void run_attempts(const ArchiverSlot& slot, const std::string& archive, Look& look) {
  for (int k = 0; look.outcome == Outcome::Ran && !look.found && k < kDescNames &&
                  !settings.desc_names[k].empty();
       ++k) {
    clear_stale(settings.desc_names[0]);
    if (k > 0) clear_stale(settings.desc_names[k]);
    if (settings.display) prepare_run_area();
    int result = run_program(slot.prog, unpacker_args(slot.opt, archive, settings.desc_names[k]),
                             settings.quiet != 0);
    if (settings.display) restore_after_run();
    check_signals();
    look.tried = k + 1;
    if (result == -1) {
      look.outcome = Outcome::StartFailed;
    } else if (result == 126 || result == 127) {
      // The shell's "not found" and "cannot run": the adapters say so when
      // their tool is missing, and no other name would fare better.
      look.outcome = Outcome::NotLookedInto;
      look.why = "its unpacker " + escape_controls(slot.prog) + " exited with " + std::to_string(result) +
                 " (a program it needs is missing or cannot run)";
    } else {
      take_extracted(k, look);
    }
  }
}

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

// The attempts of an "@archive" slot: each description-file name in turn is
// read from the archive in the process, framed like an unpacker run (the
// pause prompt stays), until one is found (look.found, its raw text in
// look.text) or the archive itself cannot be read.
void read_attempts(const std::string& archive, Look& look) {
  if (!archive_reader_available()) reader_unavailable();
  for (int k = 0; k < kDescNames && !settings.desc_names[k].empty(); ++k) {
    if (settings.display) prepare_run_area();
    const MemberRead got = read_archive_member(archive, settings.desc_names[k], look.text);
    if (settings.display) restore_after_run();
    check_signals();
    if (got == MemberRead::Found) {
      look.found = true;
      return;
    }
    if (got == MemberRead::Unreadable) {
      look.outcome = Outcome::NotLookedInto;
      look.why = "the archive cannot be opened or read";
      return;
    }
  }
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

// Describes one file, or in the Smart and VerySmart modes the group whose
// first member m is.
void describe_file(const FileEntry* m, int dest) {
  const bool grouped = settings.smart || settings.verysmart;
  const unsigned long listings = listing_failures();
  std::string entry_line;
  append_bounded(entry_line, m->name, kEntryLimit);
  std::string text;

  // The name field shows control bytes of the name as '?' by itself.
  if (settings.display) progress_step(entry_line, ++file_count);

  int slot = archiver_index(entry_line);
  Look look;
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
    if (is_archive_reader(archiver.prog))
      read_attempts(entry_line, look);
    else
      run_attempts(archiver, entry_line, look);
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
  for (int k = 0; k < look.tried; ++k) clear_case_forms(settings.desc_names[static_cast<size_t>(k)]);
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

const std::vector<std::string>& files_not_looked_into() { return not_looked_into; }

// The files that the built-in reader serves, or that no slot handles, need
// neither the watch nor the snapshot of what was there.
bool starts_unpacker(const GroupList& list) {
  const bool grouped = settings.smart || settings.verysmart;
  std::string name;
  for (const FileGroup* g = list.head; g; g = g->next) {
    for (const FileEntry* m = g->first; m; m = grouped ? nullptr : m->next) {
      name.clear();
      const int slot = archiver_index(append_bounded(name, m->name, kEntryLimit));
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

void describe_groups(GroupList& list, int dest_handle) {
  file_count = 0;
  if (!list.head) return;
  const bool grouped = settings.smart || settings.verysmart;
  appeared.clear();
  watching = false;
  preexisting.clear();
  if (starts_unpacker(list)) {
    watching = watch.start(".");
    snapshot_preexisting();
  }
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
  preexisting.clear();
  watch.stop();
  watching = false;
  appeared.clear();
}

}  // namespace qwil
