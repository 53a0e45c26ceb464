// The editor's policy on the level files, on top of level_io: a missing grid
// file is created empty; a best-score or scoreboard file that will not open
// (missing, a directory, unreadable) shows message 6 / 7 and ends the run
// (QuitRequested, ExitStatus 1); every other failure stops the program with
// platform::RunTimeError. Formats are in level_format.h.
#pragma once

#include <cstdint>

#include "app/level_format.h"
#include "app/level_io.h"

namespace app {

// Whole records in the grid file, and whole levels (record count div 15);
// the file is created empty when missing.
int64_t GridRecordCount();
int GridLevelCount();

// The grid file whole, created empty when missing.
GridImage ReadGridImage();
void WriteGridImage(const GridImage& image);
// Reads level n's block; a level that is not in the file stops the program.
LevelBlock ReadLevelBlock(int level);

// The scoreboard and the best scores of a file about to be changed: opened
// for writing, read, and closed. False after message 7 / 6 when the file
// will not open; a best-score file shorter than its record stops.
bool ReadScoreImage(ScoreImage& image);
bool ReadBestImage(BestImage& image);

}  // namespace app
