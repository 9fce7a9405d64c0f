// Drawing the in-memory console on a real terminal with ANSI/VT sequences,
// and reading keys. Nothing is drawn when standard output is not a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace qwil {

// Enters display mode on the terminal (alternate screen, raw keys, cursor
// hidden) when stdout is a terminal; registers the restore as an exit hook and
// the run-area hand-over as child hooks.
void terminal_enter();
// Leaves display mode, giving the terminal back as it was.
void terminal_leave();
// Paints the cells changed since the last flush (no-op outside display mode).
void terminal_flush();
// Marks every cell for repainting and repaints the whole screen.
void terminal_repaint();

// Waits for one key without echo: its character, or 0 then the scan code on
// the next call for an extended key (0x49 PgUp, 0x51 PgDn). Not a terminal:
// one byte; at end of input 0x1B at once.
int read_key();

// The UTF-8 text of CP437 byte b as the screen shows it.
std::string cp437_utf8(uint8_t b);

}  // namespace qwil
