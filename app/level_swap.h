// Swapping two levels in every level file and in their move files' names,
// in four announced steps (grid, best scores, scoreboard, move files). Each
// file is replaced whole and at once. A missing best-score or scoreboard file
// ends the run after its message, leaving the later steps' files untouched.
#pragma once

namespace app {

// Swaps the levels named by LevelText and SwapLevelText (different, both
// existing); moved scoreboard entries take the level field of their place.
void SwapLevels();

}  // namespace app
