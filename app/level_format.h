// The byte layouts of the level files shared with the game and of a word
// description record, as pure codecs: bytes in, values out and back. Nothing
// here opens a file, shows a message or ends the program. The layouts are
// written down once, in level_format.cpp.
//
//   TSGRIDS.DAT   8-byte records, 15 per level (colours, START, END columns)
//   TSSCR.DAT     25-byte score entries, 10 per level, 990 in all
//   TSBEST.DAT    one record of 99 little-endian 16-bit best scores
//   TSMOVE07.DAT  level 7's move file; its content is the game's own
//   TSDESC.DAT    54-byte description records, one per stored line
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/counted_str.h"

namespace app {

using platform::CountedStr;

// 49 cells held column by column: cell (c, r), both 1..7, is at
// (c - 1) * 7 + (r - 1). A cell holds 'A'..'Z', ' ' (empty) or '+' (blank).
using LayoutGrid = std::array<uint8_t, 49>;
inline uint8_t& Cell(LayoutGrid& g, int column, int row) {
  return g[(column - 1) * 7 + (row - 1)];
}
inline uint8_t Cell(const LayoutGrid& g, int column, int row) {
  return g[(column - 1) * 7 + (row - 1)];
}

// Letter, Border, Filler foreground (0..15), then Letter, Border, Filler
// background (0..7); choice k (1..6) is index k - 1.
using ColourSchemeValues = std::array<int16_t, 6>;

// The rules of a level, kept by the editor as the user types and by the
// files tool on what it reads; the one home of each.
//   cells       'A'..'Z', ' ' (empty) or '+'
//   colours     index 0..2 take 0..15, index 3..5 take 0..7
//   END         exactly one '+'
//   START       exactly END's characters, spaces aside
//   words       runs of two or more cells that are neither ' ' nor '+',
//               across (top row first), then down (left column first)
bool IsLayoutCell(uint8_t cell);
constexpr int ColourLimit(int index) { return index < 3 ? 15 : 7; }
int BlankCount(const LayoutGrid& layout);
// For every byte value but the space: END's count of it less START's.
std::array<int, 256> LayoutBalance(const LayoutGrid& start, const LayoutGrid& end);
std::vector<std::string> LayoutWords(const LayoutGrid& end);

constexpr int kMaxLevel = 99;
constexpr int kGridRecordsPerLevel = 15;
constexpr int kScoreEntriesPerLevel = 10;
constexpr int kScoreEntries = kMaxLevel * kScoreEntriesPerLevel;  // 990
constexpr uint16_t kNoBestScore = 9999;

constexpr uint16_t kGridRecordSize = 8;
constexpr uint16_t kScoreRecordSize = 25;
constexpr uint16_t kBestRecordSize = 2 * kMaxLevel;

extern const char* const kGridFileName;   // "TSGRIDS.DAT"
extern const char* const kScoreFileName;  // "TSSCR.DAT"
extern const char* const kBestFileName;   // "TSBEST.DAT"

// "TSMOVE" + two digits + ".DAT" (or extension ".TMP").
std::string MoveFileName(int level, const char* extension = ".DAT");
// The level number as two digits with a leading zero.
std::string TwoDigits(int level);
// The value of a level text of decimal digits; -1 when it holds anything
// else or nothing.
int LevelValue(const CountedStr<2>& text);

// One level's 15 grid records, byte for byte as on disk.
using LevelBlock = std::array<uint8_t, kGridRecordsPerLevel * kGridRecordSize>;
LevelBlock PackLevel(const ColourSchemeValues& colours, const LayoutGrid& start,
                     const LayoutGrid& end);
void UnpackLevel(const LevelBlock& block, ColourSchemeValues& colours,
                 LayoutGrid& start, LayoutGrid& end);

// The grid file as whole levels (level n at index n - 1; more than 99 are
// kept) and the bytes after the last whole level.
struct GridImage {
  std::vector<LevelBlock> Levels;
  std::vector<uint8_t> Tail;
};
GridImage DecodeGrid(const std::vector<uint8_t>& content);
std::vector<uint8_t> EncodeGrid(const GridImage& image);

// One scoreboard entry, byte for byte as on disk.
using ScoreEntry = std::array<uint8_t, kScoreRecordSize>;
ScoreEntry DefaultScoreEntry();  // level "99", name "Noname", score "10000"
void SetScoreLevelField(ScoreEntry& entry, const CountedStr<2>& level);
std::string ScoreLevelField(const ScoreEntry& entry);
std::string ScoreName(const ScoreEntry& entry);
std::string ScoreValue(const ScoreEntry& entry);

// The scoreboard as exactly 990 entries; level n's place i (0..9) is entry
// (n - 1) * 10 + i. Records the content lacks decode as the default entry,
// records past 990 are not part of it; encoding always gives 990 records.
struct ScoreImage {
  std::vector<ScoreEntry> Entries;
};
ScoreImage DecodeScores(const std::vector<uint8_t>& content);
std::vector<uint8_t> EncodeScores(const ScoreImage& image);

// The best-score record: Scores[n - 1] is level n's best score. Bytes after
// the record are kept as they are.
struct BestImage {
  std::array<uint16_t, kMaxLevel> Scores{};
  std::vector<uint8_t> Tail;
};
// False when the content is shorter than the record.
bool DecodeBest(const std::vector<uint8_t>& content, BestImage& image);
std::vector<uint8_t> EncodeBest(const BestImage& image);

// The word description table: its files, record size and key length.
constexpr const char* kDescDataFileName = "TSDESC.DAT";
constexpr const char* kDescIndexFileName = "TSDESC.IDX";
constexpr uint16_t kDescRecordSize = 54;
constexpr uint8_t kDescKeyLength = 8;

// A word as the table keys it: 2 to 7 letters 'A'..'Z'. A description line:
// 1 to 40 characters of codes 32..125, as the line field takes them.
constexpr std::size_t kMaxWordLength = 7;
constexpr std::size_t kDescriptionWidth = 40;
constexpr int kDescriptionLineCount = 9;
constexpr uint8_t kFirstLineChar = 32, kLastLineChar = 125;
bool IsTableWord(std::string_view word);
inline bool IsDescriptionChar(uint8_t ch) { return ch >= kFirstLineChar && ch <= kLastLineChar; }
bool IsDescriptionLine(std::string_view text);

// One stored description line, byte for byte as on disk.
using DescRecord = std::array<uint8_t, kDescRecordSize>;
DescRecord PackDescriptionLine(const CountedStr<40>& line);
// A record may claim more than 40 characters; only what fits is kept.
CountedStr<40> UnpackDescriptionLine(const DescRecord& record);
// The text of one stored record (kDescRecordSize bytes).
std::string DescriptionLineText(const void* record);

}  // namespace app
