// The one way a problem that ends the run reaches the user: in display mode
// the message box the screen registers, else a line on the stream the problem
// belongs to; then the process ends with the problem's exit code.
#pragma once

#include <string>

namespace qwil {

// The system's text for errno err; for a limit that was hit (too many open
// files in this process or in the system) it says what the limit is.
std::string error_text(int err);

// Where a line-mode report goes: standard output (nothing when quiet) or the
// error stream (always).
enum class ReportTo { Output, Errors };

// Shows text in the message box and ends the process with exit_code.
using StopBox = void (*)(int exit_code, const char* text);
// Makes box the display mode's way of showing a stopping problem.
void register_stop_box(StopBox box);

// Reports a problem that ends the run and ends the process with exit_code:
// in display mode box_text in the registered box (on the error stream when
// no screen registered one), else line_text (printed as it is) as to says.
// Takes plain strings so that the memory report allocates nothing in line mode.
[[noreturn]] void stop_run(int exit_code, ReportTo to, const char* line_text, const char* box_text);

// Reports a failure that stops the run with the system's reason for err (in
// the message box in display mode, else on the error stream) and ends with
// exit code 1.
[[noreturn]] void stop_with(const std::string& text, int err);

}  // namespace qwil
