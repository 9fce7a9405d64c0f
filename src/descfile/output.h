// Buffered writing of the destination file: lines are gathered and written
// in blocks of at most 4094 characters.
#pragma once

#include <string>

namespace qwil {

struct OutBuffer {
  std::string text;   // pending text, at most 4094 characters
  int written = 0;    // 1 once a block of the current file was written
};

// The one pending-output buffer of the program.
extern OutBuffer out_buffer;

// With text: queues it, writing the pending block first when it does not fit.
// Without (nullptr): writes what is pending and returns 1 when the file has
// received anything since the previous final call, else 0. A short write
// reports "Couldn't write destination file (probably DESCRIPT.ION). Disk full ?"
// (unless quiet or display) and ends with exit code 1.
int put_output(int handle, const std::string* text);

// Forgets pending text without writing it (a pass being undone).
void discard_output();

// The destination file could not be written (a short write, a failed close):
// the disk-full report of put_output, then exit code 1.
[[noreturn]] void destination_write_failed();

// Reports a failure that stops the run with the system's reason for err (in
// the message box in display mode, else on the error stream) and ends with
// exit code 1.
[[noreturn]] void stop_with(const std::string& text, int err);

// Stops the run as stop_with does when a directory listing has failed since
// listing_failures() gave mark: a pass must not go on from a blind look at
// its folder (it would take the user's file for an extracted one, or write
// "no description" for an archive whose description it did not see).
void stop_if_listing_failed(unsigned long mark);

}  // namespace qwil
