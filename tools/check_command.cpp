/*
 * Holds the files of the current directory against their formats and gathers what it finds as
 * one-line messages in two lists, problems and warnings. CheckDirectory reads the grid and the
 * table once each and hands the results to the checks, which append to the lists and print nothing
 * themselves. A check whose file is missing or unreadable says so and stops, while the others
 * still run. The messages therefore stand in the order of the calls.
 */
#include "tools/check_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/files.h"
#include "tools/assistant_commands.h"

namespace tool {

namespace {

std::string Level(int n) { return "level " + std::to_string(n); }

std::string GridPrefix() { return std::string(app::kGridFileName) + ": "; }

// What the file layer's result code says, for a file that cannot be used.
std::string Unusable(const std::string& name, int code) {
  // An empty result text becomes "error" and an empty reason is left out, so code 5 with neither
  // reads "(error, code 5)". LastFileErrorText takes no code: callers come here before they read
  // another file, so that the reason belongs to this one.
  const std::string text = platform::ResultCodeText(code);
  const std::string why = platform::LastFileErrorText();
  return name + ": cannot be opened and read (" + (text.empty() ? "error" : text) +
         (why.empty() ? "" : ": " + why) + ", code " + std::to_string(code) + ")";
}

// The fields of a scoreboard entry are counted strings laid end to end; the
// codec reads them clamped, so their length bytes are judged here.
struct ScoreFields {
  platform::CountedStr<2> level;
  platform::CountedStr<15> name;
  platform::CountedStr<5> score;
};
// Each field is a length byte and its characters: 3 + 16 + 6 = 25. CheckScores copies a raw record
// over the struct, so padding or a changed field size would shift the fields after it.
static_assert(sizeof(ScoreFields) == app::kScoreRecordSize, "a scoreboard entry is 25 bytes");

// A score file there and readable; otherwise the problem is said and there
// is nothing more to check.
bool ScoreFileThere(const std::string& name, const FilePrefix& f,
                    std::vector<std::string>& problems) {
  if (!f.present) {
    problems.push_back(name + ": missing: Delete and Swap stop without it (`init` makes it)");
    return false;
  }
  // The code is looked at only once the file is known to be there, so a missing file gives the
  // message above and not a read error.
  if (f.code != 0) {
    problems.push_back(Unusable(name, f.code));
    return false;
  }
  return true;
}

void CheckScores(std::vector<std::string>& problems) {
  const std::string name = app::kScoreFileName;
  // 990 entries of 25 bytes are 24750 bytes; the product is made in 64 bits to be compared with a
  // file size.
  const int64_t whole = int64_t{app::kScoreEntries} * app::kScoreRecordSize;
  const FilePrefix f = ReadFilePrefix(name, whole);
  if (!ScoreFileThere(name, f, problems)) return;
  // A wrong size is reported but does not end the check: the whole records that were read are
  // still judged.
  if (f.bytes != whole)
    problems.push_back(name + ": " + std::to_string(f.bytes) + " bytes, not " +
                       std::to_string(whole) + " (990 entries of 25 bytes)");
  // The division drops a cut-off last record: 60 bytes of content give 2 records, and the 10 bytes
  // left over are not looked at. The copy below thus has 25 bytes to read for each entry.
  const int64_t records = static_cast<int64_t>(f.content.size()) / app::kScoreRecordSize;
  for (int64_t i = 0; i < records; ++i) {
    ScoreFields e;
    std::memcpy(&e, f.content.data() + i * app::kScoreRecordSize, sizeof e);
    const std::string where = name + ": entry " + std::to_string(i + 1) + " (" +
                              Level(static_cast<int>(i / app::kScoreEntriesPerLevel) + 1) + "): ";
    // This comes before Str() is used on the record, and a bad entry is skipped, so no string is
    // built from a length that runs past its field.
    if (e.level.len > 2 || e.name.len > 15 || e.score.len > 5) {
      problems.push_back(where + "a length byte beyond its field (level " +
                         std::to_string(e.level.len) + " of 2, name " +
                         std::to_string(e.name.len) + " of 15, score " +
                         std::to_string(e.score.len) + " of 5)");
      continue;
    }
    const std::string field = e.level.Str();
    // The casts matter because isdigit is undefined for negative values, which a plain char above
    // 127 can have. "07" passes; "7" fails on its size and "00" because levels count from 1.
    const bool digits = field.size() == 2 && std::isdigit(static_cast<unsigned char>(field[0])) &&
                        std::isdigit(static_cast<unsigned char>(field[1])) && field != "00";
    if (!digits)
      problems.push_back(where + "level field '" + field + "' is not a level 01..99");
  }
}

// Only presence, readability and size are judged here; the values in the record are not looked at.
void CheckBest(std::vector<std::string>& problems) {
  const std::string name = app::kBestFileName;
  const FilePrefix f = ReadFilePrefix(name, app::kBestRecordSize);
  if (!ScoreFileThere(name, f, problems)) return;
  if (f.bytes != app::kBestRecordSize)
    problems.push_back(name + ": " + std::to_string(f.bytes) + " bytes, not one record of " +
                       std::to_string(app::kBestRecordSize));
}

void CheckLeftovers(std::vector<std::string>& problems) {
  for (const std::string& name : FindLeftovers())
    problems.push_back(name + ": left by an interrupted run; the editor finishes or undoes it "
                              "when it next starts");
}

}  // namespace

void CheckGrid(const GridFacts& grid, std::vector<std::string>& problems) {
  if (!grid.file.present) {
    problems.push_back(GridMissing());
    return;
  }
  if (grid.file.code != 0) {
    problems.push_back(Unusable(app::kGridFileName, grid.file.code));
    return;
  }
  // Rounds down, so bytes after the last whole level do not count as a level; they get their own
  // message and the whole levels are still checked.
  const int64_t whole = grid.file.bytes / kLevelBytes;
  if (grid.file.bytes % kLevelBytes != 0)
    problems.push_back(GridPrefix() + std::to_string(grid.file.bytes % kLevelBytes) +
                       " bytes after the last whole level (" + std::to_string(whole) +
                       " levels of " + std::to_string(kLevelBytes) + " bytes)");
  if (whole > app::kMaxLevel)
    problems.push_back(GridPrefix() + "holds " + std::to_string(whole) + " levels, at most " +
                       std::to_string(app::kMaxLevel) + "; only the first " +
                       std::to_string(app::kMaxLevel) + " are checked");
  const std::vector<TextLevel> levels = UnpackLevels(grid.levels);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const TextLevel& l = levels[i];
    // A hole in a sparse or zero-filled file: one line, not one per byte.
    const app::LevelBlock& block = grid.levels[i];
    if (std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; })) {
      problems.push_back(GridPrefix() + Level(n) + ": every byte is 0, not a level");
      continue;
    }
    // A sound block is exactly what the editor would write for its values:
    // any other byte is a length byte or the colour record's last byte.
    const app::LevelBlock again = app::PackLevel(l.colours, l.start, l.end);
    // Both indexes in the message count from 0, unlike the level number: b equal to
    // kGridRecordSize is record 1 byte 0. Each differing byte gives its own line.
    for (std::size_t b = 0; b < again.size(); ++b) {
      if (again[b] == grid.levels[i][b]) continue;
      problems.push_back(GridPrefix() + Level(n) + ": record " +
                         std::to_string(b / app::kGridRecordSize) + " byte " +
                         std::to_string(b % app::kGridRecordSize) + " is " +
                         std::to_string(grid.levels[i][b]) + ", the editor writes " +
                         std::to_string(again[b]));
    }
    // The comparison above shows only that the bytes have the form PackLevel gives. The values
    // themselves are judged here, so one level can have messages from both.
    for (const std::string& p : LevelProblems(l.colours, l.start, l.end))
      problems.push_back(GridPrefix() + Level(n) + ": " + p);
  }
}

// `levels` is the number of levels to hold the files against, which for an import is the count
// after it. With 12 levels a move file of level 13 is a problem and one of level 12 is not. A
// parked file is reported whatever its level.
void CheckMoveFiles(int levels, std::vector<std::string>& problems) {
  for (const MoveFile& m : FindMoveFiles()) {
    if (m.parked)
      problems.push_back(m.name + ": parked by an interrupted Swap");
    else if (m.level < 1 || m.level > levels)
      problems.push_back(m.name + ": move file of " + Level(m.level) + ", which does not exist");
  }
}

void CheckTableLines(const std::vector<TableLine>& lines, std::vector<std::string>& problems) {
  for (const TableLine& l : lines) {
    const std::string word = l.key.size() >= 1 ? l.key.substr(0, l.key.size() - 1) : "";
    const char d = l.key.empty() ? 0 : l.key.back();
    if (!IsTableWord(word) || d < '1' || d > '9') {
      problems.push_back(std::string(app::kDescIndexFileName) + ": key \"" + Printable(l.key) +
                         "\" is not a word of 2..7 letters and a line digit 1..9");
      continue;
    }
    std::string text;
    if (!LineText(l.record, text))
      problems.push_back(std::string(app::kDescDataFileName) + ": line " + std::string(1, d) +
                         " of " + word + " (key " + Printable(l.key) + ") is not 1 to 40 characters of "
                         "codes 32..125");
  }
}

void LevelWarnings(const std::vector<TextLevel>& levels,
                   const std::map<std::string, DescriptionLines>* words,
                   const std::set<std::string>* wordList, const std::string& listName,
                   std::vector<std::string>& warnings) {
  // `used` gathers the words of all levels for the last loop, while `seen` below starts afresh for
  // each level. A word twice in one END is thus warned about once, but again for the next level
  // that has it.
  std::set<std::string> used, unknown;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::string where = GridPrefix() + Level(static_cast<int>(i) + 1) + ": ";
    const TextLevel& l = levels[i];
    if (l.start == l.end) warnings.push_back(where + "START is the same as END: nothing to solve");
    const std::vector<std::string> endWords = EndWords(l.end);
    if (endWords.empty()) warnings.push_back(where + "END has no word");
    std::set<std::string> seen;
    for (const std::string& w : endWords) {
      used.insert(w);
      if (!seen.insert(w).second) continue;
      const std::string word = Printable(w);  // a damaged END holds any byte
      if (words != nullptr && words->count(w) == 0)
        warnings.push_back(where + "word " + word + " has no description");
      if (wordList != nullptr && wordList->count(w) == 0)
        warnings.push_back(where + "word " + word + " is not in " + Printable(listName));
    }
  }
  if (words == nullptr) return;
  for (const auto& [word, lines] : *words)
    if (used.count(word) == 0)
      warnings.push_back(std::string(app::kDescDataFileName) + ": word " + word +
                         " is described, but no level's END has it");
}

Findings CheckDirectory(const std::set<std::string>* wordList, const std::string& listName) {
  Findings f;
  const GridFacts grid = ReadGrid();
  CheckGrid(grid, f.problems);
  CheckScores(f.problems);
  CheckBest(f.problems);
  const TableFacts table = ReadTable();
  for (const std::string& p : table.problems) f.problems.push_back(p);
  CheckTableLines(table.lines, f.problems);
  CheckMoveFiles(static_cast<int>(grid.levels.size()), f.problems);
  CheckLeftovers(f.problems);
  // Without the table, no word is known to lack a description.
  const auto words = WordLines(table.lines);
  // Only a broken table passes null. When there is no table at all the map is still passed, so the
  // words missing from it are warned about.
  LevelWarnings(UnpackLevels(grid.levels), table.state == TableState::kBroken ? nullptr : &words,
                wordList, listName, f.warnings);
  DifficultyWarnings(UnpackLevels(grid.levels), f.warnings);
  return f;
}

}  // namespace tool
