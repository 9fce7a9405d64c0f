#include "screen/main_screen.h"

#include <cstdarg>
#include <cstdint>
#include <string>

#include "base/escape.h"
#include "base/report.h"
#include "base/settings.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace qwil {

int progress_total = 0;

namespace {

constexpr int kBarCells = 29;

// The screen as it was before the unpacker's run, put back after it.
uint8_t g_screen_copy[kCols * kRows * 2];

// Light grey, or black on black when quiet hides the unpacker's output.
int resting_colour() { return settings.quiet ? kBlack : kLightGrey; }

void whole_screen() { set_window(1, 1, kCols, kRows); }

void write_at(int col, int row, std::string_view text) {
  move_cursor(col, row);
  window_write(text);
}

// One 80-column frame row: first, fill up to column 38, the divider in 39,
// inner fill up to 79, last.
std::string frame_row(char first, char fill, char divider, char inner, char last) {
  std::string row(1, first);
  row.append(37, fill);
  row.push_back(divider);
  row.append(40, inner);
  row.push_back(last);
  return row;
}

std::string main_frame() {
  std::string top(1, '\xC9');
  top.append(37, '\xCD');
  top.push_back('\xD1');
  top.append(12, '\xCD');
  top += "\xB9" "Description:" "\xCC";
  top.append(14, '\xCD');
  top.push_back('\xBB');
  std::string frame = top;
  std::string plain = frame_row('\xBA', ' ', '\xB3', ' ', '\xBA');
  frame += plain;
  frame += frame_row('\xC7', '\xC4', '\xB4', ' ', '\xBA');
  for (int row = 4; row <= 14; ++row) frame += plain;
  frame += frame_row('\xC8', '\xCD', '\xCF', '\xCD', '\xBC');
  return frame;
}

// Text cut to n characters and filled with blanks up to n.
std::string padded(std::string_view text, size_t n) {
  std::string out(text.substr(0, n));
  out.resize(n, ' ');
  return out;
}

// One part of a name for a field of n cells: as it is when it fits, else
// "..." (a cut name could be taken for another file's).
std::string field_part(const std::string& part, size_t n) { return part.size() <= n ? part : "..."; }

// The 12 cells of the current-name field, "%-8s.%3s": the part before the
// last dot in 8 cells, a dot, the extension right-aligned in 3. The name is
// shown through CP437 and never holds a control byte.
std::string name_field(const std::string& name) {
  std::string shown = printable(utf8_to_cp437(name));
  size_t dot = shown.rfind('.');
  std::string base = field_part(shown.substr(0, dot), 8);
  std::string ext = dot == std::string::npos ? "" : field_part(shown.substr(dot + 1), 3);
  return padded(base, 8) + "." + std::string(3 - ext.size(), ' ') + ext;
}

// A report shows in the message box in display mode.
void message_box(BoxEnd end, int exit_code, const char* text) {
  const MessageVariant variant = end == BoxEnd::Stop     ? MessageVariant::Exit
                                 : end == BoxEnd::Cursor ? MessageVariant::Cursor
                                                         : MessageVariant::Plain;
  show_message(variant, exit_code, "%s", text);
}

}  // namespace

void draw_main_screen() {
  // From here on a report shows in the box.
  register_message_box(message_box);
  whole_screen();
  set_background(kBlack);
  clear_window();
  set_text_colour(kLightMagenta);
  window_write(main_frame());
  move_cursor(14, 2);
  set_text_colour(kLightGreen);
  window_write("QWIL");
  set_text_colour(kLightCyan);
  window_write("notes");
  set_text_colour(kLightGreen);
  window_write("          v" QWIL_VERSION);
  set_text_colour(kLightRed);
  write_at(5, 4, "Current file:");
  write_at(5, 5, "Last file:");
  write_at(5, 6, "Messages:");
  set_window(3, 7, 37, 11);
  set_text_colour(kWhite);
  set_background(kRed);
  clear_window();
  whole_screen();
  set_text_colour(kWhite);
  set_background(kBlue);
  write_at(19, 4, "        .   ");
  write_at(19, 5, "        .   ");
  set_text_colour(kYellow);
  set_background(kMagenta);
  write_at(53, 1, "Description:");
  set_background(kBlack);
  set_text_colour(resting_colour());
  terminal_flush();
}

void show_message(MessageVariant variant, int exit_code, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = format_text(format, ap);
  va_end(ap);
  set_window(3, 7, 37, 11);
  set_text_colour(kWhite);
  set_background(kRed);
  clear_window();
  // Names in the message come as the file system has them, UTF-8.
  window_write(printable(utf8_to_cp437(text)));
  whole_screen();
  set_text_colour(kLightGrey);
  set_background(kBlack);
  if (variant != MessageVariant::Plain) move_cursor(1, 16);
  terminal_flush();
  if (variant == MessageVariant::Exit) {
    // The alternate screen goes with the exit (and nothing is drawn when the
    // output is no terminal), so the message is repeated on the error stream.
    terminal_leave();
    print_error_line(text);
    end_process(exit_code);
  }
}

void progress_reset() {
  whole_screen();
  set_text_colour(kWhite);
  set_background(kBlack);
  write_at(15, 14, "  0 of 0");
  set_text_colour(kLightBlue);
  write_at(4, 13, std::string(kBarCells, '\xB0'));
  move_cursor(34, 13);
  window_print("%3d%%", 0);
  set_text_colour(kLightGrey);
  terminal_flush();
}

void show_progress_total(int total) {
  progress_total = total;
  whole_screen();
  set_text_colour(kWhite);
  move_cursor(22, 14);
  window_print("%-3d", total);
  set_text_colour(kLightGrey);
  terminal_flush();
}

void progress_step(const std::string& name, int file_count) {
  whole_screen();
  uint8_t field_copy[12 * 2];
  save_rect(19, 4, 30, 4, field_copy);
  restore_rect(19, 5, 30, 5, field_copy);
  set_text_colour(kWhite);
  set_background(kBlue);
  write_at(19, 4, name_field(name));
  set_background(kBlack);
  move_cursor(15, 14);
  window_print("%3d", file_count);
  set_text_colour(kLightBlue);
  long long total = progress_total > 0 ? progress_total : 0;
  long long percent = total > 0 ? static_cast<long long>(file_count) * 100 / total : 0;
  long long filled = total > 0 ? static_cast<long long>(file_count) * kBarCells / total : 0;
  if (filled < 0) filled = 0;
  if (filled > kBarCells) filled = kBarCells;  // never over the frame
  move_cursor(34, 13);
  window_print("%3lld%%", percent);
  write_at(4, 13, std::string(static_cast<size_t>(filled), '\xB1'));
  prepare_run_area();
}

void prepare_run_area() {
  set_text_colour(resting_colour());
  set_background(kBlack);
  set_window(1, 16, kCols, kRows);
  clear_window();
  save_rect(1, 1, kCols, kRows, g_screen_copy);
  set_text_colour(resting_colour());
  // Held: it goes out with the unpacker's hand-over, or the next flush.
  terminal_stage();
}

void restore_after_run() {
  whole_screen();
  if (settings.pause) {
    set_text_colour(kLightCyan);
    write_at(20, 24, "Press any key for next file......");
    set_text_colour(kLightGrey);
    wait_any_key();
  }
  restore_rect(1, 1, kCols, kRows, g_screen_copy);
  set_text_colour(resting_colour());
  terminal_repaint_after_run();
}

void show_description(const std::string& text) {
  set_window(40, 2, 79, 14);
  clear_window();
  set_text_colour(kYellow);
  int lines = settings.maximumlines < 0 ? 0 : settings.maximumlines;
  if (lines < 12) {
    size_t n = static_cast<size_t>(lines) * 40;
    window_write(padded(text, n));
    if (text.size() > n) {
      set_text_colour(kBrown);
      window_write(std::string(40, '\xC4'));
      set_text_colour(kYellow);
      window_write(std::string_view(text).substr(n, static_cast<size_t>(12 - lines) * 40 - 1));
    }
  } else {
    window_write(std::string_view(text).substr(0, 3999));
  }
  set_text_colour(kLightGrey);
  whole_screen();
  // After an unpacker it goes out with the next one's hand-over.
  terminal_flush_between_runs();
}

void show_closing_prompt() {
  whole_screen();
  set_text_colour(kLightCyan);
  write_at(20, 24, "Ready, press any key to return to DOS......");
  set_text_colour(kLightGrey);
  wait_any_key();
}

}  // namespace qwil
