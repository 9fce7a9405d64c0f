// Buffered writing of the destination file: lines are gathered and written
// in blocks of at most 4094 characters.
#pragma once

#include <string>

namespace qwil {

struct OutBuffer {
  std::string text;   // pending text, at most 4094 characters
  int written = 0;    // 1 once a block of the current file was written
  bool utf8 = false;  // new descriptions of the current file go in UTF-8
  bool mark = false;  // the UTF-8 byte-order mark still goes before the first text
  std::string dest;   // the destination file, as messages name it
  std::string file;   // the file the new one is made as, until it is put in place
};

// The UTF-8 byte-order mark, as a file that declares its encoding starts.
inline constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// The one pending-output buffer of the program.
extern OutBuffer out_buffer;

// With text: queues it, writing the pending block first when it does not fit.
// Without (nullptr): writes what is pending and returns 1 when the file has
// received anything since the previous final call, else 0. A short write
// reports "Couldn't write destination file (probably DESCRIPT.ION). Disk full ?"
// (in the message box in display mode, nothing in quiet line mode) and ends
// with exit code 1.
int put_output(int handle, const std::string* text);

// Forgets pending text without writing it (a pass being undone).
void discard_output();

// Starts the output of a destination file: with utf8 its new descriptions
// are written in UTF-8, with mark the byte-order mark goes before its first
// text (a file that receives none stays empty).
void begin_output(bool utf8, bool mark);

// The description text of a new line as the current file takes it: the
// CP437 bytes, or their UTF-8 form for a UTF-8 file.
std::string output_text(const std::string& cp437);

// Names the destination file of the output and the file it is made as (for
// a file made only once it differs from the old one, see
// create_text_unless_same).
void name_output(const std::string& dest, const std::string& file);

// The new destination file cannot be made: "Sorry, I can't create a new
// DEST." on standard output without a line end (in the message box in
// display mode, nothing in quiet line mode), the system's reason for what
// (the file that could not be made) on the error stream, exit code 1.
[[noreturn]] void destination_not_created(const std::string& dest, const std::string& what, int err);

// The destination file could not be written (a short write, a failed close):
// the disk-full report of put_output, then exit code 1.
[[noreturn]] void destination_write_failed();

// Stops the run as stop_with does when a directory listing has failed since
// listing_failures() gave mark: a pass must not go on from a blind look at
// its folder (it would take the user's file for an extracted one, or write
// "no description" for an archive whose description it did not see).
void stop_if_listing_failed(unsigned long mark);

}  // namespace qwil
