// The level files shared with the game: the grid file "TSGRIDS.DAT" (8-byte
// records, 15 per level), the scoreboard "TSSCR.DAT" (25-byte records, 10 per
// level, 990 in all), the best-score file "TSBEST.DAT" (one record of 99
// 16-bit scores) and the move files "TSMOVE" + NN + ".DAT". Every byte layout
// is fixed and written down in level_files.cpp, the only place that packs
// and unpacks these records.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace app {

// Opens the grid file, creating it empty when it cannot be opened. A failure
// to create it stops the program with a run-time error report.
void OpenGridFile(platform::RecFile& f);
// Open the scoreboard / best-score file; when missing: message 7 / 6 and
// QuitRequested := true (the file is then not open).
void OpenScoreFile(platform::RecFile& f);
void OpenBestFile(platform::RecFile& f);
bool MoveFileExists(const std::string& name);

// "TSMOVE" + two digits + ".DAT" (or extension ".TMP").
std::string MoveFileName(int level, const char* extension = ".DAT");
// The level number as two digits with a leading zero.
std::string TwoDigits(int level);

// Whole levels in the grid file (record count div 15).
int GridLevelCount();

}  // namespace app
