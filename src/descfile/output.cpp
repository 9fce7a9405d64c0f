// The pending-output buffer of the destination file: lines are gathered and
// go to the file one block (at most 4094 characters) per write.
#include "descfile/output.h"

#include <algorithm>
#include <cerrno>

#include <cstdio>

#include "base/escape.h"
#include "base/report.h"
#include "base/settings.h"
#include "platform/cp437.h"
#include "platform/file_services.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/main_screen.h"

namespace qwil {

OutBuffer out_buffer;

namespace {

constexpr size_t kBlockLimit = 4095;  // pending text stays below this
constexpr char kDiskFull[] = "Couldn't write destination file (probably DESCRIPT.ION). Disk full ?";

// One queued text of fewer than kBlockLimit characters (or the final call
// when text is nullptr); the written flag as it stood, or 1 after a block.
int put_piece(int handle, const char* text, size_t n) {
  int result = out_buffer.written;
  std::string& pending = out_buffer.text;
  if (text != nullptr && pending.size() + n < kBlockLimit) {
    pending.append(text, n);
    return result;
  }
  const long wrote = file_services().write(handle, pending.data(), pending.size());
  if (wrote < 0 && text_file_not_creatable(handle)) destination_not_created(out_buffer.dest, out_buffer.file, errno);
  if (wrote < 0 || static_cast<size_t>(wrote) < pending.size()) destination_write_failed();
  if (!pending.empty()) {
    out_buffer.written = text != nullptr ? 1 : 0;
    result = 1;
  }
  pending.clear();
  if (text != nullptr) pending.append(text, n);
  return result;
}

}  // namespace

int put_output(int handle, const std::string* text) {
  check_signals();
  if (out_buffer.text.capacity() < kBlockLimit) out_buffer.text.reserve(kBlockLimit);
  if (text == nullptr) return put_piece(handle, nullptr, 0);
  if (out_buffer.mark) {
    out_buffer.mark = false;
    put_piece(handle, kUtf8Mark, sizeof kUtf8Mark - 1);
  }
  // A text too long for one block goes in pieces of at most 4094 characters,
  // so it reaches the file whole and every block stays within the limit.
  const size_t piece = kBlockLimit - 1;
  int result = 0;
  for (size_t at = 0; at < text->size() || at == 0; at += piece) {
    const size_t n = std::min(piece, text->size() - at);
    result |= put_piece(handle, text->data() + at, n);
  }
  return result;
}

void name_output(const std::string& dest, const std::string& file) {
  out_buffer.dest = dest;
  out_buffer.file = file;
}

[[noreturn]] void destination_not_created(const std::string& dest, const std::string& what, int err) {
  if (settings.display)
    show_message(MessageVariant::Exit, 1, "Sorry, I can't create a new %s.", escape_controls(dest).c_str());
  else if (!settings.quiet)
    std::printf("Sorry, I can't create a new %s.", escape_controls(dest).c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", escape_controls(what).c_str(), error_text(err).c_str());
  end_process(1);
}

[[noreturn]] void destination_write_failed() {
  stop_with(kDiskFull, errno, ReportTo::ErrorsUnlessQuiet);
}

void stop_if_listing_failed(unsigned long mark) {
  int err = 0;
  if (listing_failures(&err) != mark) stop_with("Unable to list the directory, so this pass is undone", err);
}

void discard_output() {
  out_buffer.text.clear();
  out_buffer.written = 0;
  begin_output(false, false);
}

void begin_output(bool utf8, bool mark) {
  out_buffer.utf8 = utf8;
  out_buffer.mark = mark;
}

std::string output_text(const std::string& cp437) {
  return out_buffer.utf8 ? cp437_text_to_utf8(cp437) : cp437;
}

}  // namespace qwil
