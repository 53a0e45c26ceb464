#include "app/level_format.h"

#include <cstring>
#include <string_view>

#include "platform/byte_order.h"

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
//   at offset (n - 1) * 2, low byte first.
//
// TSDESC.DAT records, 54 bytes:
//   byte 0       length of the line, 1..40
//   bytes 1..40  the line's characters; bytes past the length are zero
//   bytes 41..53 unused, written as zero and ignored when read

namespace app {

const char* const kGridFileName = "TSGRIDS.DAT";
const char* const kScoreFileName = "TSSCR.DAT";
const char* const kBestFileName = "TSBEST.DAT";

namespace {

constexpr std::size_t kLevelOffset = 0, kLevelCapacity = 2;
constexpr std::size_t kNameOffset = 3, kNameCapacity = 15;
constexpr std::size_t kScoreOffset = 19, kScoreCapacity = 5;
constexpr std::size_t kLineCapacity = 40;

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

}  // namespace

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

GridImage DecodeGrid(const std::vector<uint8_t>& content) {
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

std::vector<uint8_t> EncodeGrid(const GridImage& image) {
  std::vector<uint8_t> content;
  content.reserve(image.Levels.size() * sizeof(LevelBlock) + image.Tail.size());
  for (const LevelBlock& block : image.Levels)
    content.insert(content.end(), block.begin(), block.end());
  content.insert(content.end(), image.Tail.begin(), image.Tail.end());
  return content;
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

ScoreImage DecodeScores(const std::vector<uint8_t>& content) {
  ScoreImage image;
  image.Entries.assign(kScoreEntries, DefaultScoreEntry());
  std::size_t records = content.size() / kScoreRecordSize;
  if (records > static_cast<std::size_t>(kScoreEntries)) records = kScoreEntries;
  for (std::size_t i = 0; i < records; ++i)
    std::memcpy(image.Entries[i].data(), content.data() + i * kScoreRecordSize,
                kScoreRecordSize);
  return image;
}

std::vector<uint8_t> EncodeScores(const ScoreImage& image) {
  std::vector<uint8_t> content;
  content.reserve(kScoreEntries * kScoreRecordSize);
  for (int i = 0; i < kScoreEntries; ++i) {
    const ScoreEntry entry = i < static_cast<int>(image.Entries.size())
                                 ? image.Entries[i]
                                 : DefaultScoreEntry();
    content.insert(content.end(), entry.begin(), entry.end());
  }
  return content;
}

bool DecodeBest(const std::vector<uint8_t>& content, BestImage& image) {
  if (content.size() < kBestRecordSize) return false;
  for (int n = 0; n < kMaxLevel; ++n) image.Scores[n] = platform::GetInt16(content.data() + 2 * n);
  image.Tail.assign(content.begin() + kBestRecordSize, content.end());
  return true;
}

std::vector<uint8_t> EncodeBest(const BestImage& image) {
  std::vector<uint8_t> content(kBestRecordSize);
  for (int n = 0; n < kMaxLevel; ++n) platform::PutInt16(content.data() + 2 * n, image.Scores[n]);
  content.insert(content.end(), image.Tail.begin(), image.Tail.end());
  return content;
}

bool IsLayoutCell(uint8_t cell) { return (cell >= 'A' && cell <= 'Z') || cell == ' ' || cell == '+'; }

int BlankCount(const LayoutGrid& layout) {
  int n = 0;
  for (uint8_t cell : layout) n += cell == '+';
  return n;
}

std::array<int, 256> LayoutBalance(const LayoutGrid& start, const LayoutGrid& end) {
  std::array<int, 256> balance{};
  // Every byte counts, not only the cells allowed, so that a foreign cell in
  // one layout is also a difference between them.
  for (uint8_t cell : end) ++balance[cell];
  for (uint8_t cell : start) --balance[cell];
  balance[' '] = 0;  // spaces fill whatever the characters leave
  return balance;
}

std::vector<std::string> LayoutWords(const LayoutGrid& end) {
  std::vector<std::string> words;
  std::string run;
  auto endRun = [&] {
    if (run.size() >= 2) words.push_back(run);
    run.clear();
  };
  auto take = [&](uint8_t cell) {
    if (cell == ' ' || cell == '+')
      endRun();
    else
      run += static_cast<char>(cell);
  };
  for (int r = 1; r <= 7; ++r) {
    for (int c = 1; c <= 7; ++c) take(Cell(end, c, r));
    endRun();
  }
  for (int c = 1; c <= 7; ++c) {
    for (int r = 1; r <= 7; ++r) take(Cell(end, c, r));
    endRun();
  }
  return words;
}

bool IsTableWord(std::string_view word) {
  if (word.size() < 2 || word.size() > kMaxWordLength) return false;
  for (char ch : word)
    if (ch < 'A' || ch > 'Z') return false;
  return true;
}

bool IsDescriptionLine(std::string_view text) {
  if (text.empty() || text.size() > kDescriptionWidth) return false;
  for (char ch : text)
    if (!IsDescriptionChar(static_cast<uint8_t>(ch))) return false;
  return true;
}

DescRecord PackDescriptionLine(const CountedStr<40>& line) {
  DescRecord rec{};
  rec[0] = static_cast<uint8_t>(line.Length());
  std::memcpy(rec.data() + 1, line.chars, line.Length());
  return rec;
}

CountedStr<40> UnpackDescriptionLine(const DescRecord& record) {
  CountedStr<40> line;
  line.len = record[0] < kLineCapacity ? record[0] : kLineCapacity;
  std::memcpy(line.chars, record.data() + 1, line.len);
  return line;
}

std::string DescriptionLineText(const void* record) {
  DescRecord rec;
  std::memcpy(rec.data(), record, rec.size());
  return UnpackDescriptionLine(rec).Str();
}

}  // namespace app
