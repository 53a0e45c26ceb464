// What the tool reads from a directory of level files, read in bounded
// pieces: a file is judged by its length first and never read whole, so a
// huge or sparse file costs no more than a sound one. Bytes are decoded only
// through the level formats (app/level_format.h) and the store's table.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/level_format.h"
#include "tools/level_text.h"

namespace tool {

// Bytes of one level in the grid file.
constexpr int64_t kLevelBytes = int64_t{app::kGridRecordsPerLevel} * app::kGridRecordSize;

// The start of a file: its length, and at most `limit` bytes from its start.
struct FilePrefix {
  bool present = false;  // false: no such file (the name in any case)
  int code = 0;          // result code of opening or reading; 0 when read
  int64_t bytes = 0;     // the file's whole length
  std::vector<uint8_t> content;
};
FilePrefix ReadFilePrefix(const std::string& name, int64_t limit);

// The grid file: its length and its first whole levels, at most 99.
struct GridFacts {
  FilePrefix file;
  std::vector<app::LevelBlock> levels;
};
GridFacts ReadGrid();
// The problem of a directory without a grid file, naming the directory.
std::string GridMissing();

// The levels as values, one TextLevel per block.
std::vector<TextLevel> UnpackLevels(const std::vector<app::LevelBlock>& blocks);

// Every key and record of the description table, walked in key order.
struct TableLine {
  std::string key;
  app::DescRecord record{};
};
// kNone: neither table file is there (the editor creates them). kBroken:
// one is missing, or the store's checker finds them broken; then nothing is
// walked, since a broken tree cannot be read safely.
enum class TableState { kNone, kSound, kBroken };
// The checker's lines name the table file they are about and show every
// byte of a key as text (Printable), one line each.
struct TableFacts {
  TableState state = TableState::kNone;
  std::vector<std::string> problems;  // the checker's, when broken
  std::vector<TableLine> lines;       // when sound
  std::vector<std::string> notes;     // how the table was read, already told on stderr
};
TableFacts ReadTable();

// The lines of every well-formed key (a word and a line digit 1..9).
std::map<std::string, DescriptionLines> WordLines(const std::vector<TableLine>& lines);
// The text of a stored line; false when the record breaks the line rules.
bool LineText(const app::DescRecord& record, std::string& text);

// Files of the directory whose name, in any case, is a move file
// "TSMOVE" NN ".DAT" or ".TMP": the name as found, its level and whether it
// is a .TMP.
struct MoveFile {
  std::string name;
  int level = 0;
  bool parked = false;
};
std::vector<MoveFile> FindMoveFiles();

// A Delete or Swap left unfinished: its intent record, there and not empty.
// (A pending table journal is reported by ReadTable, which then leaves the
// table unread.)
std::vector<std::string> FindLeftovers();

// The word list: every line of letters only, upper-cased; false when the
// file cannot be read.
bool ReadWordList(const std::string& path, std::set<std::string>& words);

}  // namespace tool
