/*
 * Lays out the editor's fixed screens as compile-time tables of positioned, coloured text items.
 * Small helpers fill in each record's kind and width, and BuildAllScreenTexts hands every table to
 * the kit under its window number. ShowHelpPage later takes a page's edges from kHelpWindows and
 * opens it under that same number. The build has to come first, because opening a window draws the
 * list built for it.
 */
#include "app/screen_texts.h"

#include <string_view>

#include "app/main_screen.h"
#include "screen/screen_kit.h"
#include "screen/screen_text.h"

namespace app {

namespace {

using screen::ScreenTextRecord;

// A record whose width byte is the length of its text, as for every "T", "H"
// and "V" item of the tables.
constexpr ScreenTextRecord Item(char kind, uint8_t x, uint8_t y, uint8_t attr,
                                std::string_view text) {
  // Taking the width from the text keeps the two in step when a wording changes: " COLOUR " gives
  // 8. The width is a single byte, so a text may have at most 255 characters.
  return {kind, x, y, attr, static_cast<uint8_t>(text.size()), text};
}
constexpr ScreenTextRecord T(uint8_t x, uint8_t y, uint8_t attr, std::string_view text) {
  return Item('T', x, y, attr, text);
}
constexpr ScreenTextRecord H(uint8_t x, uint8_t y, uint8_t attr, std::string_view text) {
  return Item('H', x, y, attr, text);
}
// In the main screen's table these items carry an x and y one higher than "H" items for the same
// place. The example frame has its corners in columns 50 and 71 and its top and bottom on rows 2
// and 12, yet its sides are given at x 51 and 72 and start at y 4, not 3. Keep that offset when
// moving a vertical piece.
constexpr ScreenTextRecord V(uint8_t x, uint8_t y, uint8_t attr, std::string_view text) {
  return Item('V', x, y, attr, text);
}
// With no text to measure, the width has to be given by the caller.
constexpr ScreenTextRecord F(uint8_t x, uint8_t y, uint8_t attr, uint8_t width) {
  return {'F', x, y, attr, width, ""};
}

// Code page 437 pieces of the main screen.
constexpr std::string_view kWideTop =
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB";
constexpr std::string_view kWideBottom =
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC";
// Nine pieces fill rows 3 to 11, between kWideTop on row 2 and kWideBottom on row 12; a frame of
// another height needs a string of another length.
constexpr std::string_view kExampleSide = "\xBA\xBA\xBA\xBA\xBA\xBA\xBA\xBA\xBA";
constexpr std::string_view kTeeDown = "\xC2";
constexpr std::string_view kTeeUp = "\xC1";
constexpr std::string_view kVertical = "\xB3";
constexpr std::string_view kHorizontal = "\xC4";
constexpr std::string_view kCornerUpLeft = "\xD9";
constexpr std::string_view kUpDown = "\x12";
// Each grid strip has seven pieces, one for each of the rows 12 to 18 in GridPlacement.
constexpr std::string_view kGridLeft = "\xDA\xC3\xC3\xC3\xC3\xC3\xC0";
constexpr std::string_view kGridInner = "\xC2\xC5\xC5\xC5\xC5\xC5\xC1";
constexpr std::string_view kGridRight = "\xBF\xB4\xB4\xB4\xB4\xB4\xD9";

// The positions are literals, so they must be changed together with the constants in
// main_screen.h: "C" stands at kActionFieldColumn and "99" at kLevelFieldColumn, both on
// kFieldRow. The grids follow the placements there too. Eight strips at x 3, 5 and so on to 17,
// less the offset of "V" items, draw lines in columns 2 to 16, which enclose the END grid's seven
// cells in columns 3 to 15. The START grid repeats this from x 20 to 34 around cells 20 to 32.
constexpr ScreenTextRecord kMainScreenText[] = {
    T(31, 1, 27, " TESSARIN TOOLBOX "),
    H(50, 2, 12, kWideTop),
    T(9, 3, 15, "ACTION"),
    T(16, 3, 14, "C"),
    T(26, 3, 15, "LEVEL"),
    T(32, 3, 14, "99"),
    V(51, 4, 12, kExampleSide),
    H(51, 3, 11, kTileTop),
    H(60, 3, 14, kTeeDown),
    H(65, 3, 11, kTileTop),
    V(72, 4, 12, kExampleSide),
    H(51, 4, 11, kDoubleSide),
    T(52, 4, 34, kFiller),
    H(56, 4, 11, kDoubleSide),
    H(60, 4, 14, kVertical),
    H(65, 4, 11, kDoubleSide),
    T(66, 4, 34, kFiller),
    H(70, 4, 11, kDoubleSide),
    T(17, 5, 75, " COLOUR "),
    H(51, 5, 11, kTileBottom),
    H(60, 5, 14, kTeeUp),
    H(61, 5, 14, kHorizontal),
    H(62, 5, 14, kCornerUpLeft),
    H(65, 5, 11, kTileBottom),
    H(53, 6, 14, kTeeDown),
    H(67, 6, 14, kTeeDown),
    T(2, 7, 31, " FOREGROUND "),
    T(17, 7, 27, kUpDown),
    T(25, 7, 27, kUpDown),
    T(33, 7, 27, kUpDown),
    H(53, 7, 14, kVertical),
    H(67, 7, 14, kVertical),
    T(15, 8, 14, "Letter"),
    T(23, 8, 14, "Border"),
    T(31, 8, 14, "Filler"),
    H(53, 8, 14, kTeeUp),
    H(54, 8, 14, kHorizontal),
    H(55, 8, 14, kCornerUpLeft),
    H(67, 8, 14, kTeeUp),
    H(68, 8, 14, kHorizontal),
    H(69, 8, 14, kCornerUpLeft),
    T(2, 9, 31, " BACKGROUND "),
    T(17, 9, 27, kUpDown),
    T(25, 9, 27, kUpDown),
    T(33, 9, 27, kUpDown),
    H(51, 9, 11, kTileTop),
    H(60, 9, 14, kTeeDown),
    H(65, 9, 11, kTileTop),
    H(51, 10, 11, kDoubleSide),
    T(52, 10, 34, kFiller),
    H(56, 10, 11, kDoubleSide),
    H(60, 10, 14, kVertical),
    H(65, 10, 11, kDoubleSide),
    T(66, 10, 34, kFiller),
    H(70, 10, 11, kDoubleSide),
    T(8, 11, 14, "END"),
    T(14, 11, 75, " LAYOUT "),
    T(24, 11, 14, "START"),
    H(51, 11, 11, kTileBottom),
    H(60, 11, 14, kTeeUp),
    H(61, 11, 14, kHorizontal),
    H(62, 11, 14, kCornerUpLeft),
    H(65, 11, 11, kTileBottom),
    V(3, 13, 7, kGridLeft),
    V(5, 13, 7, kGridInner),
    V(7, 13, 7, kGridInner),
    V(9, 13, 7, kGridInner),
    V(11, 13, 7, kGridInner),
    V(13, 13, 7, kGridInner),
    V(15, 13, 7, kGridInner),
    V(17, 13, 7, kGridRight),
    V(20, 13, 7, kGridLeft),
    V(22, 13, 7, kGridInner),
    V(24, 13, 7, kGridInner),
    V(26, 13, 7, kGridInner),
    V(28, 13, 7, kGridInner),
    V(30, 13, 7, kGridInner),
    V(32, 13, 7, kGridInner),
    V(34, 13, 7, kGridRight),
    H(50, 12, 12, kWideBottom),
    T(52, 13, 75, " DESCRIPTION "),
    T(2, 19, 14, "Text"),
    T(2, 21, 14, "Left"),
};

constexpr ScreenTextRecord kQuitText[] = {
    T(4, 1, 75, "QUIT TESSARIN"),
    T(4, 2, 75, "TOOLBOX ?"),
    F(15, 2, 10, 1),  // the blank under the reply field
};

// The second line of the S entry starts at column 6, under the words that follow "S : " at column
// 2.
constexpr ScreenTextRecord kMenuHelpText[] = {
    T(1, 1, 10, "Valid replies are C D M S or F"),
    T(2, 3, 10, "C : Create a new level."),
    T(2, 4, 10, "D : Delete an existing level."),
    T(2, 5, 10, "M : Modify an existing level."),
    T(2, 6, 10, "S : Swap two levels. Move two"),
    T(6, 7, 10, "levels into sequence. "),
    T(2, 8, 10, "F : Finish TESSARIN TOOLBOX."),
    T(17, 9, 12, "press any key"),
};

// The range is plain text, tied to no constant, so a change of the level limits has to be made
// here as well.
constexpr ScreenTextRecord kLevelHelpText[] = {
    T(3, 1, 10, "Valid response is a value"),
    T(4, 2, 10, "in the range of 1 to 99."),
    T(3, 4, 10, "The data for this level"),
    T(2, 5, 10, "number will then be operated"),
    T(2, 6, 10, "upon until changed."),
    T(17, 7, 12, "press any key"),
};

constexpr ScreenTextRecord kColourHelpText[] = {
    // The first line's width byte is one short of its text; only "F" items
    // use the width, so nothing on the screen changes.
    {'T', 3, 1, 10, 25, "This option allows you to "},
    T(1, 2, 10, "select colours of your puzzle."),
    T(2, 3, 10, "All changes will be reflected"),
    T(2, 4, 10, "in the example to the right."),
    T(1, 5, 10, "You have six choices, selected"),
    T(2, 6, 10, "by left & right arrow keys."),
    T(2, 7, 10, "After making your choice use"),
    T(1, 8, 10, "the up and down arrow keys to"),
    T(1, 9, 10, "change colour of chosen item."),
    T(1, 10, 10, "PgDn goes to layout selection."),
    T(17, 11, 12, "press any key"),
};

constexpr ScreenTextRecord kLayoutHelpText[] = {
    T(2, 1, 10, "The END layout shows puzzle ending position."),
    T(2, 2, 10, "The START layout shows how the puzzle looks"),
    T(1, 3, 10, "at the start of the game. "),
    T(3, 4, 10, "Decide your puzzle layout by completing the"),
    T(1, 5, 10, "END layout. Use arrow, letter, space & + keys."),
    T(2, 6, 10, "The number of each letter used is shown."),
    T(2, 7, 10, "Complete START layout by using ALL available "),
    T(2, 8, 10, "letters. The + sign shows blank square spot."),
    T(2, 10, 11, "Active keys & their use are shown at bottom."),
    T(33, 11, 12, "press any key"),
};

constexpr ScreenTextRecord kDescriptionHelpText[] = {
    T(3, 1, 10, "Type description for the word shown. You are"),
    T(2, 2, 10, "given 9 lines with 40 positions. Only press"),
    T(2, 3, 10, "ENTER when description is complete. If you do"),
    T(2, 4, 10, "not want a description, just press ENTER."),
    T(3, 5, 10, "Descriptions can not be deleted but can be"),
    T(2, 6, 10, "modified or erased."),
    T(3, 7, 10, "Use CTRL X to erase a description line or"),
    T(2, 8, 10, "CTRL E to erase from cursor to end of line."),
    T(2, 10, 11, "Active keys & their use are shown at bottom."),
    T(33, 11, 12, "press any key"),
};

// The array's length is deduced from the table itself, so a row can be added or removed without a
// count to update.
template <std::size_t N>
void Build(int window, const ScreenTextRecord (&table)[N]) {
  screen::BuildScreenText(window, table, static_cast<int>(N));
}

// The edges are screen cells with the frame included, which limits the length of the help lines.
// Window 3 spans columns 4 to 35, 32 cells, and its frame leaves 30: just enough for "Valid
// replies are C D M S or F" at x 1. Windows 6 and 7 span 48 cells and leave 46.
struct HelpWindow {
  uint8_t left, top, right, bottom;
};
// Windows 3..7; all are light grey single frames on black.
constexpr HelpWindow kHelpWindows[] = {
    {4, 5, 35, 14},   // 3 main menu
    {19, 5, 50, 12},  // 4 level number entry
    {4, 11, 35, 22},  // 5 colour scheme
    {31, 2, 78, 13},  // 6 layouts
    {31, 2, 78, 13},  // 7 descriptions
};

}  // namespace

// A further help page needs a number in the header, a table, a line here and a row in kHelpWindows
// at the matching place.
void BuildAllScreenTexts() {
  Build(kMainScreenWindow, kMainScreenText);
  Build(kQuitWindow, kQuitText);
  Build(kMenuHelpWindow, kMenuHelpText);
  Build(kLevelHelpWindow, kLevelHelpText);
  Build(kColourHelpWindow, kColourHelpText);
  Build(kLayoutHelpWindow, kLayoutHelpText);
  Build(kDescriptionHelpWindow, kDescriptionHelpText);
}

void ShowHelpPage(int window) {
  // The check also guards the table index below: window 3 picks row 0 and window 7 row 4, the last
  // one.
  if (window < kMenuHelpWindow || window > kDescriptionHelpWindow) return;
  const HelpWindow& w = kHelpWindows[window - kMenuHelpWindow];
  screen::DefineWindow(window, w.left, w.top, w.right, w.bottom, 0, 1, 15);
  screen::OpenWindow(window);
  // The key is dropped, so the one that dismisses the page is not also taken as a reply by the
  // field that asked for help.
  screen::WaitKey();
  // No window number is passed, so this has to stay paired with the OpenWindow above.
  screen::CloseWindow();
}

}  // namespace app
