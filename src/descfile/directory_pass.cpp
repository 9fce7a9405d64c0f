// The directory pass: collect the selected files, set the old destination
// file aside, carry its entries over, describe the new files, and keep the
// new destination file. Until the new file is complete an exit hook can put
// the directory back exactly as it was, so an early exit loses nothing.
#include "descfile/directory_pass.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "descfile/carry_over.h"
#include "descfile/output.h"
#include "extract/archive_run.h"
#include "extract/convert.h"
#include "platform/dirlock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/settings.h"
#include "screen/main_screen.h"
#include "select/groups.h"

namespace qwil {

namespace {

constexpr uint16_t kNewFileAttributes = kAttrHidden | kAttrArchive;
constexpr uint16_t kProtectBits = kAttrReadOnly | kAttrHidden | kAttrSystem;
constexpr const char* kTempDir = "./";
constexpr const char* kTempPrefix = "qwtmp";

bool line_mode_talks() { return !settings.quiet && !settings.display; }

// What one pass has changed so far; undo_pass puts all of it back.
struct PassState {
  std::string dest;  // the destination file, under its name on disk
  uint16_t saved_attributes = kNewFileAttributes;
  std::string old_temp;  // the old destination file set aside, "" when none
  int old_handle = -1;
  int new_handle = -1;
  bool new_created = false;
  std::vector<std::pair<std::string, std::string>> aside;  // own name, temporary name
  bool extracting = false;  // an extracted description file may be lying here
  bool finished = false;    // the new destination file is complete
};

// Every entry here bearing a description-file name, in any case, from one
// listing of the directory.
std::vector<std::string> find_description_files() {
  return find_all_ci(".", std::vector<std::string>(settings.desc_names.begin(), settings.desc_names.end()));
}

// Removes every file bearing a description-file name (any case): while the
// user's own are aside, such a file can only come from an unpacker.
void remove_extracted() {
  for (const std::string& found : find_description_files()) {
    // A directory would keep the user's file of that name from coming back.
    std::error_code ec;
    if (is_real_directory(found))
      std::filesystem::remove_all(found, ec);
    else
      delete_file(found);
  }
}

// Puts the directory back as it was before the pass: the unfinished new file
// removed, the moved files and the old destination file under their names.
void undo_pass(PassState& s) {
  if (s.finished) return;
  discard_output();
  if (s.new_handle >= 0) close_file(s.new_handle);
  s.new_handle = -1;
  if (s.new_created) delete_file(s.dest);
  s.new_created = false;
  if (s.extracting) remove_extracted();
  s.extracting = false;
  for (auto it = s.aside.rbegin(); it != s.aside.rend(); ++it) rename_file(it->second, it->first);
  s.aside.clear();
  if (s.old_handle >= 0) close_file(s.old_handle);
  s.old_handle = -1;
  if (!s.old_temp.empty() && rename_file(s.old_temp, s.dest) == 0)
    set_attributes(s.dest, s.saved_attributes);
  s.old_temp.clear();
  s.finished = true;
}

// A name that cannot stand in a destination line (it would break the line
// or the quoting).
bool storable(const std::string& name) { return name.find_first_of("\n\r\"") == std::string::npos; }

// Enters every file that a specification matches into the groups, under its
// name on disk.
void collect(const std::vector<std::string>& specs, GroupList& list) {
  for (const std::string& spec : specs) {
    FindRecord rec;
    if (find_first(spec, 0, rec) != 0) {
      if (settings.display && !settings.quiet)
        show_message(MessageVariant::Cursor, 0, "File not found: %s.", escape_controls(spec).c_str());
      continue;
    }
    do {
      if (storable(rec.name)) {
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
// ends with exit code 1.
[[noreturn]] void cannot_create(const std::string& dest) {
  if (settings.display)
    show_message(MessageVariant::Exit, 1, "Sorry, I can't create a new %s.", escape_controls(dest).c_str());
  else if (!settings.quiet)
    std::printf("Sorry, I can't create a new %s.", escape_controls(dest).c_str());
  end_process(1);
}

// Moves the old destination file (if any) aside under a temporary name and
// opens it; stops with exit code 1 when it cannot be moved.
void set_old_file_aside(PassState& s) {
  std::string found = find_name_ci(".", settings.destinationfile);
  s.dest = found.empty() ? settings.destinationfile : found;
  if (found.empty()) return;
  // Only a regular file can be read, rewritten and deleted safely.
  int probe = open_text_regular(s.dest);
  if (probe < 0) cannot_create(s.dest);
  close_file(probe);
  uint16_t attr = 0;
  if (get_attributes(s.dest, attr) != 0) cannot_create(s.dest);
  s.saved_attributes = attr;
  if (set_attributes(s.dest, attr & ~kProtectBits) != 0) print_error("Unable to set file attributes");
  std::string temp = temp_name(kTempDir, kTempPrefix);
  if (temp.empty() || rename_file(s.dest, temp) != 0) {
    int err = errno;
    set_attributes(s.dest, s.saved_attributes);
    stop_with("Sorry, I can't move " + escape_controls(s.dest) + " aside to rewrite it; it is left as it was", err);
  }
  s.old_temp = temp;
  s.old_handle = open_text_regular(temp);
  // Without its entries read, rewriting would drop every one of them.
  if (s.old_handle < 0) stop_with("Sorry, I can't read " + escape_controls(s.dest) + "; it is left as it was", errno);
}

// Moves every case variant of every description-file name aside.
void move_description_files_aside(PassState& s) {
  for (const std::string& own : find_description_files()) {
    std::string temp = temp_name(kTempDir, kTempPrefix);
    if (!temp.empty() && rename_file(own, temp) == 0) {
      s.aside.emplace_back(own, temp);
      continue;
    }
    // Left in place, it could be overwritten by an unpacker.
    if (path_exists(own)) stop_with("Sorry, I can't move " + escape_controls(own) + " aside", errno);
  }
}

// Puts the moved description files back under their own names, first
// clearing what an unpacker left under those names (a directory, say).
void move_description_files_back(PassState& s) {
  remove_extracted();
  while (!s.aside.empty()) {
    auto [own, temp] = s.aside.back();
    // Stopping undoes the pass, which tries this move once more.
    if (rename_file(temp, own) != 0) stop_with("Unable to move " + escape_controls(own) + " back from " + temp, errno);
    s.aside.pop_back();
  }
}

// Writes what is pending, closes the new file and keeps it (or deletes it when
// it received nothing); only then is the old file deleted.
void finish_destination(PassState& s) {
  int received = put_output(s.new_handle, nullptr);
  int closed = close_file(s.new_handle);
  s.new_handle = -1;
  if (closed != 0) destination_write_failed();
  if (received) {
    set_attributes(s.dest, s.saved_attributes);
  } else {
    delete_file(s.dest);
    s.new_created = false;
  }
  s.finished = true;
  if (s.old_handle >= 0) close_file(s.old_handle);
  s.old_handle = -1;
  if (!s.old_temp.empty() && delete_file(s.old_temp) != 0) {
    std::string text = "Unable to delete the old " + escape_controls(s.dest) + ", left as " + s.old_temp;
    print_error(text.c_str());
  }
  s.old_temp.clear();
}

// Steps of one pass over the current directory, recursion excepted.
void describe_this_directory(const std::vector<std::string>& specs) {
  if (settings.display) progress_reset();
  GroupList list;
  collect(specs, list);

  PassState state;
  int hook = add_exit_hook([&state] { undo_pass(state); });
  check_signals();
  set_old_file_aside(state);

  state.new_handle = create_text(state.dest);
  if (state.new_handle < 0) cannot_create(state.dest);
  state.new_created = true;

  if (settings.describe_all)
    replace_old_entries(list, state.old_handle, state.new_handle);
  else
    keep_old_entries(list, state.old_handle, state.new_handle);
  close_file(state.old_handle);
  state.old_handle = -1;
  check_signals();

  if (settings.display) {
    progress_total = (settings.smart || settings.verysmart) ? count_groups(list) : count_entries(list);
    show_progress_total(progress_total);
  }

  // Only an unpacker can put a description file here.
  const bool unpacking = starts_unpacker(list);
  if (unpacking) move_description_files_aside(state);
  state.extracting = unpacking;
  describe_groups(list, state.new_handle);
  check_signals();
  state.extracting = false;
  if (unpacking) move_description_files_back(state);

  finish_destination(state);
  remove_exit_hook(hook);
  groups_free(list);
}

// Waits for the lock of the current directory, saying why when it must wait.
void wait_for_directory(int here) {
  if (try_lock_directory(here) != 0) return;
  const char* text = "Waiting for another qwil run in this directory to finish...";
  if (settings.display) {
    show_message(MessageVariant::Cursor, 0, "%s", text);
  } else if (!settings.quiet) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text);
  }
  lock_directory(here);
}

// Goes back to the directory of the handle; a directory that cannot be got
// back to would make every later pass work in the wrong place.
void go_back(int here) {
  int back = here >= 0 ? return_to_directory(here) : change_dir("..");
  if (back != 0) {
    print_error("chdir");
    end_process(1);
  }
}

// Descends into every real subdirectory in byte order, depth first.
void describe_subdirectories(const std::vector<std::string>& specs, int here) {
  std::vector<std::string> names;
  if (!list_directory(".", names)) {
    if (line_mode_talks()) print_error("Unable to open directory");
    end_process(3);
  }
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    std::vector<std::string> probe;
    if (!is_real_directory(name) || !list_directory(name, probe)) continue;
    if (settings.display)
      show_message(MessageVariant::Cursor, 0, "Changing to %s:", escape_controls(name).c_str());
    else if (!settings.quiet)
      std::printf("Changing to %s:\n", escape_controls(name).c_str());
    if (change_dir(name) != 0) {
      print_error("chdir");
      continue;
    }
    describe_directory(specs);
    go_back(here);
  }
}

}  // namespace

void describe_directory(const std::vector<std::string>& specs) {
  int here = open_current_directory();
  wait_for_directory(here);
  describe_this_directory(specs);
  unlock_directory(here);
  if (settings.recursesubdirs) describe_subdirectories(specs, here);
  close_directory(here);
}

void describe_specs(const std::vector<std::string>& spec_list) {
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
}

}  // namespace qwil
