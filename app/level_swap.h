// Swapping two levels in every level file and in their move files' names,
// in four announced steps (grid, best scores, scoreboard, move files), made
// whole as one change (level_action.h): a file that will not open or a
// failure on the way ends the action with every file as it was.
#pragma once

namespace app {

// Swaps the levels named by LevelText and SwapLevelText (different, both
// existing); moved scoreboard entries take the level field of their place.
void SwapLevels();

}  // namespace app
