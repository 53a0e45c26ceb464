/*
 * Carries out the commands that create the score files and check, list, export and import the
 * levels, each returning the exit status. List, Export and two of the Words modes go through
 * ReadDirSet, which complains of what it finds and leaves flags that say how much can be shown.
 * Init and a real Import take the lock before they look at the directory and hold it through the
 * write, so what they judged is what they replace. Paths from the command line are resolved by
 * FromStartDir, while the level files are opened by their bare names in the current directory.
 */
#include "tools/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "app/description_lines.h"
#include "app/level_history.h"
#include "app/level_io.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "platform/signal_hold.h"
#include "store/status.h"
#include "store/table.h"
#include "tools/assistant_commands.h"
#include "tools/check_command.h"
#include "tools/dir_files.h"
#include "tools/import_plan.h"
#include "tools/level_text.h"

namespace tool {

// Code 5 with no text and no reason reads "error (code 5)". The reason is the file layer's last
// one and is not tied to `code`, so call this straight after the failure.
std::string CodeText(int code) {
  std::string text = platform::ResultCodeText(code);
  if (text.empty()) text = "error";
  const std::string why = platform::LastFileErrorText();
  if (!why.empty()) text += ": " + why;
  return text + " (code " + std::to_string(code) + ")";
}

// Writing commands keep an editor, and each other, out of the directory
// while they work; the lock goes when the program ends.
bool LockForWriting(platform::DirLock& lock) {
  // Stays 0 when the holder is not known, and the message then names no process.
  long holder = 0;
  int code = platform::TakeDirLock(lock, ".", holder);
  std::string busy;
  // Through links another folder may lead to the same files: they are
  // locked themselves too.
  if (code == platform::kFileOk) code = app::LockLevelFiles(busy);
  if (code == platform::kFileOk) return true;
  // `busy` is empty when the directory's own lock failed, and names a file when LockLevelFiles
  // stopped at one. The two cases need different wording: "the files here are in use by another
  // program (process 812)" against "X, perhaps reached from another folder, is in use by another
  // program".
  std::string text = busy.empty() ? "the files here " : busy + ", perhaps reached from another folder, ";
  if (code == platform::kDirLockBusy) {
    text += busy.empty() ? "are in use by another program" : "is in use by another program";
    if (holder > 0) text += " (process " + std::to_string(holder) + ")";
  } else {
    text += "cannot be locked: " + CodeText(code);
  }
  Complain(text + "; nothing written");
  return false;
}

namespace {

// What relative paths from the command line are joined to; it stays "." until SetStartDir is
// called.
std::string g_startDir = ".";

// Adds a plain "s" for any count but 1, so 0 gives "0 levels"; `one` must be a word that forms its
// plural that way.
std::string Plural(std::size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// The directory's level set, for the commands that show or export it, with
// every problem on stderr. `levels` false: the grid file is missing or
// broken, and there is nothing to show. `described` false: some or all of
// the descriptions cannot be read, and `tableRead` false: none could.
struct DirSet {
  LevelSet set;
  // The flags start false, so an early return from ReadDirSet already says that nothing can be
  // shown.
  bool levels = false;
  bool described = false;
  bool tableRead = false;
};

DirSet ReadDirSet() {
  DirSet d;
  const GridFacts grid = ReadGrid();
  std::vector<std::string> problems;
  CheckGrid(grid, problems);
  for (const std::string& p : problems) Complain(p);
  // Any grid problem at all, even a few bytes after the last level, stops here: callers show or
  // export the levels only from a grid without problems. CheckGrid has already told of a missing
  // file, so the hint to run `check` is kept for one that is there.
  if (!problems.empty()) {
    if (grid.file.present) Complain("the levels cannot be read: see `tessarin-files check`");
    return d;
  }
  d.levels = true;
  d.set.levels = UnpackLevels(grid.levels);
  const TableFacts table = ReadTable();
  // The assignment drops nothing, since the list is empty once the grid has passed. From here it
  // holds only the table's problems, which is what `described` is taken from.
  problems = table.problems;
  CheckTableLines(table.lines, problems);
  for (const std::string& p : problems) Complain(p);
  // A directory with no table counts as read: its words are then shown as having no description,
  // not as unknown.
  d.tableRead = table.state != TableState::kBroken;
  d.described = problems.empty();
  d.set.words = WordLines(table.lines);
  if (!d.tableRead)
    Complain(std::string(app::kDescDataFileName) + ", " + app::kDescIndexFileName +
             ": the descriptions cannot be read; the levels go without them");
  else if (!d.described)
    Complain("the description lines named cannot be read; the others are kept");
  return d;
}

// Without the table read, the words are shown bare: whether they are
// described is not known.
void PrintLevel(int n, const TextLevel& l, const std::map<std::string, DescriptionLines>& words,
                bool tableRead) {
  std::printf("Level %d\n", n);
  for (int k = 0; k < 6; ++k)
    std::printf("  %-18s %2d %s\n", (std::string(ColourRole(k)) + ":").c_str(), l.colours[k],
                ColourName(l.colours[k]));
  std::printf("  Difficulty: %s\n", ListDifficulty(l).c_str());
  std::printf("  END             START\n");
  const bool colour = ListInColour();
  for (int r = 1; r <= 7; ++r)
    std::printf("  %s   %s\n", ListRow(l, l.end, r, colour).c_str(), ListRow(l, l.start, r, colour).c_str());
  const std::vector<std::string> endWords = EndWords(l.end);
  std::printf("  Words: %s\n", endWords.empty() ? "none" : std::to_string(endWords.size()).c_str());
  for (const std::string& w : endWords) {
    const auto it = words.find(w);
    // This test comes before the lookup result is used, so a table that could not be read never
    // leads to "(no description)".
    if (!tableRead) {
      std::printf("    %s\n", w.c_str());
      continue;
    }
    if (it == words.end()) {
      std::printf("    %-8s (no description)\n", w.c_str());
      continue;
    }
    const char* shown = w.c_str();  // the word on its first line only
    for (int d = 0; d < kDescriptionLines; ++d) {
      if (it->second[d].empty()) continue;
      std::printf("    %-8s %d %s\n", shown, d + 1, it->second[d].c_str());
      shown = "";
    }
  }
}

bool ReadInput(const std::string& path, std::string& text) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  // Cleared so that Import does not give an error left by an earlier call as the reason why this
  // file could not be read.
  errno = 0;
  std::ifstream in(FromStartDir(path), std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The directory's own state that an import must not write over: a table that
// is half there or broken, move files of levels the text does not have, and
// leftovers of an interrupted run.
std::vector<std::string> ImportBlockers(std::size_t levels, const TableFacts& table) {
  // `levels` is the number of levels the set will have after the import, not the number in the
  // directory now. A move file of level 20 therefore blocks an import that leaves 15 levels.
  std::vector<std::string> problems = table.problems;
  CheckMoveFiles(static_cast<int>(levels), problems);
  for (const std::string& name : FindLeftovers())
    problems.push_back(name + ": left by an interrupted run; start the editor once first");
  return problems;
}

}  // namespace

// An absolute path stays as it is: only relative ones are joined, so "a/b.txt" with the start
// directory "levels" becomes "levels/a/b.txt". Callers handle "-" first, because here it would
// turn into a file name.
std::string FromStartDir(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return (std::filesystem::path(g_startDir) / path).string();
}

void SetStartDir(const std::string& dir) { g_startDir = dir; }

void Complain(const std::string& text) {
  // Control bytes are escaped wherever they came from (a path, a file): a
  // message is one line and sends the terminal nothing but text.
  std::string shown;
  for (char ch : text) {
    // Compared as an unsigned byte: where char is signed, the bytes of UTF-8 letters would be
    // negative, fall below 32 and be escaped. As it is, bytes from 128 up pass through unchanged.
    const auto b = static_cast<uint8_t>(ch);
    shown += b < 32 || b == 127 ? Printable(std::string_view(&ch, 1)) : std::string(1, ch);
  }
  std::fprintf(stderr, "tessarin-files: %s\n", shown.c_str());
}

int CommitHeld(app::LevelChange& change, const app::ActInfo* info, app::ChangeFailure& failure) {
  // Lives until the returned value has been worked out, so it spans the whole commit whichever of
  // the two calls is made.
  platform::SignalHold hold;
  return info != nullptr ? app::CommitRecordedChange(change, *info, failure)
                         : app::CommitLevelChange(change, failure);
}

// Makes only the files that are missing and leaves present ones alone. The lock comes before the
// existence tests, so another writing command cannot create a file between the test and the
// commit.
int Init() {
  platform::DirLock lock;
  if (!LockForWriting(lock)) return kRefused;
  app::LevelChange change;
  std::vector<std::string> made;
  if (!platform::FileExists(app::kScoreFileName)) {
    app::ScoreImage scores;
    // The entries of a level lie next to each other, in level order, which is how CheckScores
    // works out the level from an entry's index. The level field has two digits, "07" for level 7,
    // as that check demands.
    for (int level = 1; level <= app::kMaxLevel; ++level) {
      app::ScoreEntry entry = app::DefaultScoreEntry();
      app::SetScoreLevelField(entry, platform::CountedStr<2>(app::TwoDigits(level)));
      for (int i = 0; i < app::kScoreEntriesPerLevel; ++i) scores.Entries.push_back(entry);
    }
    // Only collected here: nothing is written until the commit below, which takes both files as
    // one change.
    change.Replaces.push_back({app::kScoreFileName, app::EncodeScores(scores)});
    made.push_back(app::kScoreFileName);
  }
  if (!platform::FileExists(app::kBestFileName)) {
    app::BestImage best;
    best.Scores.fill(app::kNoBestScore);
    change.Replaces.push_back({app::kBestFileName, app::EncodeBest(best)});
    made.push_back(app::kBestFileName);
  }
  if (made.empty()) {
    std::printf("%s and %s are already there\n", app::kScoreFileName, app::kBestFileName);
    return kDone;
  }
  app::ActInfo info;
  info.What = "init";
  info.UndoText = "removes";
  // With both files made, the text is "removes" followed by their two names; a file that was there
  // before is not named.
  for (const std::string& m : made) info.UndoText += " " + m;
  app::ChangeFailure failure;
  if (int code = app::CommitRecordedChange(change, info, failure)) {
    Complain(failure.File + ": cannot be written: " + CodeText(code));
    return kRefused;
  }
  for (const std::string& m : made) std::printf("created %s\n", m.c_str());
  return kDone;
}

int Check(bool strict, const std::string& wordListPath, bool wordListGiven) {
  std::set<std::string> wordList;
  // Only a path the user gave is taken from the start directory; the default path is used as it
  // stands.
  const std::string listPath = wordListGiven ? FromStartDir(wordListPath) : wordListPath;
  bool haveList = false;
  // A list the user named must be readable, or the command ends with kUsage. A default list that
  // does not exist is passed over, and the last line of the output says so.
  if (wordListGiven || std::filesystem::exists(listPath)) {
    errno = 0;
    if (!ReadWordList(listPath, wordList)) {
      Complain(wordListPath + ": the word list cannot be read: " +
               (errno != 0 ? std::strerror(errno) : "read error"));
      return kUsage;
    }
    haveList = true;
  }
  // Null means that there is no list. An empty set would instead have every END word warned about
  // as not in it.
  const Findings f = CheckDirectory(haveList ? &wordList : nullptr, wordListPath);
  for (const std::string& p : f.problems) std::printf("%s\n", p.c_str());
  for (const std::string& w : f.warnings) std::printf("warning: %s\n", w.c_str());
  std::printf("%s, %s%s\n", Plural(f.problems.size(), "problem").c_str(),
              Plural(f.warnings.size(), "warning").c_str(),
              haveList ? "" : " (no word list to check the words against)");
  // Problems decide the status before `strict` is looked at; warnings alone change it only in
  // strict mode.
  if (!f.problems.empty()) return kRefused;
  return strict && !f.warnings.empty() ? kRefused : kDone;
}

// Level 0 stands for every level and passes the range test below, since it is never above the
// number of levels. With 12 levels, 13 is refused.
int List(int level) {
  const DirSet d = ReadDirSet();
  if (!d.levels) return kRefused;
  const std::vector<TextLevel>& levels = d.set.levels;
  if (level > static_cast<int>(levels.size())) {
    Complain(std::string(app::kGridFileName) + ": level " + std::to_string(level) +
             " does not exist; the file holds " + Plural(levels.size(), "level"));
    return kRefused;
  }
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    if (level != 0 && n != level) continue;
    if (level == 0 && i > 0) std::printf("\n");
    PrintLevel(n, levels[i], d.set.words, d.tableRead);
  }
  if (level == 0) std::printf("\n%s\n", Plural(levels.size(), "level").c_str());
  // The levels have been printed either way; the status still tells a script that some
  // descriptions could not be read.
  return d.described ? kDone : kRefused;
}

// kLines shows the table as it is stored and needs no readable grid, while the other two modes
// compare the descriptions with the END words of the levels.
int Words(WordsMode mode) {
  if (mode == WordsMode::kLines) {
    const TableFacts table = ReadTable();
    for (const std::string& p : table.problems) Complain(p);
    if (!table.problems.empty()) return kRefused;
    // No table is a valid state, shown as "0 lines", as long as there is a grid file. With
    // neither, the directory is refused instead of being shown as an empty table.
    if (table.state == TableState::kNone && !ReadGrid().file.present) {
      Complain(GridMissing());
      return kRefused;
    }
    for (const TableLine& l : table.lines) {
      std::string text;
      // A line that cannot be decoded is still listed and counted, with a note in place of its
      // text.
      const bool sound = LineText(l.record, text);
      std::printf("%-8s %s\n", Printable(l.key).c_str(),
                  sound ? text.c_str() : "(not a line the editor could store: see check)");
    }
    std::printf("%s\n", Plural(table.lines.size(), "line").c_str());
    return kDone;
  }
  const DirSet d = ReadDirSet();
  if (!d.levels) return kRefused;
  if (!d.tableRead) return kRefused;  // neither list can be told without the table
  const std::vector<TextLevel>& levels = d.set.levels;
  const auto& words = d.set.words;
  std::map<std::string, std::string> used;  // word -> its levels
  for (std::size_t i = 0; i < levels.size(); ++i) {
    std::set<std::string> seen;
    // A word in levels 2 and 5 ends up with "2 5"; `seen` keeps a word that stands twice in one
    // END from naming its level twice. The map keeps the words sorted for the output.
    for (const std::string& w : EndWords(levels[i].end))
      if (seen.insert(w).second) used[w] += (used[w].empty() ? "" : " ") + std::to_string(i + 1);
  }
  std::size_t n = 0;
  if (mode == WordsMode::kMissing) {
    for (const auto& [word, where] : used)
      if (words.count(word) == 0) {
        std::printf("%-8s level %s\n", word.c_str(), where.c_str());
        ++n;
      }
    std::printf("%s without a description\n", Plural(n, "word").c_str());
  } else {
    for (const auto& [word, lines] : words)
      if (used.count(word) == 0) {
        std::printf("%s\n", word.c_str());
        ++n;
      }
    std::printf("%s described that no level uses\n", Plural(n, "word").c_str());
  }
  // The number of words found does not affect the status; only unreadable description lines do, as
  // they can make the list incomplete.
  return d.described ? kDone : kRefused;
}

int Export(const std::string& path) {
  const DirSet d = ReadDirSet();
  if (!d.levels) {
    Complain(path == "-" ? "nothing exported" : path + ": left as it was; nothing exported");
    return kRefused;
  }
  const std::string text = FormatLevelText(d.set);
  // Unreadable description lines do not stop the export: the text is written without them, and the
  // status reports it.
  const int status = d.described ? kDone : kRefused;
  if (path == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return status;  // a failed write is told where the program ends
  }
  // The target is replaced whole, or not at all.
  if (int code = platform::ReplaceFile(FromStartDir(path),
                                       std::vector<uint8_t>(text.begin(), text.end()))) {
    Complain(path + ": cannot be written: " + CodeText(code));
    return kRefused;
  }
  // Goes to stderr like the other notes, so that standard output carries nothing but exported
  // text.
  std::fprintf(stderr, "exported %s and %s to %s\n", Plural(d.set.levels.size(), "level").c_str(),
               Plural(d.set.words.size(), "described word").c_str(), path.c_str());
  return status;
}

int Import(const std::string& path, ImportMode mode) {
  const std::string shown = path == "-" ? "(standard input)" : path;
  platform::DirLock lock;
  // A dry run writes nothing and so works without the lock, even while an editor is open.
  // Otherwise the lock comes before the directory is read, so its state cannot be changed by an
  // editor between the checks and the write.
  if (!mode.dryRun && !LockForWriting(lock)) return kRefused;
  std::string input;
  if (!ReadInput(path, input)) {
    Complain(shown + ": cannot be read: " + (errno != 0 ? std::strerror(errno) : "read error"));
    return kRefused;
  }
  LevelSet text;
  const std::vector<TextError> errors = ParseLevelText(input, text);
  // These lines do not pass through Complain, so the path is escaped here. All errors are shown
  // before the import is refused, not just the first.
  for (const TextError& e : errors) std::fprintf(stderr, "%s\n", ErrorText(Printable(shown), e).c_str());
  if (!errors.empty()) {
    Complain(shown + ": " + Plural(errors.size(), "error") + "; nothing written");
    return kRefused;
  }

  const TableFacts table = ReadTable();
  LevelSet now;
  std::vector<std::string> blockers;
  // Adding builds on the present levels and a dry run compares with them, so both need the grid
  // read and checked. A plain import replaces the levels without reading them. A missing grid file
  // is not a blocker here.
  if (mode.add || mode.dryRun) {
    const GridFacts grid = ReadGrid();
    if (grid.file.present) CheckGrid(grid, blockers);
    now.levels = UnpackLevels(grid.levels);
    now.words = WordLines(table.lines);
  }
  // The checks below judge the set as it will stand after the import, not the text alone, so with
  // --add they take account of what the directory already holds.
  const LevelSet final = FinalSet(now, text, mode.add);
  for (const std::string& b : ImportBlockers(final.levels.size(), table)) blockers.push_back(b);
  for (const std::string& b : CapacityProblems(final)) blockers.push_back(b);
  for (const std::string& b : blockers) Complain(b);
  // Tested only after every check has added its messages, so one run shows all that stands in the
  // way.
  if (!blockers.empty()) {
    Complain("nothing written");
    return kRefused;
  }
  // Comes after the blockers, so a dry run is refused for them too and describes only changes that
  // have passed these checks.
  if (mode.dryRun) {
    for (const std::string& line : DescribeChanges(now, final)) std::printf("%s\n", line.c_str());
    return kDone;
  }
  const std::string act = std::string(mode.add ? "import --add " : "import ") + shown;
  // A status other than 0 is passed on as it is, and the lines below, which report success, are
  // then not printed.
  if (int status = WriteImport(final.levels, final.words, table, act)) return status;
  // These counts are those of the text that was read; the size of the resulting set is added only
  // for --add, where the two can differ.
  std::fprintf(stderr, "imported %s and %s", Plural(text.levels.size(), "level").c_str(),
               Plural(text.words.size(), "described word").c_str());
  if (mode.add)
    std::fprintf(stderr, "; the set now holds %s", Plural(final.levels.size(), "level").c_str());
  std::fprintf(stderr, "\n");
  return kDone;
}

}  // namespace tool
