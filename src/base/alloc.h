// The one allocation route for the program's fixed buffers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace qwil {

// A fresh block of size bytes; when memory is exhausted prints or shows the
// memory message and ends the process with exit code 1.
std::unique_ptr<unsigned char[]> alloc_or_exit(std::size_t size);

// Prints or shows the memory message (size 0: no amount known) and ends the
// process with exit code 1.
[[noreturn]] void report_memory_exhausted(std::size_t size);

// Makes a failed allocation of the standard containers end like alloc_or_exit.
void install_memory_handler();

// Tests only: when set, a request for which fail(size) is true fails.
void set_alloc_failure(std::function<bool(std::size_t)> fail);

}  // namespace qwil
