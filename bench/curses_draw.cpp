/*
 * Turns 80x25 character and attribute cells into ncurses output; Start must come first, since it
 * stores the glyph table and sets up the colour pairs that Draw uses.
 */
#include "bench/curses_draw.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <cstdio>

namespace curses_draw {

namespace {

Tables g_tables;

void InitPairs() {
  start_color();
  // Pairs run from 1 to 128, because ncurses keeps pair 0 for the default colours.
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg)
      init_pair(static_cast<short>(1 + bg * 16 + fg), g_tables.colour[fg], g_tables.colour[bg]);
}

}  // namespace

bool Start(void* out, const Tables& tables) {
  g_tables = tables;
  if (out != nullptr) {
    FILE* in = std::fopen("/dev/null", "r");
    SCREEN* s = newterm("xterm-256color", static_cast<FILE*>(out), in);
    if (s == nullptr) return false;
    set_term(s);
  } else {
    initscr();
    raw();
    noecho();
  }
  InitPairs();
  return true;
}

void Draw(const uint8_t* cells, int column, int row, bool cursorVisible) {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      int at = r * 160 + c * 2;
      uint8_t ch = cells[at], attr = cells[at + 1];
      wchar_t text[2] = {static_cast<wchar_t>(g_tables.glyph[ch]), 0};
      attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
      // Must match the numbering in InitPairs: 0x1F has background 1 and foreground 15, so pair 1
      // + 16 + 15 = 32.
      short pair = static_cast<short>(1 + ((attr >> 4) & 7) * 16 + (attr & 15));
      cchar_t cell;
      setcchar(&cell, text, a, pair, nullptr);
      mvadd_wch(r, c, &cell);
    }
  curs_set(cursorVisible ? 1 : 0);
  // The caller counts the cursor from 1, ncurses from 0.
  move(row - 1, column - 1);
  refresh();
}

int GetKey() { return getch(); }

void End() { endwin(); }

}  // namespace curses_draw
