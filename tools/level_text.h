// The level set as plain text: every level's colours and both layouts, in
// level order, then every word's description lines, in the order of the
// description table's keys. A person can read, edit, diff and merge it; the
// layout of the text is written down in level_text.cpp.
//
// FormatLevelText writes the one canonical text of a set; ParseLevelText
// reads such a text back and reports every line it cannot take, with its
// line and column, keeping on after an error so that one run lists them all,
// but never reporting what only follows from an error already given. A text
// that parses without errors breaks none of the rules of level_rules.h.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/level_rules.h"

namespace tool {

struct TextLevel {
  Colours colours{};
  Grid start{};
  Grid end{};
};

// Line i (0..8) of a word is line i + 1 of its description; "" is no line.
using DescriptionLines = std::array<std::string, kDescriptionLines>;

struct LevelSet {
  std::vector<TextLevel> levels;                  // level n at index n - 1
  std::map<std::string, DescriptionLines> words;  // only words with a line
};

// Where a fault is: its line, and its column when one character holds it.
// A fault of the whole text names the line where it shows (line 1 for a text
// that does not start as a level set, the last line for one that stops short).
struct TextError {
  int line = 0;    // 1-based
  int column = 0;  // 1-based; 0 when the whole line is meant
  std::string what;
};

constexpr int kMaxTextLevels = 99;

std::string FormatLevelText(const LevelSet& set);
// Fills `set` and returns the errors; the set is meaningful only when there
// are none.
std::vector<TextError> ParseLevelText(std::string_view text, LevelSet& set);
// "SOURCE:LINE:COLUMN: what", the column left out when there is none.
std::string ErrorText(const std::string& source, const TextError& e);

}  // namespace tool
