// The level sheet: one self-contained HTML page (no scripts, no outside
// files) showing levels as the editor shows them, END and START side by side
// in the level's six colours, with the words, their description lines and
// the difficulty figures. Every text from the files is escaped.
//
// A board is 7 by 7 cells of 40 by 40 pixels at a device scale of 1, drawn
// as the editor's example board: a letter is a tile, a border of 4 pixels in
// the border foreground inside 2 pixels of border background, around the
// letter on the letter background; an empty cell is the filler pattern (the
// upper half filler background, foreground, foreground, background in
// quarters, the lower half the other way round); the blank is black with a
// grey '+' in its middle.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/level_solve.h"
#include "tools/level_text.h"

namespace tool {

struct SheetLevel {
  int number = 0;
  TextLevel level;
  int bound = -1;     // -1: START does not hold END's characters
  Solution solution;  // what the search found
  long budgetMs = 0;  // the search's budget
};

constexpr int kSheetCellPixels = 40;

std::string LevelSheet(const std::vector<SheetLevel>& levels,
                       const std::map<std::string, DescriptionLines>& words);

// The difficulty in words, as `list` and the sheet show it: "bound 14
// moves; solution 18 moves, the shortest".
std::string DifficultyText(int bound, const Solution& solution, long budgetMs);

// & < > " ' as character references.
std::string EscapeHtml(const std::string& text);

}  // namespace tool
