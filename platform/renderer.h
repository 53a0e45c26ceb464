// Cell buffer to terminal bytes. RenderFrame compares the frame the terminal
// shows with the next one and returns the bytes that make the difference:
// changed cells only, a cursor move only where the next changed cell is not
// where the terminal cursor already stands, a colour change only where the
// attribute's look differs from the last one sent, and then only the parts
// that differ (foreground, background, bold ...). The caller writes the
// result in one write.
//
// The terminal must have automatic wrap switched off, so that writing the
// last column never scrolls; cells are drawn from the top left corner.
// Characters are code page 437, drawn as their Unicode glyphs in UTF-8: no
// byte of a cell ever reaches the terminal as it is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace platform {

// How attributes are shown.
enum class ColourMode {
  Ansi16,      // the 16 ANSI colours, bright foregrounds as 90..97
  Ansi16Bold,  // the same with bright foregrounds as bold (Linux console)
  TrueColour,  // the exact VGA palette as 24-bit colours
  Monochrome,  // bright as bold, blink as blink, blue as underline,
               // a non-black background as reverse
};

// From the environment's TERM, COLORTERM and NO_COLOR (each may be null).
ColourMode ColourModeFor(const char* term, const char* colorterm, const char* noColor);

int AnsiColour(int pcColour);  // PC colour 0..7 to ANSI colour 0..7

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
Rgb VgaColour(int pcColour);  // PC colour 0..15

// The select-graphic-rendition sequence for an attribute; it resets every
// rendition first, so it stands alone.
std::string AttributeSgr(uint8_t attribute, ColourMode mode);

// The terminal cursor's look: the terminal's own, or set by the program.
enum class CursorStyle { Default, Block, Bar };

// The bytes that give the cursor that look: DECSCUSR (steady), or on the
// Linux console its own cursor-type sequence (an underline for the bar).
// Default puts the terminal's own look back.
std::string CursorStyleBytes(CursorStyle style, bool linuxConsole);

struct Frame {
  uint8_t cells[kScreenBytes];  // laid out as platform/console.h says
  int cursorColumn = 1, cursorRow = 1;
  bool cursorVisible = true;
  CursorStyle cursorStyle = CursorStyle::Default;
};

// `previous` null: the terminal's content is unknown; the screen is cleared
// and drawn in full, and the cursor's visibility sent. An unchanged frame
// gives no bytes. With `erase` (a terminal that has ECH and erases with the
// current background) the clear is made in the commonest blank, which is
// then not sent, and a run of blanks is sent as an erase of that many
// characters, and a cursor move past it where more follows, whenever that
// is shorter than the blanks themselves; blanks whose look an erase would
// lose (reverse or underlined) are always sent. Cells passed over in the
// rendition in use are written again where that is shorter than a move.
// The cursor's look is sent where it changes, and with `previous` null
// unless it is the default.
std::string RenderFrame(const Frame* previous, const Frame& next, ColourMode mode,
                        bool erase = false, bool linuxConsole = false);

}  // namespace platform
