// Deleting a level: every later level moves down by one in the grid,
// best-score and scoreboard files and in the move files' names.
#pragma once

namespace app {

void DeleteLevel();

}  // namespace app
