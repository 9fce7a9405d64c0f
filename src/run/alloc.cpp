#include "run/alloc.h"

#include <cstdio>
#include <new>
#include <utility>

#include "platform/process.h"
#include "run/settings.h"
#include "screen/main_screen.h"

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

  if (!settings.quiet && !settings.display) {
    std::printf("Memory allocation error when allocating %zu bytes.\n"
                "Maybe you have selected too much files to describe.\n",
                size);
  }
  if (settings.display) {
    show_message(MessageVariant::Exit, 1,
                 "Memory allocation error when allocating %zu bytes.  "
                 "Maybe you have selected too much files to describe.",
                 size);
  }
  end_process(1);
}

void set_alloc_failure(std::function<bool(std::size_t)> fail) {
  alloc_failure() = std::move(fail);
}

}  // namespace qwil
