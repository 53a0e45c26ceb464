/*
 * Scripts keystrokes for level number entry and runs the loading, clearing and saving of levels,
 * then compares the screen, the shared editor state and the raw bytes of TSGRIDS.DAT. A typical
 * test writes a grid file, sets fields of app::Editor(), calls one app function and reads the
 * result back. The grid file is a run of 8-byte records, 15 to a level, so level n starts at byte
 * (n - 1) * 120. ActionLetter steers a save: 'C' appends a level, 'M' rewrites the one named by
 * LevelText. The death tests make a save or load fail in a child process, so the parent can still
 * inspect the directory.
 */
#include "app/level_select.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/level_files.h"
#include "platform/key_codes.h"
#include "screen/field_editor.h"
#include "tests/app/level_fixture.h"

namespace {

using level_test::Bytes;
using level_test::LevelFixture;
using level_test::NamesFileAndCode;
using platform::kCtrlX;
using platform::kEnter;
using platform::kEsc;
using platform::kF1;
using platform::kPgUp;
using testing_support::ScriptedConsole;

class LevelSelectTest : public LevelFixture {};

// A path through the level number entry at column 32, row 3.
struct EntryCase {
  const char* name;
  int levels;  // -1: no grid file at all
  std::function<void(ScriptedConsole&)> keys;
  // Null means the entry has to return normally.
  const char* message;  // shown and still on the bar when the keys run out
  // This and the two fields below are compared only when message is null, so message rows just
  // fill them with nullptr and 0.
  const char* levelText;
  int lastKey;
  int beeps;  // messages shown on the way
};

// The field opens with "99" and typing overwrites it from the left: "7" and Enter give "79". After
// Ctrl-X has emptied it, the same keys give "07". Filling both cells of an emptied field ends it
// without Enter, which is why "00" alone brings up the range message, while an existing level such
// as "12" is asked for again until a key such as Enter or PgUp settles it.
const EntryCase kEntryCases[] = {
    {"TwelveWithTwelveLevels", 12, [](ScriptedConsole& c) { c.Type("12\r"); }, nullptr, "12", kEnter, 0},
    {"TwelveWithElevenLevels", 11, [](ScriptedConsole& c) { c.Type("12\r"); },
     "THIS LEVEL DOES NOT EXIST. PLEASE RE ENTER LEVEL NUMBER.", nullptr, 0, 0},
    {"MessageThenFieldStartsAgain", 11,
     [](ScriptedConsole& c) { c.Type("12\r"); c.Type("k"); c.Idle(1); c.Type("05\r"); },
     nullptr, "05", kEnter, 1},
    {"SevenKeepsTheSecondNine", 79, [](ScriptedConsole& c) { c.Type("7\r"); }, nullptr, "79", kEnter, 0},
    {"ErasedThenSevenGetsALeadingZero", 7,
     [](ScriptedConsole& c) { c.Key(kCtrlX); c.Type("7\r"); }, nullptr, "07", kEnter, 0},
    {"DoubleZeroEndsTheFieldAndIsOutOfRange", 99,
     [](ScriptedConsole& c) { c.Key(kCtrlX); c.Type("00"); },
     "LEVEL NUMBER MUST BE IN THE RANGE OF 1 TO 99 INCLUSIVE.", nullptr, 0, 0},
    {"EmptyFieldIsOutOfRange", 99, [](ScriptedConsole& c) { c.Key(kCtrlX); c.Type("\r"); },
     "LEVEL NUMBER MUST BE IN THE RANGE OF 1 TO 99 INCLUSIVE.", nullptr, 0, 0},
    {"FilledFieldOfAnExistingLevelAsksAgain", 12,
     [](ScriptedConsole& c) { c.Key(kCtrlX); c.Type("12"); c.Extended(kPgUp); }, nullptr, "99", kPgUp, 0},
    {"DefaultAcceptedWithNinetyNineLevels", 99, [](ScriptedConsole& c) { c.Type("\r"); }, nullptr, "99", kEnter, 0},
    {"PgUpLeavesAtOnceWhateverWasTyped", 0,
     [](ScriptedConsole& c) { c.Type("5"); c.Extended(kPgUp); }, nullptr, "99", kPgUp, 0},
    {"NoGridFileMeansNoLevel", -1, [](ScriptedConsole& c) { c.Type("01\r"); },
     "THIS LEVEL DOES NOT EXIST.", nullptr, 0, 0},
    {"HelpThenFieldStartsAgain", 5,
     [](ScriptedConsole& c) { c.Type("4"); c.Extended(kF1); c.Type("k"); c.Idle(1); c.Type("03\r"); },
     nullptr, "03", kEnter, 0},
    {"RefusedQuitGoesOn", 5,
     [](ScriptedConsole& c) { c.Key(kEsc); c.Type("\r"); c.Type("03\r"); }, nullptr, "03", kEnter, 0},
};

// All rows share one console and one directory, so each pass first clears what the row before left
// behind.
TEST_F(LevelSelectTest, LevelNumberEntryKeyPaths) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.name);
    std::remove("TSGRIDS.DAT");
    // A row with 0 levels still gets a file; only -1 tests a missing one.
    if (c.levels >= 0) Write("TSGRIDS.DAT", level_test::GridBytes(c.levels));
    app::ResetEditorState();
    app::Editor().MenuChoice = "M";
    // Beeps() must count this row's tones only.
    con.ClearTones();
    c.keys(con);
    if (c.message != nullptr) {
      // The message waits for a key and the script has none left, so the exception unwinds out of
      // the entry while the text is still on the bar.
      EXPECT_THROW(app::EnterLevelNumber(32, 3), testing_support::ScriptExhausted);
      EXPECT_NE(Bar().find(c.message), std::string::npos) << Bar();
      if (c.levels < 0) {
        EXPECT_TRUE(Exists("TSGRIDS.DAT")) << "a missing grid file is created";
      }
      continue;
    }
    app::EnterLevelNumber(32, 3);
    EXPECT_EQ(app::Editor().LevelText.Str(), c.levelText);
    EXPECT_EQ(app::Editor().LastKey, c.lastKey);
    EXPECT_FALSE(app::Editor().QuitRequested);
    EXPECT_EQ(Beeps(), c.beeps);
    // A leftover key would be read by the next row.
    EXPECT_EQ(con.KeysLeft(), 0u);
  }
}

// Esc opens the quit question and "y" with Enter confirms it. LastKey must still be the Esc that
// ended the entry, not a key typed into the question.
TEST_F(LevelSelectTest, ConfirmedQuitEndsTheEntry) {
  Write("TSGRIDS.DAT", level_test::GridBytes(3));
  con.Key(kEsc);
  con.Type("y\r");
  app::EnterLevelNumber(32, 3);
  EXPECT_TRUE(app::Editor().QuitRequested);
  EXPECT_EQ(app::Editor().LastKey, kEsc);
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(LevelSelectTest, HelpShowsLevelNumberHelpWindow) {
  Write("TSGRIDS.DAT", level_test::GridBytes(3));
  con.Extended(kF1);
  // F1 is the last scripted key, so the entry stops with the help window still open and its frame
  // can be read.
  EXPECT_THROW(app::EnterLevelNumber(32, 3), testing_support::ScriptExhausted);
  // Window 4's frame: left 19, top 5, right 50, bottom 12, attribute 15.
  EXPECT_EQ(con.Attr(19, 5), 15);
  EXPECT_EQ(con.Attr(50, 12), 15);
  EXPECT_NE(con.Char(19, 5), ' ');
}

TEST_F(LevelSelectTest, SwapShowsAndBetweenTheTwoFields) {
  Write("TSGRIDS.DAT", level_test::GridBytes(5));
  app::Editor().MenuChoice = "S";
  con.Type("02\r");
  app::EnterLevelNumber(32, 3);
  con.Type("05\r");
  app::EnterLevelNumber(39, 3);
  // Text-area column 35 is screen column 36.
  EXPECT_EQ(con.Text(36, 4, 3), "and");
  EXPECT_EQ(con.Attr(36, 4), 15);
  // The second field sits at text column 39, hence screen column 40.
  EXPECT_EQ(con.Text(40, 4, 2), "05");

  // An entry for another action has to wipe the "and" and the second number left by the swap,
  // seven cells from screen column 36 to 42.
  app::Editor().MenuChoice = "M";
  con.Type("02\r");
  app::EnterLevelNumber(32, 3);
  EXPECT_EQ(con.Text(36, 4, 7), "       ");
  EXPECT_EQ(con.Attr(36, 4), 0);
}

TEST_F(LevelSelectTest, LoadLevelReadsTheLevelAndDrawsBothLayouts) {
  Write("TSGRIDS.DAT", level_test::GridBytes(4));
  app::Editor().LevelText = "03";
  app::LoadLevel();
  // Record 0 of the block holds the colours, records 1 to 7 the columns of the start layout and 8
  // to 14 those of the end layout.
  const Bytes block = level_test::LevelBlockBytes(3);
  const app::EditorState& ed = app::Editor();
  // The fixture puts the level number into the first and fourth colour values, so the two 3s show
  // that level 3 was read and not a neighbour.
  EXPECT_EQ(ed.ColourScheme, (app::ColourSchemeValues{3, 11, 2, 3, 0, 0}));
  // Background in the high four bits, foreground in the low four: 51.
  const uint8_t letterAttr = 3 * 16 + 3;
  for (int c = 1; c <= 7; ++c)
    for (int r = 1; r <= 7; ++r) {
      // Byte 0 of a record is its length, so row r is byte r. For c = 2, r = 3 the start cell is
      // byte 19 and the end cell byte 75.
      const uint8_t start = block[c * 8 + r];
      const uint8_t end = block[(7 + c) * 8 + r];
      ASSERT_EQ(app::Cell(ed.StartLayout, c, r), start);
      ASSERT_EQ(app::Cell(ed.EndLayout, c, r), end);
      // Text-area (x, y) is screen (x + 1, y + 1).
      ASSERT_EQ(con.Char(3 + 2 * (c - 1) + 1, 12 + r), end) << c << "," << r;
      // Layout columns are two screen columns apart: the start layout runs from screen column 21
      // to 33, the end layout from 4 to 16.
      ASSERT_EQ(con.Char(20 + 2 * (c - 1) + 1, 12 + r), start) << c << "," << r;
      ASSERT_EQ(con.Attr(20 + 2 * (c - 1) + 1, 12 + r), letterAttr);
    }
}

TEST_F(LevelSelectTest, ClearLayoutsEmptiesAndDrawsBothLayouts) {
  app::Editor().EndLayout.fill('X');
  app::Editor().StartLayout.fill('Y');
  // The Z background shows exactly which cells ClearLayouts writes.
  for (int r = 13; r <= 19; ++r) screen::WriteAt("ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", 2, r, 7);
  app::ClearLayouts();
  for (uint8_t cell : app::Editor().EndLayout) ASSERT_EQ(cell, ' ');
  for (uint8_t cell : app::Editor().StartLayout) ASSERT_EQ(cell, ' ');
  // Seven blanked cells with the six gaps between them untouched.
  EXPECT_EQ(con.Text(4, 13, 13), " Z Z Z Z Z Z ");
  EXPECT_EQ(con.Text(21, 19, 13), " Z Z Z Z Z Z ");
}

TEST_F(LevelSelectTest, CreateAppendsAfterTheLastWholeLevel) {
  Write("TSGRIDS.DAT", level_test::GridBytes(3));  // 45 records
  app::EditorState& ed = app::Editor();
  ed.ActionLetter = 'C';
  ed.ColourScheme = {14, 11, 2, 0, 0, 0};
  ed.StartLayout.fill('S');
  ed.EndLayout.fill('E');
  app::SaveLevel();
  const Bytes written = Read("TSGRIDS.DAT");
  // Three old levels and the new one make 4 * 15 records.
  ASSERT_EQ(written.size(), 60u * 8);
  EXPECT_EQ(level_test::Slice(written, 0, 45 * 8), level_test::GridBytes(3));
  // Length byte, the six colour values, then a space filling the eighth byte.
  EXPECT_EQ(level_test::Slice(written, 45 * 8, 8), (Bytes{7, 14, 11, 2, 0, 0, 0, 32}));
  // Record 46 is the first column of the start layout, record 59 the last column of the end
  // layout.
  EXPECT_EQ(level_test::Slice(written, 46 * 8, 8), (Bytes{7, 'S', 'S', 'S', 'S', 'S', 'S', 'S'}));
  EXPECT_EQ(level_test::Slice(written, 59 * 8, 8), (Bytes{7, 'E', 'E', 'E', 'E', 'E', 'E', 'E'}));
  EXPECT_EQ(app::GridLevelCount(), 4);
}

TEST_F(LevelSelectTest, CreateDropsRecordsThatMakeNoWholeLevel) {
  Bytes grid = level_test::GridBytes(2);
  // Seven records and three bytes, 59 bytes in all, are less than a level's 120. The new level
  // must therefore start at record 30, right after level 2, and not after the stray bytes.
  const Bytes stray = level_test::Slice(level_test::LevelBlockBytes(9), 0, 7 * 8 + 3);
  grid.insert(grid.end(), stray.begin(), stray.end());
  Write("TSGRIDS.DAT", grid);
  app::Editor().ActionLetter = 'C';
  app::SaveLevel();
  const Bytes written = Read("TSGRIDS.DAT");
  ASSERT_EQ(written.size(), 45u * 8);
  EXPECT_EQ(level_test::Slice(written, 0, 30 * 8), level_test::GridBytes(2));
  EXPECT_EQ(written[30 * 8], 7);
}

TEST_F(LevelSelectTest, ModifyRewritesOnlyItsOwnRecords) {
  const Bytes grid = level_test::GridBytes(5);
  Write("TSGRIDS.DAT", grid);
  app::EditorState& ed = app::Editor();
  ed.ActionLetter = 'M';
  ed.LevelText = "03";
  // Loading first matters: SaveLevel writes the whole level from the editor state, so cells not
  // edited below must already hold the file's values.
  app::LoadLevel();
  app::Cell(ed.EndLayout, 2, 2) = '+';
  ed.ColourScheme[5] = 6;
  app::SaveLevel();
  const Bytes written = Read("TSGRIDS.DAT");
  ASSERT_EQ(written.size(), grid.size());
  EXPECT_EQ(level_test::Slice(written, 0, 30 * 8), level_test::Slice(grid, 0, 30 * 8));
  EXPECT_EQ(level_test::Slice(written, 45 * 8, 30 * 8), level_test::Slice(grid, 45 * 8, 30 * 8));
  Bytes expected = level_test::LevelBlockBytes(3);
  // End layout column 2 is record 7 + 2 = 9, and row 2 is byte 2 of it.
  expected[9 * 8 + 2] = '+';
  // ColourScheme counts from 0 and follows the length byte, so index 5 is byte 6.
  expected[6] = 6;
  EXPECT_EQ(level_test::Slice(written, 30 * 8, 15 * 8), expected);
}

// A value lost or moved between LoadLevel and SaveLevel would show up here as a differing byte.
TEST_F(LevelSelectTest, LoadedAndSavedUnchangedGivesIdenticalBytes) {
  const Bytes grid = level_test::GridBytes(2);
  Write("TSGRIDS.DAT", grid);
  app::Editor().ActionLetter = 'M';
  app::Editor().LevelText = "02";
  app::LoadLevel();
  app::SaveLevel();
  EXPECT_EQ(Read("TSGRIDS.DAT"), grid);
}

using LevelSelectDeathTest = LevelSelectTest;

TEST_F(LevelSelectDeathTest, SaveThatCannotWriteStopsAndKeepsTheGridFile) {
  const Bytes grid = level_test::GridBytes(3);
  Write("TSGRIDS.DAT", grid);
  app::Editor().ActionLetter = 'C';
  // The statement runs in a child process, so the injected fault does not reach the parent's own
  // file calls.
  EXPECT_EXIT(
      {
        platform::InjectFileFault(platform::FileOp::Replace, 1, 101);
        app::SaveLevel();
      },
      ::testing::ExitedWithCode(1), NamesFileAndCode("TSGRIDS.DAT", "101"));
  EXPECT_EQ(Read("TSGRIDS.DAT"), grid);
}

TEST_F(LevelSelectDeathTest, DiskFillingUpMidSaveLeavesTheOldGridFileAndNoTemporary) {
  const Bytes grid = level_test::GridBytes(10);  // 1200 bytes; the save needs 1320
  Write("TSGRIDS.DAT", grid);
  app::Editor().ActionLetter = 'C';
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
  // process. The limit of 1250 lies between the old size and the new one, so ten levels fit and
  // the eleventh does not.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1250;
        setrlimit(RLIMIT_FSIZE, &limit);
        app::SaveLevel();
      },
      ::testing::ExitedWithCode(1), ::testing::HasSubstr("TSGRIDS.DAT"));
  EXPECT_EQ(Read("TSGRIDS.DAT"), grid);
  // Only the grid file may remain; the .tessarin entry is not counted.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    entries += e.path().filename() != ".tessarin";
  EXPECT_EQ(entries, 1) << "the temporary file is removed";
}

TEST_F(LevelSelectDeathTest, FailedReadOfALevelStops) {
  Write("TSGRIDS.DAT", level_test::GridBytes(3));
  app::Editor().LevelText = "02";
  // The expected text is a regular expression here, hence the escaped dot.
  EXPECT_EXIT(
      {
        platform::InjectFileFault(platform::FileOp::Read, 4, 100);
        app::LoadLevel();
      },
      ::testing::ExitedWithCode(1), "TSGRIDS\\.DAT");
}

}  // namespace
