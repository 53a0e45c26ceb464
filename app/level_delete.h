// Deleting a level: every later level moves down by one in the grid,
// best-score and scoreboard files and in the move files' names, in four
// announced steps (grid, best scores, scoreboard, move files). Each file is
// replaced whole and at once. A missing best-score or scoreboard file ends
// the run after its message, leaving the files of the later steps untouched.
#pragma once

#include <string_view>

namespace app {

// Deletes the level named by LevelText.
void DeleteLevel();

// A step's progress message: white on green on row 23 of the main window's
// text area, the row cleared first.
void ShowProgressMessage(std::string_view text);

}  // namespace app
