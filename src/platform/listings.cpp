// Whole listings of a folder, sorted once read, and the count of the
// listings that failed.
#include "platform/listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "platform/entries.h"
#include "platform/files_shared.h"

namespace qwil {

using namespace files_detail;

namespace {

unsigned long g_listing_failures = 0;  // see listing_failures()
int g_listing_error = 0;                // errno of the latest of them
int g_here = -1;                        // see list_through()
bool g_here_read = false;               // its offset is past the start

}  // namespace

bool files_detail::read_listing(const std::string& path, void (*sink)(void*, std::string_view, unsigned char),
                                void* ctx) {
  // One buffer for every listing of the run: a folder of a tree costs no
  // allocation of its own (and no heap growing and shrinking back). A
  // listing made from a sink, while another is read, gets a buffer of its own.
  constexpr size_t kBuffer = 32 * 1024;
  alignas(struct dirent64) static char shared[kBuffer];
  static bool shared_busy = false;
  // The current directory through its handle (not while another listing
  // reads it): no open of its own, and a fresh handle needs no seek to its
  // start either.
  bool through = g_here >= 0 && path == "." && !shared_busy;
  if (through && g_here_read && lseek(g_here, 0, SEEK_SET) != 0) through = false;
  const int fd = through ? g_here : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (through) g_here_read = true;
  const bool nested = std::exchange(shared_busy, true);
  std::unique_ptr<char[]> own(nested ? new char[kBuffer] : nullptr);
  char* buf = nested ? own.get() : shared;
  int err = 0;
  for (;;) {
    const ssize_t got = getdents64(fd, buf, kBuffer);
    if (got < 0) {
      err = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      sink(ctx, std::string_view(e->d_name), e->d_type);
      at += e->d_reclen;
    }
  }
  shared_busy = nested;
  // A handle that cannot be read (one only to come back through) is
  // passed over from then on.
  if (through && err == EBADF) {
    g_here = -1;
    return read_listing(path, sink, ctx);
  }
  if (!through) close(fd);
  errno = err;
  return err == 0;
}

void list_through(int dir_handle, bool fresh) {
  g_here = dir_handle;
  g_here_read = !fresh;
}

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
