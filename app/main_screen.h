// Where the main screen's parts stand, stated once: the main window on the
// screen, then in its text positions the message bar, the row of fields and
// the two layout grids; and the code page 437 pieces of the example board
// that both its fixed texts and the colour editor draw.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

// The main window: the whole screen, framed white on blue.
struct WindowFrame {
  int Left, Top, Right, Bottom;
  uint8_t Background, FrameType, FrameAttr;
};
constexpr WindowFrame kMainWindowFrame{1, 1, 80, 25, 0, 3, 31};

// The key legend and the messages share one row.
constexpr int kBarRow = 23;

// The row of the fields: the menu's reply, whose action word reads on from
// the next column; the level number; "and" before a Swap's second number.
constexpr int kFieldRow = 3;
constexpr int kActionFieldColumn = 16;
constexpr int kLevelFieldColumn = 32;
constexpr int kAndColumn = 35;
constexpr int kSwapLevelFieldColumn = 39;

// A layout grid's columns and rows on the screen; its cells stand two
// columns apart.
struct GridPlacement {
  int16_t Left, Right, Top, Bottom;
};
constexpr GridPlacement kEndGridPlacement{3, 15, 12, 18};
constexpr GridPlacement kStartGridPlacement{20, 32, 12, 18};

// The example board's tiles: a double frame round each, fillers between.
constexpr std::string_view kTileTop = "\xC9\xCD\xCD\xCD\xCD\xBB";
constexpr std::string_view kTileBottom = "\xC8\xCD\xCD\xCD\xCD\xBC";
constexpr std::string_view kDoubleSide = "\xBA";
constexpr std::string_view kFiller = "\xDC\xDF\xDF\xDC";

}  // namespace app
