// Drawing the in-memory console on a real terminal with ANSI/VT sequences,
// and reading keys. Nothing is drawn when standard output is not a terminal.
// terminal.cpp enters and leaves display mode; terminal_render draws,
// terminal_modes keeps the modes and signals, terminal_output holds output
// and hands over to an unpacker, terminal_keys decodes keys.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qwil {

// What standard output is: a terminal or not, and the character set of the
// user's locale (LC_ALL, LC_CTYPE, LANG).
struct OutputKind {
  bool terminal = false;
  std::string charset;
};
// Standard output as found at the first call, or what a test set.
const OutputKind& output_kind();
// Makes output_kind give *kind (tests); nullptr: the real one again.
void set_output_kind(const OutputKind* kind);

// Why display mode cannot be shown (standard output no terminal, TERM unset
// or "dumb", a terminal smaller than 80 x 24), or "" when it can.
std::string display_unavailable();

// Enters display mode on the terminal (alternate screen, raw keys, cursor
// hidden) when stdout is a terminal; registers the restore as an exit hook and
// the run-area hand-over as child hooks.
void terminal_enter();
// Leaves display mode, giving the terminal back as it was.
void terminal_leave();
// Paints the cells changed since the last flush (no-op outside display mode),
// in one write with whatever was held.
void terminal_flush();
// Draws like terminal_flush but holds the bytes for the next write: a flush,
// a key wait, an unpacker start or the leave, or the next drawing once they
// have waited 50 ms. Each write wakes the terminal, so what belongs together
// goes out together.
void terminal_stage();
// Like terminal_flush, except right after an unpacker: then the bytes are held
// for the next one's hand-over, a write that is due anyway.
void terminal_flush_between_runs();
// Marks every cell for repainting and repaints the whole screen.
void terminal_repaint();
// After an unpacker run: repaints the whole screen from the cells when an
// unpacker wrote on the terminal (anywhere: its content is unknown), else the
// changed cells. The bytes are held for the next write.
void terminal_repaint_after_run();

// Waits for one key without echo: its character, or 0 then the scan code on
// the next call for an extended key (0x49 PgUp, 0x51 PgDn). Not a terminal:
// one byte; at end of input 0x1B at once. In display mode, while the window
// is too small for the picture, keys are dropped until it is large enough.
int read_key();
// Waits for one key and drops it; an extended key's scan code goes with it.
void wait_any_key();
// Reads keys from fd instead of standard input from now on (tests); any key
// state left from earlier input is dropped.
void set_key_fd(int fd);
// While set, read_key returns what hook returns instead of reading (tests;
// the hook sees the screen as the key is asked for). Empty to clear.
void set_key_hook(std::function<int()> hook);

// Writes a line on the error stream (after display mode has been left, so it
// stays visible), printable.
void print_error_line(std::string_view text);

// The SGR sequence that selects PC attribute attr.
std::string sgr_for(uint8_t attr);
// The bytes that bring the terminal's picture (shown) to the console's cells:
// only changed cells within cols x rows, or every one with full set; each
// CP437 byte drawn as glyphs gives it (UTF-8 when not given).
std::string render_changes(uint8_t* shown, bool full, int cols, int rows,
                           const std::array<std::string, 256>& glyphs);
std::string render_changes(uint8_t* shown, bool full, int cols, int rows);

}  // namespace qwil
