// The rules a level and a word description must keep, as the tool words
// them: `check` applies them to the files and `import` to the text. The
// rules themselves live in the level codecs (app/level_format.h), shared with
// the editor; each rule broken gives one problem text here, and an empty list
// means the level is sound.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/level_format.h"

namespace tool {

using Grid = app::LayoutGrid;
using Colours = app::ColourSchemeValues;

inline uint8_t CellAt(const Grid& g, int column, int row) { return app::Cell(g, column, row); }

// Colours out of range, then the problems of the two layouts.
std::vector<std::string> ColourProblems(const Colours& colours);
// Cells of A..Z, space or '+', exactly one '+' in END, START holding exactly
// END's characters.
std::vector<std::string> LayoutProblems(const Grid& start, const Grid& end);
std::vector<std::string> LevelProblems(const Colours& colours, const Grid& start, const Grid& end);

// "yellow" for 14; "?" outside 0..15.
const char* ColourName(int colour);
// "letter foreground" for choice 0 .. "filler background" for choice 5.
const char* ColourRole(int choice);

inline std::vector<std::string> EndWords(const Grid& end) { return app::LayoutWords(end); }
inline bool IsTableWord(std::string_view word) { return app::IsTableWord(word); }
inline bool IsDescriptionText(std::string_view text) { return app::IsDescriptionLine(text); }
constexpr int kDescriptionLines = app::kDescriptionLineCount;
constexpr std::size_t kDescriptionWidth = app::kDescriptionWidth;

// A byte as a message shows it: 'A' when printable, "a space", else '\x1b'.
std::string ShowByte(uint8_t byte);
// Text from a file as a message may hold it: every byte outside 32..126 and
// every backslash escaped as \xNN, so one problem stays one line and no byte
// reaches the terminal as a command.
std::string Printable(std::string_view text);

}  // namespace tool
