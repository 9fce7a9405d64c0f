// Drawing the in-memory console on a real terminal with ANSI/VT sequences,
// and reading keys. Nothing is drawn when standard output is not a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qwil {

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
// Repaints the run area (rows 16-25) from the cells, wiping whatever an
// unpacker wrote there; the whole screen when the terminal had no room for it.
// The bytes are held for the next write.
void terminal_repaint_run_area();

// Waits for one key without echo: its character, or 0 then the scan code on
// the next call for an extended key (0x49 PgUp, 0x51 PgDn). Not a terminal:
// one byte; at end of input 0x1B at once.
int read_key();
// Waits for one key and drops it; an extended key's scan code goes with it.
void wait_any_key();
// Reads keys from fd instead of standard input from now on (tests); any key
// state left from earlier input is dropped.
void set_key_fd(int fd);
// While set, read_key returns what hook returns instead of reading (tests;
// the hook sees the screen as the key is asked for). Empty to clear.
void set_key_hook(std::function<int()> hook);

// The text with every control byte as '?', so nothing in a name or message
// can move the cursor, ring or start an escape sequence.
std::string printable(std::string_view text);
// Writes a line on the error stream (after display mode has been left, so it
// stays visible), printable.
void print_error_line(std::string_view text);

// The SGR sequence that selects PC attribute attr.
std::string sgr_for(uint8_t attr);
// The bytes that bring the terminal's picture (shown) to the console's cells:
// only changed cells within cols x rows, or every one with full set.
std::string render_changes(uint8_t* shown, bool full, int cols, int rows);

}  // namespace qwil
