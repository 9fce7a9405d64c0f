#include "platform/dirwatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qwil {

namespace {

bool g_enabled = true;

}  // namespace

DirWatch::~DirWatch() {
  stop();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool DirWatch::start(const std::string& dir) {
  stop();
  if (!g_enabled) return false;
  if (fd_ < 0) {
    // Close-on-exec: a child must not hold the watch, or keep it alive.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
  }
  // What an earlier watch left queued (its names, the note of its removal)
  // belongs to another directory.
  drain(nullptr);
  wd_ = inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
  if (wd_ < 0) return false;
  complete_ = true;
  return true;
}

void DirWatch::stop() {
  if (wd_ >= 0) inotify_rm_watch(fd_, wd_);  // fails harmlessly when the system ended it
  wd_ = -1;
  complete_ = false;
}

void DirWatch::drain(std::vector<std::string>* names) {
  // Room for many events at once; a name is at most NAME_MAX + 1 bytes.
  alignas(struct inotify_event) char buf[64 * 1024];
  for (;;) {
    ssize_t got = read(fd_, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) complete_ = false;  // EAGAIN: nothing more queued
      break;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
      struct inotify_event ev;
      std::memcpy(&ev, buf + at, sizeof ev);
      const char* name = buf + at + sizeof ev;
      at += static_cast<ssize_t>(sizeof ev + ev.len);
      if (!names) continue;
      // Lost events (reported for the whole instance), or the watch ended
      // (the directory removed, its file system unmounted): what appeared
      // can no longer be told.
      if (ev.mask & IN_Q_OVERFLOW) complete_ = false;
      if (ev.wd != wd_) continue;
      if (ev.mask & (IN_IGNORED | IN_UNMOUNT)) complete_ = false;
      if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && ev.len > 0)
        names->emplace_back(name, strnlen(name, ev.len));
    }
  }
}

bool DirWatch::take(std::vector<std::string>& names) {
  if (wd_ < 0) return false;
  drain(&names);
  return complete_;
}

void set_dirwatch_enabled(bool enabled) { g_enabled = enabled; }

}  // namespace qwil
