#include "base/alloc.h"

#include <cstdio>
#include <new>
#include <utility>

#include "base/report.h"

namespace qwil {

namespace {

std::function<bool(std::size_t)>& alloc_failure() {
  static std::function<bool(std::size_t)> fail;
  return fail;
}

}  // namespace

std::unique_ptr<unsigned char[]> alloc_or_exit(std::size_t size) {
  unsigned char* block = nullptr;
  if (!alloc_failure() || !alloc_failure()(size)) {
    block = new (std::nothrow) unsigned char[size];
  }
  if (block != nullptr) return std::unique_ptr<unsigned char[]>(block);

  report_memory_exhausted(size);
}

void report_memory_exhausted(std::size_t size) {
  // Fixed buffers only: the memory is gone, so the report asks for none.
  char amount[64] = "memory";
  if (size > 0) std::snprintf(amount, sizeof amount, "%zu bytes", size);
  char line[192], box[192];
  std::snprintf(line, sizeof line,
                "Memory allocation error when allocating %s.\n"
                "Maybe you have selected too much files to describe.\n",
                amount);
  std::snprintf(box, sizeof box,
                "Memory allocation error when allocating %s.  "
                "Maybe you have selected too much files to describe.",
                amount);
  stop_run(1, ReportTo::Output, line, box);
}

namespace {

// Lists, names and texts grow through the standard containers; when one of
// them cannot get memory the run ends the same way as a fixed buffer would,
// with the pass undone, instead of dying on an uncaught exception.
void on_new_failure() { report_memory_exhausted(0); }

}  // namespace

void install_memory_handler() { std::set_new_handler(on_new_failure); }

void set_alloc_failure(std::function<bool(std::size_t)> fail) {
  alloc_failure() = std::move(fail);
}

}  // namespace qwil
