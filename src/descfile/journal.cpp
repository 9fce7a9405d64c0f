// The journal as a small text file: a first line naming it, a second naming
// the folder it belongs to, one line per record, and a last line "end". A
// journal without that line was cut short while being written, so its pass
// had changed nothing yet.
#include "descfile/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/ascii.h"
#include "platform/file_services.h"
#include "platform/files.h"

namespace qwil {

namespace {

constexpr char kHeader[] = "qwil journal 2";
constexpr size_t kMaxBytes = 1 << 20;  // far more than nine names in every case need

// True for a name the pass itself makes: "qwtmp", a number, ".$$$".
bool is_temp_name(const std::string& name) {
  const std::string prefix = "qwtmp", suffix = ".$$$";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  for (size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
    if (!is_digit(name[i])) return false;
  return true;
}

// True for a name of an entry of the folder itself that a line can hold.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\n\r") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The line that names the folder a journal was written in: its device and
// inode, so that a journal that came with a copied or downloaded folder is
// never taken for one of this folder ("" when the folder cannot be told).
std::string folder_line() {
  FileId id;
  if (path_identity(".", id) != 0) return "";
  return "folder " + std::to_string(id.dev) + " " + std::to_string(id.ino);
}

bool bears_one_of(const std::string& name, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return equal_ci(name, n); });
}

// A decimal number of at most 19 digits, whole.
bool parse_number(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The next word of line from at (up to a blank or the end); at moves past it.
std::string next_word(const std::string& line, size_t& at) {
  const size_t blank = line.find(' ', at);
  std::string word = line.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
  at = blank == std::string::npos ? line.size() : blank + 1;
  return word;
}

// Parses the lines of a journal ending in "end"; false when one of them is
// not what a pass writes.
bool parse(const std::vector<std::string>& lines, Journal& j) {
  if (lines.size() < 2 || lines[0] != kHeader || lines[1].compare(0, 7, "folder ") != 0) return false;
  const std::string folder = folder_line();
  j.this_folder = !folder.empty() && lines[1] == folder;
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t at = 0;
    const std::string tag = next_word(line, at);
    if (at >= line.size()) return false;
    if (tag == "name" && is_plain_name(line.substr(at))) {
      j.desc_names.push_back(line.substr(at));
    } else if (tag == "aside") {
      AsideFile a;
      uint64_t mtime = 0;
      a.temp = next_word(line, at);
      if (!parse_number(next_word(line, at), a.ino) || !parse_number(next_word(line, at), a.size) ||
          !parse_number(next_word(line, at), mtime) || at >= line.size())
        return false;
      a.mtime_ns = static_cast<int64_t>(mtime);
      a.own = line.substr(at);
      // Only the folder's own description files are ever moved aside.
      if (!is_temp_name(a.temp) || !is_plain_name(a.own) || !bears_one_of(a.own, j.desc_names)) return false;
      j.aside.push_back(std::move(a));
    } else {
      return false;
    }
  }
  return true;
}

// Why what stands under the journal's name is no journal of this user's
// passes; "" when it may be one.
std::string untrusted(const FileStamp& st) {
  const std::string odd = why_not_plain(st);
  if (!odd.empty()) return "it " + odd;
  if (st.uid != own_uid()) return "it belongs to user " + std::to_string(st.uid);
  if ((st.mode & 07777) != 0600) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.mode & 07777));
    return std::string("its mode is ") + mode + ", not 0600";
  }
  return "";
}

}  // namespace

int write_journal(const Journal& j, int dir_handle) {
  const std::string folder = folder_line();
  std::string text = std::string(kHeader) + "\n" + folder + "\n";
  bool ok = !folder.empty();
  for (const std::string& n : j.desc_names) {
    ok &= is_plain_name(n);
    text += "name " + n + "\n";
  }
  for (const AsideFile& a : j.aside) {
    ok &= is_plain_name(a.own) && is_temp_name(a.temp) && a.mtime_ns >= 0;
    text += "aside " + a.temp + " " + std::to_string(a.ino) + " " + std::to_string(a.size) + " " +
            std::to_string(a.mtime_ns) + " " + a.own + "\n";
  }
  text += "end\n";
  if (!ok) {
    errno = EINVAL;
    return -1;
  }
  FileServices& fs = file_services();
  const int h = fs.create_exclusive(kJournalName);
  if (h < 0) return -1;
  const long wrote = fs.write(h, text.data(), text.size());
  int err = wrote == static_cast<long>(text.size()) ? 0 : (errno != 0 ? errno : ENOSPC);
  if (err == 0 && fs.sync(h) != 0) err = errno;
  if (fs.close(h) != 0 && err == 0) err = errno;
  if (err == 0 && fs.sync_directory(dir_handle) != 0) err = errno;
  if (err != 0) {
    fs.delete_file(kJournalName);  // half a journal must not outlive its failure
    errno = err;
    return -1;
  }
  return 0;
}

JournalRead read_journal(Journal& j, std::string* why) {
  j = Journal{};
  auto unusable = [why](const std::string& text) {
    if (why) *why = text;
    errno = EINVAL;
    return JournalRead::Unusable;
  };
  FileStamp st;
  const int there = file_services().look(kJournalName, &st);
  if (there == 0) return JournalRead::None;
  if (there < 0) return JournalRead::Failed;
  // Only a journal this user's pass wrote is ever acted on: in a folder
  // others may write to, one of theirs would name this user's files.
  std::string refused = untrusted(st);
  if (!refused.empty()) return unusable(refused);
  // Looked at again as opened: what was looked at may have been swapped.
  const int h = open_text_regular(kJournalName, st);
  if (h < 0) return errno == ENOENT ? JournalRead::None : JournalRead::Failed;
  refused = untrusted(st);
  if (!refused.empty()) {
    close_file(h);
    return unusable(refused);
  }
  std::string text;
  char buf[4096];
  long got;
  while ((got = read_file(h, buf, sizeof buf)) > 0 && text.size() <= kMaxBytes)
    text.append(buf, static_cast<size_t>(got));
  const int err = errno;
  close_file(h);
  if (got < 0) {
    errno = err;
    return JournalRead::Failed;
  }
  if (text.size() > kMaxBytes) return unusable("it is far larger than a journal");
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string::npos) break;  // a line cut short is no line
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  if (lines.empty() || lines.back() != "end") return JournalRead::Incomplete;
  if (parse(lines, j)) return JournalRead::Complete;
  j = Journal{};
  return unusable("it holds what no pass writes");
}

int remove_journal(bool flush, int dir_handle) {
  FileServices& fs = file_services();
  if (fs.delete_file(kJournalName) != 0 && errno != ENOENT) return -1;
  return flush ? fs.sync_directory(dir_handle) : 0;
}

int restore_own_files(const Journal& j, bool recovering, std::string* why) {
  FileServices& fs = file_services();
  // The first failure's errno and text: the looks after it set errno too.
  int err = 0;
  auto failed = [&](int e, const std::string& text = "") {
    if (err != 0) return;
    err = e != 0 ? e : EIO;
    if (why) *why = text;
  };
  // An own file is in place when it was never moved or is back already:
  // its temporary name is free. -1 when that cannot be told.
  auto in_place = [&](const std::string& name) {
    for (const AsideFile& a : j.aside) {
      if (a.own != name) continue;
      const int there = fs.look(a.temp, nullptr);
      if (there != 0) return there < 0 ? -1 : 0;
      return 1;
    }
    return 0;
  };
  if (j.this_folder) {
    const unsigned long failures = listing_failures();
    for (const std::string& found : find_all_ci(".", j.desc_names)) {
      const int placed = in_place(found);
      if (placed < 0) failed(errno);
      if (placed != 0) continue;
      // What an unpacker left. The undo of an earlier run's pass removes no
      // directory with anything in it: whose that is, no journal can vouch.
      int removed;
      if (!recovering) {
        removed = remove_tree(found);
      } else if (is_real_directory(found)) {
        removed = remove_empty_directory(found);
        if (removed != 0 && (errno == ENOTEMPTY || errno == EEXIST)) {
          failed(errno, found + " is a directory with something in it, left as it is");
          continue;
        }
      } else {
        removed = fs.delete_file(found);
      }
      if (removed != 0 && errno != ENOENT) failed(errno);
    }
    int listing_err = 0;
    if (listing_failures(&listing_err) != failures) failed(listing_err);
  }
  for (auto it = j.aside.rbegin(); it != j.aside.rend(); ++it) {
    FileStamp st;
    const int there = fs.look(it->temp, &st);
    if (there < 0) failed(errno);
    if (there <= 0) continue;
    // Only the file that was moved aside goes back under the own name.
    if (st.id.ino != it->ino || st.size != it->size || st.mtime_ns != it->mtime_ns) {
      failed(EEXIST, it->temp + " is no longer the " + it->own + " moved aside there, left as it is");
      continue;
    }
    if (fs.rename_file(it->temp, it->own) == 0) continue;
    if (errno == EEXIST)
      failed(EEXIST, it->own + " stands where the file moved aside to " + it->temp + " belongs");
    else
      failed(errno);
  }
  if (err == 0) return 0;
  errno = err;
  return -1;
}

}  // namespace qwil
