// The level files shared with the game: the grid file "TSGRIDS.DAT" (8-byte
// records, 15 per level), the scoreboard "TSSCR.DAT" (25-byte records, 10 per
// level, 990 in all), the best-score file "TSBEST.DAT" (one record of 99
// 16-bit scores) and the move files "TSMOVE" + NN + ".DAT". Every byte layout
// is fixed and written down in level_files.cpp, the only place that packs
// and unpacks these records.
//
// Each file is opened, used and closed within one call. Whole-file writes go
// through platform::ReplaceFile, so a file is either as it was or as it
// should be, never half written. A missing grid file is created empty; a
// missing scoreboard or best-score file shows message 7 / 6 and ends the run
// (QuitRequested, ExitStatus 1). Every other failed operation stops the
// program with platform::RunTimeError.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/editor_state.h"
#include "platform/files.h"

namespace app {

constexpr int kMaxLevel = 99;
constexpr int kGridRecordsPerLevel = 15;
constexpr int kScoreEntriesPerLevel = 10;
constexpr int kScoreEntries = kMaxLevel * kScoreEntriesPerLevel;  // 990
constexpr uint16_t kNoBestScore = 9999;

extern const char* const kGridFileName;   // "TSGRIDS.DAT"
extern const char* const kScoreFileName;  // "TSSCR.DAT"
extern const char* const kBestFileName;   // "TSBEST.DAT"

// Opens the grid file, creating it empty when it does not exist. Any other
// failure stops the program with a run-time error report.
void OpenGridFile(platform::RecFile& f);
// Open the scoreboard / best-score file; when missing: message 7 / 6,
// QuitRequested := true and ExitStatus := 1 (the file is then not open).
void OpenScoreFile(platform::RecFile& f);
void OpenBestFile(platform::RecFile& f);
bool MoveFileExists(const std::string& name);

// "TSMOVE" + two digits + ".DAT" (or extension ".TMP").
std::string MoveFileName(int level, const char* extension = ".DAT");
// The level number as two digits with a leading zero.
std::string TwoDigits(int level);
// The value of a level text of decimal digits; -1 when it holds anything
// else or nothing.
int LevelValue(const CountedStr<2>& text);

// Whole records in the grid file, and whole levels (record count div 15).
int64_t GridRecordCount();
int GridLevelCount();

// One level's 15 grid records, byte for byte as on disk.
using LevelBlock = std::array<uint8_t, kGridRecordsPerLevel * 8>;
LevelBlock PackLevel(const ColourSchemeValues& colours, const LayoutGrid& start,
                     const LayoutGrid& end);
void UnpackLevel(const LevelBlock& block, ColourSchemeValues& colours,
                 LayoutGrid& start, LayoutGrid& end);
// Reads level n's block; a level that is not in the file stops the program.
LevelBlock ReadLevelBlock(int level);

// The grid file as whole levels (level n at index n - 1, more than 99 are
// kept) and the bytes after the last whole level.
struct GridImage {
  std::vector<LevelBlock> Levels;
  std::vector<uint8_t> Tail;
};
GridImage ReadGridImage();  // creates the file empty when missing
void WriteGridImage(const GridImage& image);

// One scoreboard entry, byte for byte as on disk.
using ScoreEntry = std::array<uint8_t, 25>;
ScoreEntry DefaultScoreEntry();  // level "99", name "Noname", score "10000"
void SetScoreLevelField(ScoreEntry& entry, const CountedStr<2>& level);
std::string ScoreLevelField(const ScoreEntry& entry);
std::string ScoreName(const ScoreEntry& entry);
std::string ScoreValue(const ScoreEntry& entry);

// The scoreboard as exactly 990 entries; level n's place i (0..9) is entry
// (n - 1) * 10 + i. Records the file lacks read as the default entry, records
// past 990 are not part of it.
struct ScoreImage {
  std::vector<ScoreEntry> Entries;
};
bool ReadScoreImage(ScoreImage& image);  // false when missing (message 7)
void WriteScoreImage(const ScoreImage& image);

// The best-score record: Scores[n - 1] is level n's best score. Bytes after
// the record are kept as they are.
struct BestImage {
  std::array<uint16_t, kMaxLevel> Scores{};
  std::vector<uint8_t> Tail;
};
bool ReadBestImage(BestImage& image);  // false when missing (message 6)
void WriteBestImage(const BestImage& image);

// Erase and rename a move file; a rename never replaces an existing file.
// Failures stop the program with a run-time error report.
void EraseMoveFile(const std::string& name);
void RenameMoveFile(const std::string& from, const std::string& to);

}  // namespace app
