#include "base/report.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/exit.h"
#include "base/settings.h"

namespace qwil {

namespace {

MessageBox g_message_box = nullptr;

// The display mode's half of a report: the box, or the error stream in a
// program without a screen.
void show_in_box(BoxEnd end, int exit_code, const char* text) {
  if (g_message_box != nullptr) {
    g_message_box(end, exit_code, text);
    return;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text);
}

// The line mode's half of a report: text as it is, every byte of it (a NUL
// from the input too), where to says.
void write_line_report(ReportTo to, std::string_view text) {
  const bool silenced = settings.quiet && (to == ReportTo::Output || to == ReportTo::ErrorsUnlessQuiet);
  if (silenced) return;
  std::FILE* stream = stdout;
  if (to == ReportTo::Errors || to == ReportTo::ErrorsUnlessQuiet) {
    std::fflush(stdout);
    stream = stderr;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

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

void register_message_box(MessageBox box) { g_message_box = box; }

void report(ReportTo to, BoxEnd end, const std::string& line_text, const std::string& box_text) {
  if (settings.display)
    show_in_box(end, 0, box_text.c_str());
  else
    write_line_report(to, line_text);
}

void stop_run(int exit_code, ReportTo to, std::string_view line_text, const char* box_text) {
  if (!settings.display)
    write_line_report(to, line_text);
  else if (box_text != nullptr)
    show_in_box(BoxEnd::Stop, exit_code, box_text);
  end_process(exit_code);
}

void stop_with(const std::string& text, int err, ReportTo to) {
  errno = err;
  const std::string shown = text + ": " + error_text(err);
  stop_run(1, to, (shown + "\n").c_str(), shown.c_str());
}

}  // namespace qwil
