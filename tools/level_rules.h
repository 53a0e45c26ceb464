// The rules a level and a word description must keep, shared by `check` (on
// the files) and `import` (on the text): what the editor itself would accept
// and what the game can play. Each rule broken gives one problem text; an
// empty list means the level or text is sound.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Column by column: cell (c, r), both 1..7, at (c - 1) * 7 + (r - 1).
using Grid = std::array<uint8_t, 49>;
// Letter, Border, Filler foreground, then Letter, Border, Filler background.
using Colours = std::array<int16_t, 6>;

inline uint8_t CellAt(const Grid& g, int column, int row) {
  return g[(column - 1) * 7 + (row - 1)];
}

// Colour numbers in range, cells of A..Z, space or '+', exactly one '+' in
// END, START holding exactly END's characters.
std::vector<std::string> LevelProblems(const Colours& colours, const Grid& start, const Grid& end);

// "yellow" for 14; "?" outside 0..15.
const char* ColourName(int colour);
// "letter foreground" for choice 0 .. "filler background" for choice 5.
const char* ColourRole(int choice);

// Runs of two or more cells that are neither a space nor '+', across (top
// row first) then down, as the description stage lists them.
std::vector<std::string> EndWords(const Grid& end);

// A word as the description table keys it: 2 to 7 letters A..Z.
bool IsTableWord(std::string_view word);
// A description line: 1 to 40 characters of codes 32..125.
bool IsDescriptionText(std::string_view text);
constexpr int kDescriptionLines = 9;
constexpr std::size_t kDescriptionWidth = 40;

// A byte as it may be shown in a message: itself when printable, else 0xNN.
std::string ShowByte(uint8_t byte);

}  // namespace tool
