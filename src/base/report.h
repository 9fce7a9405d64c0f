// The one way a problem reaches the user: in display mode the message box the
// screen registers, else a line on the stream the problem belongs to (quiet
// silences the lines meant for the user only); a problem that ends the run
// then ends the process with its exit code.
#pragma once

#include <string>
#include <string_view>

namespace qwil {

// The system's text for errno err; for a limit that was hit (too many open
// files in this process or in the system) it says what the limit is.
std::string error_text(int err);

// Where a line-mode report goes, and whether quiet silences it.
enum class ReportTo {
  Output,             // standard output, nothing when quiet
  OutputEvenQuiet,    // standard output, also when quiet
  Errors,             // the error stream, always
  ErrorsUnlessQuiet,  // the error stream, nothing when quiet
};

// How the message box ends a message: Plain gives the window back to the
// whole screen, Cursor also puts the cursor on the first row of the run
// area, Stop ends the process with the exit code.
enum class BoxEnd { Plain, Cursor, Stop };

// Shows text in the message box and ends it as end says.
using MessageBox = void (*)(BoxEnd end, int exit_code, const char* text);
// Makes box the display mode's way of showing a report.
void register_message_box(MessageBox box);

// Reports a problem the run goes on after: in display mode box_text in the
// registered box (on the error stream when no screen registered one), else
// line_text (printed as it is) as to says.
void report(ReportTo to, BoxEnd end, const std::string& line_text, const std::string& box_text);

// Reports a problem that ends the run and ends the process with exit_code:
// as report does, the box ending with the exit; a null box_text says nothing
// in display mode. Takes no std::string so that the memory report allocates
// nothing in line mode.
[[noreturn]] void stop_run(int exit_code, ReportTo to, std::string_view line_text, const char* box_text);

// Reports a failure that stops the run with the system's reason for err (in
// the message box in display mode, else on the error stream as to says) and
// ends with exit code 1.
[[noreturn]] void stop_with(const std::string& text, int err, ReportTo to = ReportTo::Errors);

}  // namespace qwil
