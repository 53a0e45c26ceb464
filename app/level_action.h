// The skeleton that Delete and Swap share: four announced steps (grid, best
// scores, scoreboard, move files) over one change of the level files made
// whole (level_transaction.h).
//
// Before anything changes, every file the action will change is opened for
// writing and read: a best-score or scoreboard file that will not open shows
// message 6 / 7 and ends the run; any other problem, a grid file that will
// not open for writing, a short best-score file, a parking name taken, a
// directory that takes no temp file, stops with a run-time error. In each
// case every file is left as it was. The stop signals are held while the
// change is carried out.
#pragma once

#include <string_view>

#include "app/level_format.h"
#include "app/level_history.h"
#include "app/level_transaction.h"

namespace app {

struct LevelAction {
  const char* Messages[4];  // the steps' progress messages
  // Each step changes its file's image; the last one adds the move files'
  // erases and renames. They read the level numbers from the editor state.
  void (*Grid)(GridImage& grid);
  void (*Best)(BestImage& best);
  void (*Scores)(ScoreImage& scores);
  void (*MoveFiles)(LevelChange& change);
  // The act in words for the history, from the grid as it was.
  void (*Describe)(const GridImage& before, ActInfo& info);
};

// The words of a level's END layout, as the history names a level.
std::string LevelWords(const LevelBlock& block);


// Step 1 shows the level named by LevelText (LoadLevel).
void RunLevelAction(const LevelAction& action);

// A step's progress message: white on green on row 23 of the main window's
// text area, the row cleared first.
void ShowProgressMessage(std::string_view text);

}  // namespace app
