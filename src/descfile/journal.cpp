// The journal as a small text file: a first line naming it, a second naming
// the folder it belongs to, one line per record, and a last line "end". A
// journal without that line was cut short while being written, so its pass
// had changed nothing yet.
#include "descfile/journal.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "platform/file_services.h"
#include "platform/files.h"

namespace qwil {

namespace {

constexpr char kHeader[] = "qwil journal 1";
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

// Parses the lines of a journal ending in "end"; false when one of them is
// not what a pass writes.
bool parse(const std::vector<std::string>& lines, Journal& j) {
  const std::string folder = folder_line();
  if (lines.size() < 2 || lines[0] != kHeader || folder.empty() || lines[1] != folder) return false;
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    const std::string tag = line.substr(0, blank), rest = line.substr(blank + 1);
    if (tag == "name" && is_plain_name(rest)) {
      j.desc_names.push_back(rest);
    } else if (tag == "aside") {
      const size_t second = rest.find(' ');
      if (second == std::string::npos) return false;
      std::string temp = rest.substr(0, second), own = rest.substr(second + 1);
      // Only the folder's own description files are ever moved aside.
      if (!is_temp_name(temp) || !is_plain_name(own) || !bears_one_of(own, j.desc_names)) return false;
      j.aside.emplace_back(std::move(own), std::move(temp));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int write_journal(const Journal& j) {
  const std::string folder = folder_line();
  std::string text = std::string(kHeader) + "\n" + folder + "\n";
  bool ok = !folder.empty();
  for (const std::string& n : j.desc_names) {
    ok &= is_plain_name(n);
    text += "name " + n + "\n";
  }
  for (const auto& [own, temp] : j.aside) {
    ok &= is_plain_name(own) && is_plain_name(temp);
    text += "aside " + temp + " " + own + "\n";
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
  if (err == 0 && fs.sync_directory(-1) != 0) err = errno;
  if (err != 0) {
    fs.delete_file(kJournalName);  // half a journal must not outlive its failure
    errno = err;
    return -1;
  }
  return 0;
}

JournalRead read_journal(Journal& j) {
  j = Journal{};
  if (!path_exists(kJournalName)) return JournalRead::None;
  const int h = open_text_regular(kJournalName);
  if (h < 0) return JournalRead::Unusable;
  std::string text;
  char buf[4096];
  long got;
  while ((got = read_file(h, buf, sizeof buf)) > 0 && text.size() <= kMaxBytes)
    text.append(buf, static_cast<size_t>(got));
  const int err = got < 0 ? errno : EINVAL;
  close_file(h);
  if (got < 0 || text.size() > kMaxBytes) {
    errno = err;
    return JournalRead::Unusable;
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string::npos) break;  // a line cut short is no line
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  if (lines.empty() || lines.back() != "end") return JournalRead::Incomplete;
  if (parse(lines, j)) return JournalRead::Complete;
  errno = EINVAL;  // no journal of ours: whatever errno held before is no reason
  return JournalRead::Unusable;
}

int remove_journal(bool flush) {
  FileServices& fs = file_services();
  if (fs.delete_file(kJournalName) != 0 && errno != ENOENT) return -1;
  return flush ? fs.sync_directory(-1) : 0;
}

int restore_own_files(const Journal& j) {
  FileServices& fs = file_services();
  // The first failure's errno: the looks after it set errno too.
  int err = 0;
  auto failed = [&err](int e) {
    if (err == 0) err = e != 0 ? e : EIO;
  };
  // An own file is in place when it was never moved or is back already: its
  // temporary name is free.
  auto in_place = [&](const std::string& name) {
    return std::any_of(j.aside.begin(), j.aside.end(),
                       [&](const auto& a) { return a.first == name && !fs.path_exists(a.second); });
  };
  const unsigned long failures = listing_failures();
  for (const std::string& found : find_all_ci(".", j.desc_names))
    if (!in_place(found) && remove_tree(found) != 0) failed(errno);  // an unpacker's directory goes whole
  int listing_err = 0;
  if (listing_failures(&listing_err) != failures) failed(listing_err);
  for (auto it = j.aside.rbegin(); it != j.aside.rend(); ++it)
    if (fs.path_exists(it->second) && fs.rename_file(it->second, it->first) != 0) failed(errno);
  if (err == 0) return 0;
  errno = err;
  return -1;
}

}  // namespace qwil
