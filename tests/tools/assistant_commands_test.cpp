// The assistant's commands run as the program on real files: wrong usage,
// scramble writing the START its seed gives, solve and its moves, the easy
// level that check warns about, list's figures and colours, words --fit.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "app/level_format.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_program.h"
#include "tests/tools/tool_fixture.h"
#include "tools/assistant_commands.h"
#include "tools/level_scramble.h"
#include "tools/level_solve.h"

namespace {

using tool_tests::kDemo;
using tool_tests::Tool;
using tool_tests::Snapshot;
using tool_tests::MakeDemo;

namespace fs = std::filesystem;
using testing_support::TempDir;
using tool_tests::ProgramEnd;
using Bytes = std::vector<uint8_t>;





// The demo's first level with the blank one slide up from its END place.
constexpr const char* kOneSlide =
    "tessarin-levels 1\nlevel 1\ncolours 14 11 2 1 0 4\nend      start\n"
    "CAT....  CAT....\nO.E....  O.E....\nWREN...  WREN...\n.......  ....+..\n"
    "....+..  .......\n.......  .......\n.......  .......\n";

// Makes an empty set in the current directory and imports the text into it. A failed ASSERT leaves
// only this helper: the failure is recorded, but the calling test goes on.
void ImportText(const char* text) {
  ASSERT_EQ(Tool("init").status, 0);
  // The temporary stream is closed at the end of this statement, so the whole text is on disk
  // before the tool reads it.
  std::ofstream("set.txt") << text;
  const ProgramEnd imported = Tool("import set.txt");
  ASSERT_EQ(imported.status, 0) << imported.err;
}

struct Level {
  app::ColourSchemeValues colours;
  app::LayoutGrid start, end;
};
// Decodes the grid file afresh on each call, so a call after a tool run sees what the tool wrote.
// Levels count from 1 here and from 0 in the vector, and at() throws for a level the file does not
// hold.
Level ReadLevel(int n) {
  const app::GridImage grid = app::DecodeGrid(TempDir::Read(app::kGridFileName));
  Level l{};
  app::UnpackLevel(grid.Levels.at(static_cast<std::size_t>(n - 1)), l.colours, l.start, l.end);
  return l;
}

// Status 2 is kept for a command line that makes no sense; a sensible command that is refused ends
// with 1, as the tests below expect. The files are compared once, after all the cases, so a change
// made by any one of them fails the test.
TEST(AssistantUsage, WrongUsageEndsWithTwoSaysWhyAndTouchesNothing) {
  TempDir dir;
  MakeDemo();
  const auto before = Snapshot();
  struct Case {
    const char* args;
    const char* says;
  };
  // The pattern cases lie on both sides of the limit: C has one character and ABCDEFGH has eight.
  // C-T has an allowed length, but its hyphen is refused with the same message.
  for (const Case& c :
       {Case{"scramble", "needs a level number"}, Case{"scramble 0", "not a level number"},
        Case{"scramble 1 --moves", "--moves needs"}, Case{"scramble 1 --moves 0", "--moves needs"},
        Case{"scramble 1 --seed x", "--seed needs"}, Case{"scramble 1 --budget 5", "'--budget'"},
        Case{"solve 100", "not a level number"}, Case{"solve 1 --budget", "--budget needs"},
        Case{"solve 1 --seed 3", "'--seed'"}, Case{"move 1", "two level numbers"},
        Case{"move 1 x", "'x' is not a level"}, Case{"sheet", "needs a file"},
        Case{"sheet --level 1", "needs a file"}, Case{"sheet a.html --level", "--level N"},
        Case{"sheet a.html --level 0", "not a level number"}, Case{"words --fit", "needs a pattern"},
        Case{"words --fit C", "2 to 7"}, Case{"words --fit ABCDEFGH", "2 to 7"},
        Case{"words --fit C-T", "2 to 7"}, Case{"words --fit C?T --words", "--words FILE"}}) {
    const ProgramEnd end = Tool(c.args);
    EXPECT_EQ(end.status, 2) << c.args;
    EXPECT_NE(end.err.find(c.says), std::string::npos) << c.args << ": " << end.err;
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_NE(Tool("--help").out.find("scramble N [--moves K] [--seed S]"), std::string::npos);
}

// Computes the expected START in the test's own process with ScrambleLevel and compares it with
// what the program wrote, so the file must agree with the library for the same END, slide count
// and seed.
TEST(AssistantScramble, WritesTheStartItsSeedGivesAndNothingElse) {
  TempDir dir;
  MakeDemo();
  const Level before = ReadLevel(3);
  const Bytes grid = TempDir::Read(app::kGridFileName);
  const ProgramEnd end = Tool("scramble 3 --moves 30 --seed 77");
  ASSERT_EQ(end.status, 0) << end.err;
  EXPECT_NE(end.out.find("level 3: START made from END by 30 slides (seed 77); bound "), std::string::npos)
      << end.out;
  const Level after = ReadLevel(3);
  EXPECT_EQ(after.end, before.end);
  EXPECT_EQ(after.colours, before.colours);
  EXPECT_EQ(after.start, tool::ScrambleLevel(before.end, 30, 77).start);
  const Bytes now = TempDir::Read(app::kGridFileName);
  // Equal sizes come first, because the loop uses the old size to index the new bytes.
  ASSERT_EQ(now.size(), grid.size());
  // A level takes 120 bytes, so i / 120 == 2 picks level 3, bytes 240 to 359. Only offsets 8 to 63
  // in it may differ: byte 247 is compared, 248 to 303 are skipped, and 304 is compared again.
  for (std::size_t i = 0; i < grid.size(); ++i)
    if (i / 120 != 2 || i % 120 < 8 || i % 120 >= 64) {
      ASSERT_EQ(now[i], grid[i]) << "byte " << i;
    }
  // The same seed again gives the same START, whatever START was.
  ASSERT_EQ(Tool("scramble 3 --moves 30 --seed 77").status, 0);
  EXPECT_EQ(TempDir::Read(app::kGridFileName), now);
  EXPECT_EQ(Tool("check").status, 0);

  // Without a seed the seed it took is said, and gives that START again.
  const ProgramEnd unseeded = Tool("scramble 2");
  ASSERT_EQ(unseeded.status, 0);
  const std::size_t at = unseeded.out.find("(seed ");
  ASSERT_NE(at, std::string::npos) << unseeded.out;
  // The text searched for is 6 characters long, so the number starts at at + 6; stoull stops at
  // the first character that is not a digit.
  const uint64_t seed = std::stoull(unseeded.out.substr(at + 6));
  // No slide count was given either, so the START can be repeated only with the tool's default
  // count.
  EXPECT_EQ(ReadLevel(2).start, tool::ScrambleLevel(ReadLevel(2).end, tool::kDefaultSlides, seed).start);
}

TEST(AssistantScramble, RefusesAnotherProgramsDirectoryAndAMissingLevel) {
  TempDir dir;
  MakeDemo();
  const auto before = Snapshot();
  // Tried before the lock is taken, so this refusal can come only from the missing level.
  EXPECT_EQ(Tool("scramble 9").status, 1);
  platform::DirLock lock;
  long holder = 0;
  ASSERT_EQ(platform::TakeDirLock(lock, ".", holder), platform::kFileOk);
  for (const char* args : {"scramble 1 --seed 3", "move 1 2"}) {
    const ProgramEnd end = Tool(args);
    EXPECT_EQ(end.status, 1) << args;
    EXPECT_NE(end.err.find("in use by another program"), std::string::npos) << args << end.err;
  }
  EXPECT_NE(Tool("solve 1 --budget 50").out.find("level 1: bound"), std::string::npos)
      << "solve only reads, beside an editor";
  EXPECT_EQ(Snapshot(), before);
}

TEST(AssistantSolve, PrintsMovesThatTakeStartToEnd) {
  TempDir dir;
  ImportText(kOneSlide);
  const ProgramEnd one = Tool("solve 1");
  ASSERT_EQ(one.status, 0) << one.err;
  // The blank is in row 4 of START and row 5 of END, so the one move is D, down.
  EXPECT_EQ(one.out, "level 1: bound 1 move; solution 1 move, the shortest\nD\n");

  ASSERT_EQ(Tool("scramble 1 --moves 9 --seed 4").status, 0);
  const ProgramEnd nine = Tool("solve 1 --budget 20000");
  ASSERT_EQ(nine.status, 0) << nine.err;
  // The moves follow the first line. With its newline at p, the length size - p - 2 also drops the
  // final newline: for the one-move output above, size is p + 3 and one character, D, is left.
  const std::string moves = nine.out.substr(nine.out.find('\n') + 1, nine.out.size() - nine.out.find('\n') - 2);
  Level l = ReadLevel(1);
  // The moves are applied to l.start itself, so the comparison with END below shows that they
  // really solve the level.
  ASSERT_TRUE(tool::ApplyBlankMoves(l.start, moves)) << nine.out;
  EXPECT_EQ(l.start, l.end) << nine.out;
  // Nine slides away from END can be taken back in nine moves, so a shortest solution has at most
  // nine; it has fewer if the scramble undid some of its own slides.
  EXPECT_LE(moves.size(), 9u);
  EXPECT_NE(nine.out.find("the shortest"), std::string::npos) << nine.out;
}

// A budget of 0 keeps the result from depending on the machine's speed. The bound is still
// printed, on standard output, although the status is 1.
TEST(AssistantSolve, ALevelOutOfReachOfTheBudgetSaysSo) {
  TempDir dir;
  MakeDemo();
  const ProgramEnd end = Tool("solve 4 --budget 0");
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.out.find("level 4: bound 52 moves; no solution found in 0 ms"), std::string::npos) << end.out;
}

TEST(AssistantCheck, WarnsAboutAStartCloseToEnd) {
  TempDir dir;
  ImportText(kOneSlide);
  const ProgramEnd near = Tool("check --words /dev/null");
  EXPECT_NE(near.out.find("warning: TSGRIDS.DAT: level 1: the bound on the moves from START to END "
                          "is 1, below 10"),
            std::string::npos)
      << near.out;
  ASSERT_EQ(Tool("scramble 1 --moves 200 --seed 1").status, 0);
  // Makes the next check mean something: the warning must be absent because the bound has reached
  // 10.
  ASSERT_GE(tool::MoveBound(ReadLevel(1).start, ReadLevel(1).end), 10);
  EXPECT_EQ(Tool("check --words /dev/null").out.find("the bound on the moves"), std::string::npos);
}

TEST(AssistantList, ShowsTheFiguresAndColoursOnlyOnATerminalWithoutNoColor) {
  TempDir dir;
  ImportText(kOneSlide);
  const ProgramEnd plain = Tool("list");
  EXPECT_NE(plain.out.find("  Difficulty: bound 1 move; solution 1 move, the shortest\n"), std::string::npos)
      << plain.out;
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << "no colour into a pipe";

  // A terminal: script(1) gives the program one. RunProgram runs the tool
  // first, so the line runs it once into nothing, then under script.
  const ProgramEnd tty = Tool("list 1 >/dev/null; TERM=xterm script -qec \"'" +
                              tool_tests::ProgramPath("tessarin-files") + "' list 1\" /dev/null");
  EXPECT_NE(tty.out.find("\x1b["), std::string::npos) << tty.out;
  const ProgramEnd noColour = Tool("list 1 >/dev/null; TERM=xterm NO_COLOR=1 script -qec \"'" +
                                   tool_tests::ProgramPath("tessarin-files") + "' list 1\" /dev/null");
  // The letters are looked for first, since a listing that never appeared would have no colour
  // codes either.
  EXPECT_NE(noColour.out.find("C A T"), std::string::npos) << noColour.out;
  EXPECT_EQ(noColour.out.find("\x1b["), std::string::npos) << noColour.out;

  // Letters in the letter colours (yellow on blue), empty cells in the
  // filler's (green on red), the blank as it is.
  tool::TextLevel l;
  l.colours = {14, 11, 2, 1, 0, 4};
  l.end = ReadLevel(1).end;
  // Fixes the terminal settings for the direct calls of ListRow below, so that values inherited
  // from the shell cannot alter the expected codes.
  setenv("TERM", "xterm", 1);
  unsetenv("COLORTERM");
  // Row 5 of END holds the blank: four empty cells, the bare plus sign, then two more empty cells.
  // Each coloured cell ends with a reset, so the spaces between cells carry no colour.
  EXPECT_EQ(tool::ListRow(l, l.end, 5, true),
            "\x1b[0;32;41m.\x1b[0m \x1b[0;32;41m.\x1b[0m \x1b[0;32;41m.\x1b[0m \x1b[0;32;41m.\x1b[0m + "
            "\x1b[0;32;41m.\x1b[0m \x1b[0;32;41m.\x1b[0m");
  // Sixteen characters are the first cell and its space: 10 for the colour code, 1 for the letter,
  // 4 for the reset and 1 for the space.
  EXPECT_EQ(tool::ListRow(l, l.end, 1, true).substr(0, 16), "\x1b[0;93;44mC\x1b[0m ");
  EXPECT_EQ(tool::ListRow(l, l.end, 1, false), "C A T . . . .");
}

TEST(AssistantWords, FitListsTheListedWordsOfThePattern) {
  TempDir dir;
  std::ofstream("list.txt") << "cat\ncot\nCut\ncart\nc-t\nact\nCAT\n";
  const ProgramEnd end = Tool("words --fit c?t --words list.txt");
  EXPECT_EQ(end.status, 0) << end.err;
  // Seven entries give three words: cat and CAT count once, Cut is put in capitals, cart is too
  // long, act has its letters in the wrong places, and c-t is left out although its length and
  // ends fit.
  EXPECT_EQ(end.out, "CAT\nCOT\nCUT\n3 words fit C?T\n");
  EXPECT_EQ(Tool("words --fit ??RT --words list.txt").out, "CART\n1 word fits ??RT\n");
  EXPECT_EQ(Tool("words --fit Q? --words list.txt").out, "0 words fit Q?\n");
  const ProgramEnd missing = Tool("words --fit C?T --words nosuch.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nosuch.txt: the word list cannot be read"), std::string::npos);
}

}  // namespace
