// `check`: every file of the directory against its format. Problems are
// what the editor or the game cannot work with; warnings are what a level
// designer will want to see but the programs accept. Each is one line that
// starts with the file it is about.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tools/dir_files.h"

namespace tool {

struct Findings {
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

// The grid file's problems, level by level, from what ReadGrid found; a
// missing grid file is one.
void CheckGrid(const GridFacts& grid, std::vector<std::string>& problems);
// Move files of levels that do not exist, and parked .TMP ones.
void CheckMoveFiles(int levels, std::vector<std::string>& problems);
// The table's keys and lines: a word and a line digit, lines of 1..40
// characters of codes 32..125.
void CheckTableLines(const std::vector<TableLine>& lines, std::vector<std::string>& problems);

// The warnings about levels and descriptions; `words` is null when the table
// cannot be read, `wordList` when there is no list to hold the words
// against; `listName` names the list in the messages.
void LevelWarnings(const std::vector<TextLevel>& levels,
                   const std::map<std::string, DescriptionLines>* words,
                   const std::set<std::string>* wordList, const std::string& listName,
                   std::vector<std::string>& warnings);

// Everything: the grid, scoreboard, best-score file, description table,
// move files and leftovers, then the warnings.
Findings CheckDirectory(const std::set<std::string>* wordList, const std::string& listName);

}  // namespace tool
