/*
 * Parses and runs the commands that scramble, solve or move a level, write a sheet of levels, or
 * list the words that fit a pattern. Parsing fills an AssistantCall from the arguments alone, and
 * RunAssistantCall passes its fields to the matching command function. The commands that need
 * levels load them through ReadLevels, so a grid with problems stops them early. Scramble and move
 * also take the directory lock and look for leftovers first, then build one LevelChange in memory
 * and hand it to CommitHeld. Levels count from 1 in arguments and messages but from 0 in the
 * vectors. The closing functions supply difficulty texts, warnings and coloured rows.
 */
#include "tools/assistant_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "app/level_history.h"
#include "app/level_io.h"
#include "app/level_transaction.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "platform/renderer.h"
#include "tools/check_command.h"
#include "tools/commands.h"
#include "tools/dir_files.h"
#include "tools/level_move.h"
#include "tools/level_scramble.h"
#include "tools/level_sheet.h"
#include "tools/level_solve.h"

namespace tool {

namespace {

std::string GridName() { return app::kGridFileName; }

// Accepts plain digits only, so a sign, a space or an empty text fails. The limit of 18 digits
// keeps std::stol inside a 64-bit long, so it cannot throw. `value` is already overwritten when
// the range test fails.
bool Number(const std::string& arg, long low, long high, long& value) {
  if (arg.empty() || arg.size() > 18 || arg.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stol(arg);
  return value >= low && value <= high;
}

// At most two characters: "7" and "07" both give 7, while "007" is refused. `level` changes only
// on success.
bool LevelArg(const std::string& arg, int& level) {
  long v = 0;
  if (arg.size() > 2 || !Number(arg, 1, app::kMaxLevel, v)) return false;
  level = static_cast<int>(v);
  return true;
}

// The levels of a sound grid file; false, with the reasons said, otherwise
// or when `level` (0: none asked for) is not one of them.
bool ReadLevels(int level, std::vector<TextLevel>& levels) {
  const GridFacts grid = ReadGrid();
  std::vector<std::string> problems;
  CheckGrid(grid, problems);
  for (const std::string& p : problems) Complain(p);
  if (!problems.empty()) {
    Complain("the grid file is broken: see `tessarin-files check`");
    return false;
  }
  levels = UnpackLevels(grid.levels);
  // Level 0 passes this test with any grid. For the rest it guards the callers' index `level - 1`:
  // with 12 levels, 13 is refused here.
  if (level > static_cast<int>(levels.size())) {
    Complain(GridName() + ": level " + std::to_string(level) + " does not exist; the file holds " +
             std::to_string(levels.size()) + (levels.size() == 1 ? " level" : " levels"));
    return false;
  }
  return true;
}

// A writing command works only on files that no interrupted run left half
// done.
bool NoLeftovers() {
  const std::vector<std::string> left = FindLeftovers();
  for (const std::string& name : left)
    Complain(name + ": left by an interrupted run; start the editor once first; nothing written");
  return left.empty();
}

// A blank cell is stored as a space and shown as a dot, so that columns stay visible.
std::string Cell(uint8_t b) { return std::string(1, b == ' ' ? '.' : static_cast<char>(b)); }

// The result is false in every case, which lets the parser set the reason and leave in one return
// statement.
bool Refuse(std::string& reason, const std::string& why) {
  reason = why;
  return false;
}

}  // namespace

// `words` belongs here only with --fit as its first argument. ParseAssistantCall relies on this:
// it treats whatever is not one of the other four commands as a pattern search.
bool IsAssistantCall(const std::string& command, const std::vector<std::string>& args) {
  if (command == "words") return !args.empty() && args[0] == "--fit";
  return command == "scramble" || command == "solve" || command == "move" || command == "sheet";
}

// Expects a command that IsAssistantCall accepted. After a false result `call` may be half filled,
// so use it only when true comes back; `reason` is written only on refusal.
bool ParseAssistantCall(const std::string& command, const std::vector<std::string>& args,
                        const std::string& defaultWordList, AssistantCall& call,
                        std::string& reason) {
  call = AssistantCall{};
  call.command = command == "words" ? "fit" : command;
  call.wordList = defaultWordList;
  auto notLevel = [&](const std::string& a) {
    return Refuse(reason, "'" + a + "' is not a level number 1..99");
  };
  std::size_t k = 0;
  if (call.command == "scramble" || call.command == "solve") {
    if (args.empty()) return Refuse(reason, command + " needs a level number");
    if (!LevelArg(args[0], call.level)) return notLevel(args[0]);
    // An accepted option takes two places: the increment at the foot of the body skips its value,
    // the loop's own goes to the next option. For `3 --moves 200 --seed 5`, k is 1 and then 3. A
    // repeated option keeps its last value.
    for (k = 1; k < args.size(); ++k) {
      const std::string& a = args[k];
      // Tested before each use of args[k + 1], so an option at the very end is refused instead of
      // read past the list.
      const bool valued = k + 1 < args.size();
      long v = 0;
      if (call.command == "scramble" && a == "--moves") {
        if (!valued || !Number(args[k + 1], 1, 1000000, v))
          return Refuse(reason, "--moves needs a number of slides 1..1000000");
        call.slides = static_cast<int>(v);
      } else if (call.command == "scramble" && a == "--seed") {
        if (!valued || !Number(args[k + 1], 0, 999999999999999999L, v))
          return Refuse(reason, "--seed needs a number 0..999999999999999999");
        call.seed = static_cast<uint64_t>(v);
        // A separate flag is needed because 0 is a valid seed.
        call.seedGiven = true;
      } else if (call.command == "solve" && a == "--budget") {
        if (!valued || !Number(args[k + 1], 0, 3600000, v))
          return Refuse(reason, "--budget needs milliseconds 0..3600000");
        call.budgetMs = v;
      } else {
        // Also reached by an option of the other command, such as `solve 3 --seed 5`.
        return Refuse(reason, command + " does not take '" + a + "'");
      }
      ++k;
    }
    return true;
  }
  if (call.command == "move") {
    if (args.size() != 2) return Refuse(reason, "move takes two level numbers: the level and its new place");
    if (!LevelArg(args[0], call.level)) return notLevel(args[0]);
    if (!LevelArg(args[1], call.to)) return notLevel(args[1]);
    return true;
  }
  if (call.command == "sheet") {
    // Refusing a leading "--" makes `sheet --level 3` report the absent file name instead of
    // taking "--level" as the file.
    if (args.empty() || args[0].rfind("--", 0) == 0) return Refuse(reason, "sheet needs a file name");
    call.file = args[0];
    if (args.size() == 1) return true;
    if (args.size() != 3 || args[1] != "--level") return Refuse(reason, "sheet takes a file and --level N");
    if (!LevelArg(args[2], call.level)) return notLevel(args[2]);
    return true;
  }
  // words --fit PATTERN [--words FILE]
  if (args.size() < 2) return Refuse(reason, "--fit needs a pattern such as C?T");
  call.pattern = args[1];
  bool ok = call.pattern.size() >= 2 && call.pattern.size() <= 7;
  // The cast matters: std::isalpha is undefined for a negative char, which a byte above 127 can
  // be.
  for (char ch : call.pattern) ok = ok && (std::isalpha(static_cast<unsigned char>(ch)) || ch == '?');
  if (!ok) return Refuse(reason, "'" + call.pattern + "' is not a pattern of 2 to 7 letters and ?");
  // FitCommand compares letters exactly, so "c?t" has to become "C?T" here.
  for (char& ch : call.pattern) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (args.size() == 2) return true;
  if (args.size() != 4 || args[2] != "--words") return Refuse(reason, "words --fit takes a pattern and --words FILE");
  call.wordList = args[3];
  call.wordListGiven = true;
  return true;
}

int RunAssistantCall(const AssistantCall& call) {
  if (call.command == "scramble")
    return ScrambleCommand(call.level, call.slides, call.seedGiven, call.seed);
  if (call.command == "solve") return SolveCommand(call.level, call.budgetMs);
  if (call.command == "move") return MoveCommand(call.level, call.to);
  if (call.command == "sheet") return SheetCommand(call.file, call.level);
  return FitCommand(call.pattern, call.wordList, call.wordListGiven);
}

int ScrambleCommand(int level, int slides, bool seedGiven, uint64_t seed) {
  platform::DirLock lock;
  // The order counts: leftovers are looked for only once the lock is held, and the lock lives
  // until the function returns.
  if (!LockForWriting(lock) || !NoLeftovers()) return kRefused;
  std::vector<TextLevel> levels;
  if (!ReadLevels(level, levels)) return kRefused;
  // The drawn seed stays below 1000000000, within what --seed accepts, and is printed at the end
  // so that the user can pass it again.
  if (!seedGiven) seed = std::random_device{}() % 1000000000u;
  TextLevel& l = levels[static_cast<std::size_t>(level - 1)];
  l.start = ScrambleLevel(l.end, slides, seed).start;
  app::GridImage image;
  // The grid file is replaced as a whole, so the untouched levels are packed again along with the
  // changed one.
  for (const TextLevel& each : levels) image.Levels.push_back(app::PackLevel(each.colours, each.start, each.end));
  app::LevelChange change;
  change.Replaces.push_back({app::kGridFileName, app::EncodeGrid(image)});
  app::ActInfo info;
  info.What = "scramble level " + std::to_string(level);
  info.UndoText = "level " + std::to_string(level) + "'s START as it was";
  app::ChangeFailure failure;
  const int code = CommitHeld(change, &info, failure);
  if (code != platform::kFileOk) {
    Complain(failure.File + ": cannot be written: " + CodeText(code) +
             (failure.Committed ? "; the editor finishes it when it next starts" : "; nothing written"));
    return kRefused;
  }
  std::printf("level %d: START made from END by %d slides (seed %llu); %s\n", level, slides,
              static_cast<unsigned long long>(seed), ListDifficulty(l).c_str());
  return kDone;
}

// Takes no lock, as it writes no file. The difficulty line is printed even when no solution is
// found, and only then is the result kRefused.
int SolveCommand(int level, long budgetMs) {
  std::vector<TextLevel> levels;
  if (!ReadLevels(level, levels)) return kRefused;
  const TextLevel& l = levels[static_cast<std::size_t>(level - 1)];
  const int bound = MoveBound(l.start, l.end);
  const Solution s = SolveLevel(l.start, l.end, budgetMs);
  std::printf("level %d: %s\n", level, DifficultyText(bound, s, budgetMs).c_str());
  if (!s.found) return kRefused;
  std::printf("%s\n", s.moves.empty() ? "(START is END: no move)" : s.moves.c_str());
  return kDone;
}

int MoveCommand(int from, int to) {
  platform::DirLock lock;
  if (!LockForWriting(lock) || !NoLeftovers()) return kRefused;
  std::vector<TextLevel> levels;
  // Both numbers are at least 1 after parsing, so checking the larger one covers both.
  if (!ReadLevels(std::max(from, to), levels)) return kRefused;
  app::GridImage grid;
  app::BestImage best;
  app::ScoreImage scores;
  std::vector<uint8_t> content;
  bool opened = false;
  const std::string names[] = {app::kGridFileName, app::kBestFileName, app::kScoreFileName};
  for (const std::string& name : names) {
    // `opened` tells the message which step failed, opening or reading. All three files must load
    // before any change is built.
    if (int code = app::ReadFileForChange(name, content, opened)) {
      Complain(name + ": cannot be " + (opened ? "read: " : "opened: ") + CodeText(code) +
               (code == platform::kFileNotFound ? " (`init` makes it)" : "") + "; nothing written");
      return kRefused;
    }
    if (name == app::kGridFileName) grid = app::DecodeGrid(content);
    if (name == app::kScoreFileName) scores = app::DecodeScores(content);
    if (name == app::kBestFileName && !app::DecodeBest(content, best)) {
      Complain(name + ": shorter than its record; nothing written");
      return kRefused;
    }
  }
  // Comes after the lock and the reads, so equal numbers still need sound files, but nothing is
  // committed.
  if (from == to) {
    std::printf("level %d is already at %d: nothing to do\n", from, to);
    return kDone;
  }
  std::set<std::string> moveFiles;
  // Only levels between the two places change number. For 5 to 2 this looks at 2, 3, 4 and 5 and
  // notes just the move files that exist.
  for (int k = std::min(from, to); k <= std::max(from, to); ++k)
    if (app::MoveFileExists(app::MoveFileName(k))) moveFiles.insert(app::MoveFileName(k));
  app::LevelChange change = MoveLevelChange(from, to, grid, best, scores, moveFiles);
  app::ActInfo info;
  info.What = "move level " + std::to_string(from) + " to " + std::to_string(to);
  info.UndoText = "level " + std::to_string(to) + " goes back to " + std::to_string(from);
  info.Map = "move " + std::to_string(from) + " " + std::to_string(to);
  app::ChangeFailure failure;
  const int code = CommitHeld(change, &info, failure);
  if (code != platform::kFileOk) {
    Complain(failure.File + ": " + failure.Operation + " failed: " + CodeText(code) +
             (failure.Committed ? "; the editor finishes the move when it next starts"
                                : "; nothing written"));
    return kRefused;
  }
  // The range leaves out the moved level itself. Moving 2 to 5 reports levels 3 to 5 as now 2 to
  // 4; moving 5 to 2 reports levels 2 to 4 as now 3 to 5.
  const int first = from < to ? from + 1 : to, last = from < to ? to : from - 1;
  const int shift = from < to ? -1 : 1;
  std::printf("level %d is now level %d; levels %d to %d are now %d to %d\n", from, to, first, last,
              first + shift, last + shift);
  return kDone;
}

int SheetCommand(const std::string& path, int level) {
  std::vector<TextLevel> levels;
  if (!ReadLevels(level, levels)) return kRefused;
  const TableFacts table = ReadTable();
  for (const std::string& p : table.problems) Complain(p);
  if (!table.problems.empty()) return kRefused;
  std::vector<SheetLevel> shown;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    // Level 0 keeps every level. Skipping before the solver runs saves the search time of levels
    // not asked for.
    if (level != 0 && n != level) continue;
    SheetLevel s;
    s.number = n;
    s.level = levels[i];
    s.bound = MoveBound(s.level.start, s.level.end);
    s.solution = SolveLevel(s.level.start, s.level.end, kSheetBudgetMs);
    s.budgetMs = kSheetBudgetMs;
    shown.push_back(s);
  }
  // The page is complete before the output is opened, since opening truncates an existing file.
  const std::string page = LevelSheet(shown, WordLines(table.lines));
  std::ofstream out(FromStartDir(path), std::ios::binary | std::ios::trunc);
  out << page;
  // Closing flushes the buffer, so the test below also catches a write that fails only at this
  // point.
  out.close();
  if (!out) {
    Complain(path + ": cannot be written");
    return kRefused;
  }
  std::fprintf(stderr, "wrote %s: %zu %s, %zu bytes\n", path.c_str(), shown.size(),
               shown.size() == 1 ? "level" : "levels", page.size());
  return kDone;
}

int FitCommand(const std::string& pattern, const std::string& wordList, bool wordListGiven) {
  std::set<std::string> words;
  // A list named by the user is resolved through FromStartDir; the default path is used as it is.
  if (!ReadWordList(wordListGiven ? FromStartDir(wordList) : wordList, words)) {
    Complain(wordList + ": the word list cannot be read");
    return kRefused;
  }
  std::size_t n = 0;
  // The set yields each word once and in sorted order. Finding no word still counts as success.
  for (const std::string& w : words) {
    if (w.size() != pattern.size()) continue;
    bool fits = true;
    // "C?T" takes CAT and CUT but not CAR. The length test above keeps both indexes in range.
    for (std::size_t i = 0; i < w.size() && fits; ++i) fits = pattern[i] == '?' || pattern[i] == w[i];
    if (!fits) continue;
    std::printf("%s\n", w.c_str());
    ++n;
  }
  std::printf("%zu %s %s\n", n, n == 1 ? "word fits" : "words fit", pattern.c_str());
  return kDone;
}

void DifficultyWarnings(const std::vector<TextLevel>& levels, std::vector<std::string>& warnings) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const TextLevel& l = levels[i];
    // A negative bound gives no warning, nor does one equal to kLowBound.
    const int bound = MoveBound(l.start, l.end);
    // START equal to END has its own warning.
    if (bound < 0 || l.start == l.end || bound >= kLowBound) continue;
    warnings.push_back(GridName() + ": level " + std::to_string(i + 1) +
                       ": the bound on the moves from START to END is " + std::to_string(bound) +
                       ", below " + std::to_string(kLowBound) +
                       ": START may be too close to END (`scramble` makes a harder one)");
  }
}

// The same budget goes to the search and to the text, so the wording matches the time the solver
// was given.
std::string ListDifficulty(const TextLevel& level) {
  return DifficultyText(MoveBound(level.start, level.end),
                        SolveLevel(level.start, level.end, kListBudgetMs), kListBudgetMs);
}

std::string ListRow(const TextLevel& level, const Grid& grid, int row, bool colour) {
  const platform::ColourMode mode =
      platform::ColourModeFor(std::getenv("TERM"), std::getenv("COLORTERM"), nullptr);
  std::string out;
  for (int c = 1; c <= 7; ++c) {
    const uint8_t b = CellAt(grid, c, row);
    if (c > 1) out += ' ';
    // A '+' cell stays uncoloured even in colour mode.
    if (!colour || b == '+') {
      out += Cell(b);
      continue;
    }
    // Blank cells take colours 2 and 5 as text and background, other cells 0 and 3. The background
    // goes into the high four bits: text 14 on background 1 gives 1 * 16 + 14 = 30. Each cell ends
    // with a reset, so the space between cells is not coloured.
    const int fg = b == ' ' ? level.colours[2] : level.colours[0];
    const int bg = b == ' ' ? level.colours[5] : level.colours[3];
    out += platform::AttributeSgr(static_cast<uint8_t>((bg & 7) * 16 + (fg & 15)), mode) + Cell(b) +
           "\x1b[0m";
  }
  return out;
}

bool ListInColour() {
  const char* noColour = std::getenv("NO_COLOR");
  // NO_COLOR counts only when it is not empty; it wins over the terminal checks below.
  if (noColour != nullptr && *noColour != '\0') return false;
  if (::isatty(STDOUT_FILENO) == 0) return false;
  return platform::ColourModeFor(std::getenv("TERM"), std::getenv("COLORTERM"), nullptr) !=
         platform::ColourMode::Monochrome;
}

}  // namespace tool
