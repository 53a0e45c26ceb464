// Deleting a level: every later level moves down by one in the grid,
// best-score and scoreboard files and in the move files' names, in four
// announced steps (grid, best scores, scoreboard, move files), made whole as
// one change (level_action.h): a file that will not open or a failure on the
// way ends the action with every file as it was.
#pragma once

namespace app {

// Deletes the level named by LevelText.
void DeleteLevel();

}  // namespace app
