#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/editor_state.h"
#include "app/main_loop.h"
#include "platform/files.h"
#include "store/store_state.h"
#include "store/table.h"
#include "tests/app/editor_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using app_testing::Screen;
using app_testing::TextOf;
using testing_support::TempDir;

// A grid file of n levels, each with the default colours and empty layouts.
std::vector<uint8_t> GridOf(int levels) {
  std::vector<uint8_t> bytes;
  for (int level = 0; level < levels; ++level) {
    for (uint8_t b : {7, 14, 11, 2, 0, 0, 0, 32}) bytes.push_back(b);
    for (int column = 0; column < 14; ++column) {
      bytes.push_back(7);
      bytes.insert(bytes.end(), 7, ' ');
    }
  }
  return bytes;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { screen::SetConsole(&console); }
  void TearDown() override { screen::SetConsole(nullptr); }

  int Run() { return app::RunEditor(); }
  // Whether any screen seen at a key read shows `text` at (column, row).
  bool Seen(const std::string& text, int column, int row) const {
    for (const Screen& s : console.shots)
      if (TextOf(s, column, row, static_cast<int>(text.size())) == text) return true;
    return false;
  }
  bool SeenInRow(const std::string& text, int row) const {
    for (const Screen& s : console.shots)
      if (TextOf(s, 1, row, 80).find(text) != std::string::npos) return true;
    return false;
  }
  void QuitKeys() {
    console.Key(27);
    console.Type("y\r");
  }

  TempDir dir;
  app_testing::SnapshotConsole console;
};

TEST_F(StartupTest, FinishOnAFreshDirectoryCreatesTheDescriptionTableAndEndsCleanly) {
  console.Type("f\r");
  EXPECT_EQ(Run(), 0);

  EXPECT_TRUE(TempDir::Exists("TSDESC.DAT"));
  EXPECT_TRUE(TempDir::Exists("TSDESC.IDX"));
  EXPECT_FALSE(TempDir::Exists("TSGRIDS.DAT"));  // Finish opens no level file

  ASSERT_FALSE(console.shots.empty());
  const Screen& menu = console.shots[0];
  EXPECT_EQ(TextOf(menu, 32, 2, 18), " TESSARIN TOOLBOX ");
  EXPECT_EQ(TextOf(menu, 17, 4, 1), "C");  // the first default reply
  EXPECT_EQ(TextOf(menu, 2, 24, 32), " F1-Help Esc-Quit Create Swap De");
  for (bool hidden : console.cursorHiddenAtReads) EXPECT_TRUE(hidden);

  // Shut-down: the cursor back and the whole screen blank on black.
  EXPECT_EQ(console.cursorFirst, 6);
  EXPECT_EQ(console.cursorLast, 7);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(console.Char(column, row), ' ') << column << "," << row;
      ASSERT_EQ(console.Attr(column, row) >> 4, 0) << column << "," << row;
    }
  EXPECT_EQ(console.KeysLeft(), 0u);
}

TEST_F(StartupTest, UnusableDescriptionTableShowsMessage9OnTheBareScreenAndStops) {
  std::filesystem::create_directory("TSDESC.DAT");  // can be neither opened nor created
  console.Type(" ");
  EXPECT_EQ(Run(), 1);

  ASSERT_EQ(console.shots.size(), 1u);
  EXPECT_EQ(TextOf(console.shots[0], 1, 23, 62),
            "UNABLE TO OPEN WORD DESCRIPTIONS FILE. PROGRAM WILL TERMINATE.");
  EXPECT_NE(app_testing::CharOf(console.shots[0], 1, 1), 0xD5);  // no main window
  // It stops at once: no main loop, no shut-down.
  EXPECT_FALSE(TempDir::Exists("TSGRIDS.DAT"));
  EXPECT_EQ(console.Text(1, 23, 18), " F1-Help Esc-Quit ");
  EXPECT_GT(console.cursorFirst, console.cursorLast);
}

TEST_F(StartupTest, DescriptionFilesThatExistButWillNotOpenAreNotReplaced) {
  {
    store::StoreStartUp();
    store::Table t;
    store::TACreate(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
    uint8_t rec[54] = {4, 'P', 'U', 'R', 'R'};
    store::TableKey key("CAT1");
    store::TAWrite(t, rec, key);
    store::TAClose(t);
  }
  const auto data = TempDir::Read("TSDESC.DAT");
  const auto index = TempDir::Read("TSDESC.IDX");
  platform::InjectFileFault(platform::FileOp::Open, 2, 4);  // the index: too many open files
  console.Type(" ");
  EXPECT_EQ(Run(), 1);
  platform::ClearFileFaults();

  ASSERT_EQ(console.shots.size(), 1u);
  EXPECT_EQ(TextOf(console.shots[0], 1, 23, 62),
            "UNABLE TO OPEN WORD DESCRIPTIONS FILE. PROGRAM WILL TERMINATE.");
  EXPECT_EQ(TempDir::Read("TSDESC.DAT"), data);
  EXPECT_EQ(TempDir::Read("TSDESC.IDX"), index);
}

struct NewNumberCase {
  int levels;
  std::string shown;
};

class CreateNumberTest : public StartupTest,
                         public ::testing::WithParamInterface<NewNumberCase> {};

TEST_P(CreateNumberTest, CreateShowsTheNewLevelsNumberAndAQuitWritesNothing) {
  const std::vector<uint8_t> grid = GridOf(GetParam().levels);
  TempDir::Write("TSGRIDS.DAT", grid);
  console.Key(13);  // the default reply "C"
  QuitKeys();       // in the colour scheme stage
  EXPECT_EQ(Run(), 0);

  ASSERT_GE(console.shots.size(), 2u);
  const Screen& stage1 = console.shots[1];
  EXPECT_EQ(TextOf(stage1, 33, 4, 2), GetParam().shown);
  EXPECT_EQ(app_testing::AttrOf(stage1, 33, 4), 14);
  EXPECT_EQ(TextOf(stage1, 17, 4, 6), "Create");
  EXPECT_EQ(TextOf(stage1, 47, 24, 11), "Pgdn-LAYOUT");
  EXPECT_EQ(TempDir::Read("TSGRIDS.DAT"), grid);
}

INSTANTIATE_TEST_SUITE_P(GridSizes, CreateNumberTest,
                         ::testing::Values(NewNumberCase{0, " 1"}, NewNumberCase{8, " 9"},
                                           NewNumberCase{9, "10"}, NewNumberCase{98, "99"}));

TEST_F(StartupTest, CreateOnAFullGridFileIsRefusedAndTheMenuThenDefaultsToFinish) {
  const std::vector<uint8_t> grid = GridOf(99);
  TempDir::Write("TSGRIDS.DAT", grid);
  console.Key(13);     // Create
  console.Type(" ");   // the message's key
  console.Idle(1);
  console.Key(13);     // Enter on the default "F"
  EXPECT_EQ(Run(), 0);

  EXPECT_TRUE(Seen("THE GRID FILE HOLDS 99 LEVELS. DELETE ONE BEFORE CREATING A LEVEL.", 2, 24));
  EXPECT_TRUE(Seen("F", 17, 4));
  EXPECT_FALSE(Seen("00", 33, 4));
  EXPECT_EQ(TempDir::Read("TSGRIDS.DAT"), grid);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

TEST_F(StartupTest, CreatingALevelAppendsItsBlockAndTheMenuThenDefaultsToFinish) {
  TempDir::Write("TSGRIDS.DAT", GridOf(1));
  console.Key(13);       // Create
  console.Extended(81);  // colours as they are
  console.Type("AB+");   // END layout, first row
  console.Extended(81);
  console.Type("BA+");   // START layout
  console.Extended(81);
  console.Key(13);       // the one word, "AB", without a description
  console.Key(13);       // the menu: Enter on "F"
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.KeysLeft(), 0u);

  const std::vector<uint8_t> grid = TempDir::Read("TSGRIDS.DAT");
  ASSERT_EQ(grid.size(), 2u * 15 * 8);
  auto record = [&](int n) {
    return std::vector<uint8_t>(grid.begin() + n * 8, grid.begin() + n * 8 + 8);
  };
  EXPECT_EQ(record(15), (std::vector<uint8_t>{7, 14, 11, 2, 0, 0, 0, 32}));
  const std::string empty = "\x07       ";
  auto column = [](std::string cells) { return "\x07" + cells; };
  auto asText = [&](int n) { auto r = record(n); return std::string(r.begin(), r.end()); };
  EXPECT_EQ(asText(16), column("B      "));  // START column 1
  EXPECT_EQ(asText(17), column("A      "));
  EXPECT_EQ(asText(18), column("+      "));
  EXPECT_EQ(asText(19), empty);
  EXPECT_EQ(asText(23), column("A      "));  // END column 1
  EXPECT_EQ(asText(24), column("B      "));
  EXPECT_EQ(asText(25), column("+      "));
  EXPECT_EQ(asText(29), empty);
  EXPECT_TRUE(Seen("F", 17, 4));  // the next menu's default reply
}

struct QuitStageCase {
  int stage;
  const char* name;
};

class QuitStageTest : public StartupTest,
                      public ::testing::WithParamInterface<QuitStageCase> {};

TEST_P(QuitStageTest, QuitConfirmedInAnyStageEndsWithoutWritingTheLevel) {
  console.Key(13);
  const int stage = GetParam().stage;
  if (stage >= 2) console.Extended(81);
  if (stage >= 3) {
    console.Type("AB+");
    console.Extended(81);
  }
  if (stage >= 4) {
    console.Type("AB+");
    console.Extended(81);
  }
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.KeysLeft(), 0u);
  EXPECT_TRUE(TempDir::Read("TSGRIDS.DAT").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, QuitStageTest,
    ::testing::Values(QuitStageCase{1, "Colours"}, QuitStageCase{2, "EndLayout"},
                      QuitStageCase{3, "StartLayout"}, QuitStageCase{4, "Descriptions"}),
    [](const ::testing::TestParamInfo<QuitStageCase>& p) { return p.param.name; });

TEST_F(StartupTest, PgUpInTheLevelNumberGoesBackToTheMenu) {
  TempDir::Write("TSGRIDS.DAT", GridOf(1));
  console.Type("m\r");
  console.Extended(73);
  console.Type("f\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Seen(" F1-Help Esc-Quit Num-Data", 2, 24));
  EXPECT_EQ(console.KeysLeft(), 0u);
}

TEST_F(StartupTest, SwapOfALevelWithItselfShowsMessage8AndAsksForBothAgain) {
  TempDir::Write("TSGRIDS.DAT", GridOf(2));
  console.Type("s\r");
  console.Type("01\r");
  console.Type("01\r");
  console.Type(" ");  // the message's key
  console.Idle(1);
  console.Key(27);    // in the first entry again
  console.Type("y\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.KeysLeft(), 0u);

  EXPECT_TRUE(Seen("SWAP LEVELS MUST BE DIFFERENT. PLEASE RE ENTER LEVELS NUMBERS.", 2, 24));
  EXPECT_TRUE(Seen("and", 36, 4));
  // The first entry asked again starts from its default.
  const Screen& last = console.shots.back();
  EXPECT_EQ(TextOf(last, 33, 4, 2), "99");
}

TEST_F(StartupTest, QuitInTheSecondSwapEntryEndsWithoutMessage8) {
  const std::vector<uint8_t> grid = GridOf(99);
  TempDir::Write("TSGRIDS.DAT", grid);
  console.Type("s\r");
  console.Key(13);  // the first level: the default 99
  QuitKeys();       // in the second entry, which then holds 99 as well
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.KeysLeft(), 0u);
  EXPECT_FALSE(SeenInRow("SWAP LEVELS MUST BE DIFFERENT.", 24));
  EXPECT_EQ(TempDir::Read("TSGRIDS.DAT"), grid);
}

TEST_F(StartupTest, MissingScoreFilesEndTheProgramWithStatus1) {
  TempDir::Write("TSGRIDS.DAT", GridOf(2));
  console.Type("d\r");
  console.Type("01\r");
  console.Type(" ");  // the message's key
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(SeenInRow(" MISSING. PROGRAM WILL TERMINATE.", 24));
  // The normal shut-down ran.
  EXPECT_EQ(console.cursorFirst, 6);
  EXPECT_EQ(console.Char(1, 1), ' ');
}

}  // namespace
