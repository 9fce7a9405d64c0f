// What the file services' own files share: reading a listing entry by entry,
// joining names, a file's identity, the text handles' descriptors, the legacy
// DOS attribute and retrying a call a signal cut short. Only src/platform's
// file services and their tests include this.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/entries.h"
#include "platform/process.h"

namespace qwil::files_detail {

// Counts a failed listing for listing_failures(); errno stays as it is.
void listing_failed();

// The process's file mode creation mask. It is the process's own and
// nothing in it changes it: read once.
inline mode_t process_umask() {
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// The directory to open for a path prefix: "." for none.
inline std::string dir_or_dot(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }

// dir and name joined by one '/'; name alone when dir is empty.
inline std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Calls fn with an entry's name, and its type as the listing tells it
// (DT_UNKNOWN where the file system does not) when fn wants that too.
template <class Fn>
void call_entry(Fn& fn, std::string_view name, unsigned char type) {
  if constexpr (std::is_invocable_v<Fn&, std::string_view, unsigned char>) {
    fn(name, type);
  } else {
    fn(name);
  }
}

// Calls sink(ctx, name, type) with every entry of path in the order the
// system gives them; false (errno set, nothing counted) when path cannot be
// listed or a read of the listing fails part way. The name is valid only
// during the call.
bool read_listing(const std::string& path, void (*sink)(void*, std::string_view, unsigned char), void* ctx);

// Calls fn with every entry name of path in the order the system gives them,
// "." and ".." always among them; false (and counted) when path cannot be
// listed or a read of the listing fails part way. Callers sort only what
// they keep: a big directory is read several times a pass.
template <class Fn>
bool each_entry(const std::string& path, Fn fn) {
  bool dot = false, dotdot = false;
  auto entry = [&](std::string_view n, unsigned char type) {
    dot |= n == ".";
    dotdot |= n == "..";
    call_entry(fn, n, type);
  };
  auto sink = [](void* ctx, std::string_view n, unsigned char type) { (*static_cast<decltype(entry)*>(ctx))(n, type); };
  if (!read_listing(path, sink, &entry)) {
    listing_failed();
    return false;
  }
  if (!dot) call_entry(fn, std::string_view("."), DT_DIR);
  if (!dotdot) call_entry(fn, std::string_view(".."), DT_DIR);
  return true;
}

// The identity of the file st describes.
inline FileId identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The stamp of the file st describes.
FileStamp stamp_of(const struct stat& st);

// Reads user.DOSATTRIB of path in its legacy text form; false when absent or in any other form.
bool read_dos_xattr(const std::string& path, uint16_t& bits);

// Opens with O_NONBLOCK (so that a FIFO cannot hold the open), keeps only
// regular files, then clears O_NONBLOCK unless blocking is false; links are
// followed only when asked.
// size, when given, gets the file's size, and st its whole status.
int open_regular_fd(const char* path, int flags, mode_t mode, bool follow = false, uint64_t* size = nullptr,
                    bool blocking = true, struct stat* st_out = nullptr);

// The descriptor behind an open text handle, or -1.
int handle_fd(int handle);
// True for a handle of create_text_new: its file has the permissions of a
// new file already.
bool made_for_everyone(int handle);

// Retries a call cut short by a signal unless the run is to end.
template <class Call>
int retry_interrupted(Call call) {
  int r;
  while ((r = call()) != 0 && errno == EINTR && pending_signal() == 0) {
  }
  return r;
}

}  // namespace qwil::files_detail
