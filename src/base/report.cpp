#include "base/report.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/exit.h"
#include "base/settings.h"

namespace qwil {

namespace {

StopBox g_stop_box = nullptr;

}  // namespace

std::string error_text(int err) {
  std::string text = std::strerror(err);
  if (err == EMFILE) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      text += " (this process may have at most " + std::to_string(limit.rlim_cur) + " files open at once)";
  } else if (err == ENFILE) {
    text += " (the system's limit on open files was reached)";
  }
  return text;
}

void register_stop_box(StopBox box) { g_stop_box = box; }

void stop_run(int exit_code, ReportTo to, const char* line_text, const char* box_text) {
  if (settings.display) {
    if (g_stop_box != nullptr) g_stop_box(exit_code, box_text);
    // No screen in this program: the error stream still gets the report.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", box_text);
  } else if (to == ReportTo::Errors) {
    std::fflush(stdout);
    std::fputs(line_text, stderr);
  } else if (!settings.quiet) {
    std::fputs(line_text, stdout);
  }
  end_process(exit_code);
}

void stop_with(const std::string& text, int err) {
  errno = err;
  const std::string shown = text + ": " + error_text(err);
  stop_run(1, ReportTo::Errors, (shown + "\n").c_str(), shown.c_str());
}

}  // namespace qwil
