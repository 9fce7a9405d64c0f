// Finding and clearing what an unpacker left: see left_files.h.
#include "extract/left_files.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "base/escape.h"
#include "base/report.h"
#include "base/settings.h"
#include "extract/convert.h"
#include "platform/files.h"

namespace qwil {

namespace {

// Whether name equals one of the description-file names in any case.
bool bears_desc_name(const std::string& name) {
  for (const std::string& d : settings.desc_names)
    if (!d.empty() && equal_ci(d, name)) return true;
  return false;
}

// Removes what the unpacker left under a description-file name: a file,
// link, FIFO or device by unlinking it, a directory only when it is empty
// (its content is never looked into).
void remove_left(const std::string& name) {
  if (is_real_directory(name))
    remove_empty_directory(name);
  else
    delete_file(name);
}

}  // namespace

void LeftFiles::begin(bool unpacking) {
  appeared_.clear();
  watching_ = false;
  preexisting_.clear();
  if (unpacking) {
    watching_ = watch_.start(".");
    snapshot_preexisting();
  }
}

void LeftFiles::end() {
  preexisting_.clear();
  watch_.stop();
  watching_ = false;
  appeared_.clear();
}

bool LeftFiles::is_preexisting(const std::string& name) const {
  return std::find(preexisting_.begin(), preexisting_.end(), name) != preexisting_.end();
}

// Notes what already bears a description-file name (any case) in the directory.
void LeftFiles::snapshot_preexisting() {
  preexisting_.clear();
  dir_entries_ = 0;
  std::vector<std::string> names;
  if (!list_directory(".", names)) return;
  dir_entries_ = names.size();
  for (const std::string& n : names)
    if (bears_desc_name(n)) preexisting_.push_back(n);
}

void LeftFiles::clear_stale(const std::string& name) {
  if (!name.empty() && path_exists(name) && !is_preexisting(name)) remove_left(name);
}

// Adds the names that appeared since the last look to appeared_; false (and
// from then on for the pass) when the watch cannot tell them.
bool LeftFiles::update_appeared() {
  if (!watching_) return false;
  std::vector<std::string> got;
  if (!watch_.take(got)) {
    watching_ = false;
    appeared_.clear();
    return false;
  }
  for (const std::string& n : got) {
    if (!bears_desc_name(n)) continue;
    auto at = std::lower_bound(appeared_.begin(), appeared_.end(), n);
    if (at == appeared_.end() || *at != n) appeared_.insert(at, n);
  }
  return true;
}

// Case variants of name that could be tried one by one instead of listing
// the directory: only while their number stays below the entries a listing
// would read (a lookup costs about half of a listed entry).
bool LeftFiles::worth_probing(size_t letters) const {
  return letters < 20 && (size_t{1} << letters) <= 2 * dir_entries_ + 2;
}

// The entry the unpacker wrote under a case variant of name, passing over
// those already refused: name itself, else the first variant in byte order.
// The variants are taken from the names that appeared while watched; without
// the watch, listing a big directory after every run would cost more than the
// unpacker start, so short names are looked up variant by variant, in byte
// order (capitals sort before small letters, the leftmost letter weighs most).
std::string LeftFiles::locate_extracted(const std::string& name, const std::vector<std::string>& refused,
                                        int& look_error) {
  auto usable = [&](const std::string& n) {
    return !is_preexisting(n) && std::find(refused.begin(), refused.end(), n) == refused.end();
  };
  // A look that fails is no missing file: it is noted, so that the file is
  // not taken for one that gave no description.
  auto there = [&look_error](const std::string& n) {
    const int got = look_at(n);
    if (got < 0 && look_error == 0) look_error = errno != 0 ? errno : EIO;
    return got > 0;
  };
  // Taken after every run, so that the events never pile up to a loss.
  const bool known = update_appeared();
  if (usable(name) && there(name)) return name;
  // Any variant there that is not preexisting appeared while watched.
  if (known) {
    for (const std::string& n : appeared_)
      if (n != name && equal_ci(n, name) && usable(n) && there(n)) return n;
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
      if (variant != name && usable(variant) && there(variant)) return variant;
    }
    return "";
  }
  for (const std::string& n : find_all_ci("", name))
    if (usable(n)) return n;
  return "";
}

Taken LeftFiles::take(const std::string& name, std::string& text, std::string& why) {
  std::vector<std::string> refused;
  int look_error = 0;
  for (;;) {
    const std::string got = locate_extracted(name, refused, look_error);
    if (got.empty() && look_error != 0) {
      why = "the extracted " + escape_controls(name) + " cannot be looked for: " + error_text(look_error);
      return Taken::Failed;
    }
    if (got.empty()) return Taken::Nothing;
    const int handle = open_text_regular(got);
    const int err = errno;
    if (handle >= 0) {
      const bool read = read_description(handle, text);
      const int read_err = errno;
      close_file(handle);
      delete_file(got);
      if (!read) {
        why = "the extracted " + escape_controls(got) + " cannot be read: " + error_text(read_err);
        return Taken::Failed;
      }
      return Taken::Text;
    }
    const bool regular = is_plain_file(got);
    remove_left(got);
    if (regular) {
      why = "the extracted " + escape_controls(got) + " cannot be opened: " + error_text(err);
      return Taken::Failed;
    }
    refused.push_back(got);
  }
}

void LeftFiles::clear_case_forms(const std::string& name) {
  if (name.empty()) return;
  std::vector<std::string> gone;
  int look_error = 0;  // a name that cannot be looked at is not removed
  for (std::string left; !(left = locate_extracted(name, gone, look_error)).empty();) {
    remove_left(left);
    gone.push_back(left);
  }
}

}  // namespace qwil
