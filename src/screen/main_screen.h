// The display-mode main screen: frame, names, counters, progress bar, message
// box, description window and run area.
#pragma once

#include <string>

namespace qwil {

// Units of the current directory pass, set by the pass in display mode.
extern int progress_total;

enum class MessageVariant {
  Plain,   // window back to the whole screen, cursor at (1,1)
  Cursor,  // then the cursor to column 1, row 16
  Exit,    // then end the process with the given code
};

// Draws the main screen, once, after switching to text mode 3.
void draw_main_screen();
// One message in the message box (printf-style format).
void show_message(MessageVariant variant, int exit_code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void progress_reset();
void show_progress_total(int total);
// Moves the current name to the last-name field, shows name and the counters,
// then prepare_run_area.
void progress_step(const std::string& name, int file_count);
// Clears the run area (rows 16-25), saves the screen; window left on the area.
void prepare_run_area();
// Whole screen again; with pause the prompt and a key; the saved screen back.
void restore_after_run();
// The converted description in the description window.
void show_description(const std::string& text);
// The closing prompt "Ready, press any key to return to DOS......" and a key.
void show_closing_prompt();

}  // namespace qwil
