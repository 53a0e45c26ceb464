#include "app/level_files.h"

#include <cstring>

#include "platform/program_stop.h"

// Byte layouts of the level files. The game reads the same files, so every
// byte below is fixed. Multi-byte numbers are little-endian; a text field is
// a counted string: one length byte, then its capacity in character bytes,
// of which only the first `length` mean anything.
//
// TSGRIDS.DAT: 8-byte records, each a counted string of capacity 7.
//   Level n (1..) is the block of 15 records from record (n - 1) * 15.
//   Record 0 of a block, colours: length 7; bytes 1..6 the colour numbers
//     themselves (Letter, Border, Filler foreground, then Letter, Border,
//     Filler background); byte 7 a space.
//   Records 1..7: START layout columns 1..7, length 7, byte r = row r.
//   Records 8..14: END layout columns 1..7, likewise.
//   Readers take the character bytes and ignore the length bytes.
//
// TSSCR.DAT: 25-byte records, 10 per level, 990 in all.
//   offset  0, 3 bytes: level, counted string of capacity 2 ("07")
//   offset  3, 16 bytes: player's name, capacity 15
//   offset 19, 6 bytes: score in decimal digits, capacity 5
//
// TSBEST.DAT: one 198-byte record, 99 unsigned 16-bit scores; score n (1..)
//   at offset (n - 1) * 2.

namespace app {

const char* const kGridFileName = "TSGRIDS.DAT";
const char* const kScoreFileName = "TSSCR.DAT";
const char* const kBestFileName = "TSBEST.DAT";

namespace {

constexpr uint16_t kGridRecordSize = 8;
constexpr uint16_t kScoreRecordSize = 25;
constexpr uint16_t kBestRecordSize = 2 * kMaxLevel;

constexpr std::size_t kLevelOffset = 0, kLevelCapacity = 2;
constexpr std::size_t kNameOffset = 3, kNameCapacity = 15;
constexpr std::size_t kScoreOffset = 19, kScoreCapacity = 5;

// The record buffer of a grid record within a block.
uint8_t* GridRecord(LevelBlock& block, int record) {
  return block.data() + record * kGridRecordSize;
}
const uint8_t* GridRecord(const LevelBlock& block, int record) {
  return block.data() + record * kGridRecordSize;
}

void PackColumns(LevelBlock& block, int firstRecord, const LayoutGrid& layout) {
  for (int c = 0; c < 7; ++c) {
    uint8_t* rec = GridRecord(block, firstRecord + c);
    rec[0] = 7;
    std::memcpy(rec + 1, layout.data() + c * 7, 7);
  }
}

void UnpackColumns(const LevelBlock& block, int firstRecord, LayoutGrid& layout) {
  for (int c = 0; c < 7; ++c)
    std::memcpy(layout.data() + c * 7, GridRecord(block, firstRecord + c) + 1, 7);
}

void PutText(ScoreEntry& entry, std::size_t offset, std::size_t capacity,
             std::string_view text) {
  const std::size_t n = text.size() < capacity ? text.size() : capacity;
  entry[offset] = static_cast<uint8_t>(n);
  std::memcpy(entry.data() + offset + 1, text.data(), n);
}

std::string GetText(const ScoreEntry& entry, std::size_t offset, std::size_t capacity) {
  std::size_t n = entry[offset];
  if (n > capacity) n = capacity;
  return std::string(reinterpret_cast<const char*>(entry.data() + offset + 1), n);
}

bool IsMissing(int code) { return code == 2 || code == 3; }

void CloseOrStop(platform::RecFile& f) {
  if (int code = platform::FileClose(f)) platform::RunTimeError("close", f.Name(), code);
}

// Opens one of the two files the editor never creates; shows `message` and
// ends the run when it is missing.
void OpenRequired(platform::RecFile& f, const char* name, uint16_t recordSize,
                  int message) {
  const int code = platform::FileOpen(f, name, recordSize);
  if (code == 0) return;
  if (!IsMissing(code)) platform::RunTimeError("open", name, code);
  ShowMessage(message);
  Editor().QuitRequested = true;
  Editor().ExitStatus = 1;
}

void ReadOrStop(const char* name, std::vector<uint8_t>& content) {
  if (int code = platform::ReadWholeFile(name, content))
    platform::RunTimeError("read", name, code);
}

// Reads a required file whole once its opener found it there; false when it
// is missing (the opener has then said so).
bool ReadRequired(void (*open)(platform::RecFile&), const char* name,
                  std::vector<uint8_t>& content) {
  platform::RecFile f;
  open(f);
  if (!f.IsOpen()) return false;
  CloseOrStop(f);
  ReadOrStop(name, content);
  return true;
}

void ReplaceOrStop(const char* name, const std::vector<uint8_t>& content) {
  if (int code = platform::ReplaceFile(name, content))
    platform::RunTimeError("write", name, code);
}

}  // namespace

void OpenGridFile(platform::RecFile& f) {
  int code = platform::FileOpen(f, kGridFileName, kGridRecordSize);
  if (code == 0) return;
  // Only a missing file is created: emptying one that merely failed to open
  // would lose every level.
  if (code != 2) platform::RunTimeError("open", kGridFileName, code);
  code = platform::FileCreate(f, kGridFileName, kGridRecordSize);
  if (code != 0) platform::RunTimeError("create", kGridFileName, code);
}

void OpenScoreFile(platform::RecFile& f) {
  OpenRequired(f, kScoreFileName, kScoreRecordSize, 7);
}

void OpenBestFile(platform::RecFile& f) {
  OpenRequired(f, kBestFileName, kBestRecordSize, 6);
}

bool MoveFileExists(const std::string& name) { return platform::FileExists(name); }

std::string TwoDigits(int level) {
  std::string s = std::to_string(level);
  return s.size() == 1 ? "0" + s : s;
}

std::string MoveFileName(int level, const char* extension) {
  return "TSMOVE" + TwoDigits(level) + extension;
}

int LevelValue(const CountedStr<2>& text) {
  if (text.Empty()) return -1;
  int value = 0;
  for (std::size_t i = 1; i <= text.Length(); ++i) {
    const uint8_t c = text.At(i);
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

int64_t GridRecordCount() {
  platform::RecFile f;
  OpenGridFile(f);
  int64_t bytes = 0;
  if (int code = platform::FileLength(f, bytes))
    platform::RunTimeError("read", kGridFileName, code);
  CloseOrStop(f);
  return bytes / kGridRecordSize;
}

int GridLevelCount() {
  return static_cast<int>(GridRecordCount() / kGridRecordsPerLevel);
}

LevelBlock PackLevel(const ColourSchemeValues& colours, const LayoutGrid& start,
                     const LayoutGrid& end) {
  LevelBlock block{};
  uint8_t* rec = GridRecord(block, 0);
  rec[0] = 7;
  for (int k = 0; k < 6; ++k) rec[1 + k] = static_cast<uint8_t>(colours[k] & 0xFF);
  rec[7] = ' ';
  PackColumns(block, 1, start);
  PackColumns(block, 8, end);
  return block;
}

void UnpackLevel(const LevelBlock& block, ColourSchemeValues& colours,
                 LayoutGrid& start, LayoutGrid& end) {
  const uint8_t* rec = GridRecord(block, 0);
  for (int k = 0; k < 6; ++k) colours[k] = rec[1 + k];
  UnpackColumns(block, 1, start);
  UnpackColumns(block, 8, end);
}

LevelBlock ReadLevelBlock(int level) {
  platform::RecFile f;
  OpenGridFile(f);
  LevelBlock block{};
  if (int code = platform::FileSeek(f, (level - 1) * kGridRecordsPerLevel))
    platform::RunTimeError("seek", kGridFileName, code);
  for (int r = 0; r < kGridRecordsPerLevel; ++r)
    if (int code = platform::FileRead(f, GridRecord(block, r)))
      platform::RunTimeError("read", kGridFileName, code);
  CloseOrStop(f);
  return block;
}

GridImage ReadGridImage() {
  {
    platform::RecFile f;
    OpenGridFile(f);
    CloseOrStop(f);
  }
  std::vector<uint8_t> content;
  ReadOrStop(kGridFileName, content);
  GridImage image;
  const std::size_t whole = content.size() / sizeof(LevelBlock);
  image.Levels.resize(whole);
  for (std::size_t n = 0; n < whole; ++n)
    std::memcpy(image.Levels[n].data(), content.data() + n * sizeof(LevelBlock),
                sizeof(LevelBlock));
  image.Tail.assign(content.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(LevelBlock)),
                    content.end());
  return image;
}

void WriteGridImage(const GridImage& image) {
  std::vector<uint8_t> content;
  content.reserve(image.Levels.size() * sizeof(LevelBlock) + image.Tail.size());
  for (const LevelBlock& block : image.Levels)
    content.insert(content.end(), block.begin(), block.end());
  content.insert(content.end(), image.Tail.begin(), image.Tail.end());
  ReplaceOrStop(kGridFileName, content);
}

ScoreEntry DefaultScoreEntry() {
  ScoreEntry entry{};
  PutText(entry, kLevelOffset, kLevelCapacity, "99");
  PutText(entry, kNameOffset, kNameCapacity, "Noname");
  PutText(entry, kScoreOffset, kScoreCapacity, "10000");
  return entry;
}

void SetScoreLevelField(ScoreEntry& entry, const CountedStr<2>& level) {
  PutText(entry, kLevelOffset, kLevelCapacity, level.View());
}

std::string ScoreLevelField(const ScoreEntry& entry) {
  return GetText(entry, kLevelOffset, kLevelCapacity);
}
std::string ScoreName(const ScoreEntry& entry) {
  return GetText(entry, kNameOffset, kNameCapacity);
}
std::string ScoreValue(const ScoreEntry& entry) {
  return GetText(entry, kScoreOffset, kScoreCapacity);
}

bool ReadScoreImage(ScoreImage& image) {
  std::vector<uint8_t> content;
  if (!ReadRequired(OpenScoreFile, kScoreFileName, content)) return false;
  image.Entries.assign(kScoreEntries, DefaultScoreEntry());
  std::size_t records = content.size() / kScoreRecordSize;
  if (records > static_cast<std::size_t>(kScoreEntries)) records = kScoreEntries;
  for (std::size_t i = 0; i < records; ++i)
    std::memcpy(image.Entries[i].data(), content.data() + i * kScoreRecordSize,
                kScoreRecordSize);
  return true;
}

void WriteScoreImage(const ScoreImage& image) {
  std::vector<uint8_t> content;
  content.reserve(kScoreEntries * kScoreRecordSize);
  for (int i = 0; i < kScoreEntries; ++i) {
    const ScoreEntry entry = i < static_cast<int>(image.Entries.size())
                                 ? image.Entries[i]
                                 : DefaultScoreEntry();
    content.insert(content.end(), entry.begin(), entry.end());
  }
  ReplaceOrStop(kScoreFileName, content);
}

bool ReadBestImage(BestImage& image) {
  std::vector<uint8_t> content;
  if (!ReadRequired(OpenBestFile, kBestFileName, content)) return false;
  if (content.size() < kBestRecordSize) platform::RunTimeError("read", kBestFileName, 100);
  for (int n = 0; n < kMaxLevel; ++n)
    image.Scores[n] = static_cast<uint16_t>(content[2 * n] | content[2 * n + 1] << 8);
  image.Tail.assign(content.begin() + kBestRecordSize, content.end());
  return true;
}

void WriteBestImage(const BestImage& image) {
  std::vector<uint8_t> content(kBestRecordSize);
  for (int n = 0; n < kMaxLevel; ++n) {
    content[2 * n] = static_cast<uint8_t>(image.Scores[n] & 0xFF);
    content[2 * n + 1] = static_cast<uint8_t>(image.Scores[n] >> 8);
  }
  content.insert(content.end(), image.Tail.begin(), image.Tail.end());
  ReplaceOrStop(kBestFileName, content);
}

void EraseMoveFile(const std::string& name) {
  if (int code = platform::FileErase(name)) platform::RunTimeError("erase", name, code);
}

void RenameMoveFile(const std::string& from, const std::string& to) {
  // FileRename never replaces an existing file (code 5), so no level's moves
  // are lost to another's.
  if (int code = platform::FileRename(from, to))
    platform::RunTimeError("rename", from + " to " + to, code);
}

}  // namespace app
