// The ncurses calls of curses_peer, kept apart from the project's headers
// (ncurses takes the name `screen` for itself).
#pragma once

#include <cstdint>

namespace curses_draw {

// What the caller maps for us: the glyph of each PC character and the
// terminal colour of each PC colour.
struct Tables {
  char32_t glyph[256];
  short colour[16];
};

// ncurses on xterm-256color writing to `out` (a FILE*), or on the terminal
// of stdin/stdout when `out` is null. False when it cannot start.
bool Start(void* out, const Tables& tables);
// Puts every cell (80x25, character then attribute) and refreshes once.
void Draw(const uint8_t* cells, int column, int row, bool cursorVisible);
int GetKey();
void End();

}  // namespace curses_draw
