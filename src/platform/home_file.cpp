#include "platform/home_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/settings.h"
#include "platform/listings.h"
#include "platform/text_handles.h"

namespace qwil {

namespace {

// Errors that mean "nothing of that name here": the search goes on.
bool absent(int err) { return err == ENOENT || err == ENOTDIR; }

// Looks for name in dir: the name found (exact first, else a case variant),
// "" when there is none; error gets the errno of a lookup that failed.
std::string find_in(const std::string& dir, const std::string& name, int& error) {
  error = 0;
  struct stat st;
  if (lstat((dir + name).c_str(), &st) == 0) return name;
  if (!absent(errno)) {
    error = errno;
    return name;
  }
  // The exact name is not there: only the listing is left to look in.
  int listing_error = 0;
  const unsigned long failures = listing_failures();
  const std::vector<std::string> found = find_all_ci(dir, name);
  if (listing_failures(&listing_error) != failures && !absent(listing_error)) error = listing_error;
  return found.empty() ? std::string() : found.front();
}

}  // namespace

HomeFile open_home_file(const std::string& name) {
  HomeFile result;
  for (const std::string* dir : {&settings.home_dir, &settings.data_dir}) {
    // An empty folder name would mean the current directory: never used.
    if (dir->empty()) continue;
    int error = 0;
    const std::string found = find_in(*dir, name, error);
    if (error != 0) {
      result.path = found.empty() ? *dir : *dir + found;
      result.error = error;
      return result;
    }
    if (found.empty()) continue;
    result.path = *dir + found;
    // open_text takes regular files only: a directory of that name is passed
    // over, and so is a file removed since the listing.
    result.handle = open_text(result.path);
    if (result.handle >= 0) return result;
    if (errno != EISDIR && errno != EINVAL && !absent(errno)) {
      result.error = errno;
      return result;
    }
  }
  result.path.clear();
  return result;
}

}  // namespace qwil
