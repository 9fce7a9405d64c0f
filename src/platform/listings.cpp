// Whole listings of a folder, sorted once read, and the count of the
// listings that failed.
#include "platform/listings.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/ascii.h"
#include "platform/entries.h"
#include "platform/files_shared.h"

namespace qwil {

using namespace files_detail;

namespace {

unsigned long g_listing_failures = 0;  // see listing_failures()
int g_listing_error = 0;                // errno of the latest of them

}  // namespace

void files_detail::listing_failed() {
  ++g_listing_failures;
  g_listing_error = errno;
}

bool list_directory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  if (!each_entry(path, [&](std::string_view n) { names.emplace_back(n); })) return false;
  std::sort(names.begin(), names.end());
  return true;
}

bool list_subdirectories(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::vector<std::string> unknown;
  if (!each_entry(path, [&](std::string_view n, unsigned char type) {
        if (n == "." || n == "..") return;
        // The listing's type is the entry's own (a link shows as a link);
        // only where the file system gives none is the entry looked at.
        if (type == DT_DIR) names.emplace_back(n);
        else if (type == DT_UNKNOWN) unknown.emplace_back(n);
      }))
    return false;
  for (std::string& n : unknown)
    if (is_real_directory(join(path, n))) names.push_back(std::move(n));
  std::sort(names.begin(), names.end());
  return true;
}

unsigned long listing_failures(int* last_error) {
  if (last_error) *last_error = g_listing_error;
  return g_listing_failures;
}

std::string find_name_ci(const std::string& dir, const std::string& name) {
  if (name.empty()) return "";
  if (path_exists(join(dir, name))) return name;
  std::vector<std::string> all = find_all_ci(dir, name);
  return all.empty() ? std::string() : all.front();
}

std::vector<std::string> find_all_ci(const std::string& dir, const std::string& name) {
  return find_all_ci(dir, std::vector<std::string>{name});
}

std::vector<std::string> find_all_ci(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  each_entry(dir_or_dot(dir), [&](std::string_view n) {
    for (const std::string& name : names)
      if (!name.empty() && equal_ci(n, name)) {
        found.emplace_back(n);
        break;
      }
  });
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace qwil
