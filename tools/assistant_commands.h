// The designer's assistant among the commands of tessarin-files: a START
// made by random slides, the difficulty of a level and a search for its
// solution, moving a level to another position, the level sheet, and the
// words that fit a pattern. Each returns the program's exit status
// (tools/commands.h); the writing ones take the directory's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/level_text.h"

namespace tool {

constexpr int kDefaultSlides = 200;
constexpr long kSolveBudgetMs = 5000;  // solve
constexpr long kListBudgetMs = 100;    // list, for each level
constexpr long kSheetBudgetMs = 2000;  // sheet, for each level
constexpr int kLowBound = 10;          // check warns below it

// One call, as the command line gave it.
struct AssistantCall {
  std::string command;  // scramble, solve, move, sheet, fit
  int level = 0;        // scramble, solve, move (from), sheet (0: every level)
  int to = 0;           // move
  int slides = kDefaultSlides;
  bool seedGiven = false;
  uint64_t seed = 0;
  long budgetMs = kSolveBudgetMs;
  std::string file;      // sheet's page
  std::string pattern;   // fit
  std::string wordList;  // fit
  bool wordListGiven = false;
};

// Whether the command line is one of these commands (`words --fit` among
// them); then ParseAssistantCall reads it, false with the reason on wrong
// usage.
bool IsAssistantCall(const std::string& command, const std::vector<std::string>& args);
bool ParseAssistantCall(const std::string& command, const std::vector<std::string>& args,
                        const std::string& defaultWordList, AssistantCall& call,
                        std::string& reason);
int RunAssistantCall(const AssistantCall& call);

int ScrambleCommand(int level, int slides, bool seedGiven, uint64_t seed);
int SolveCommand(int level, long budgetMs);
int MoveCommand(int from, int to);
int SheetCommand(const std::string& path, int level);  // level 0: every level
int FitCommand(const std::string& pattern, const std::string& wordList, bool wordListGiven);

// For `check`: levels whose bound is below kLowBound moves.
void DifficultyWarnings(const std::vector<TextLevel>& levels, std::vector<std::string>& warnings);

// For `list`: the difficulty line, and a row of a layout as `list` shows it,
// in the level's colours when `colour` says so.
std::string ListDifficulty(const TextLevel& level);
std::string ListRow(const TextLevel& level, const Grid& grid, int row, bool colour);
// Standard output is a terminal that shows colour, and NO_COLOR is not set.
bool ListInColour();

}  // namespace tool
