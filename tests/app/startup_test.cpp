/*
 * Runs the editor from start to exit in a scratch directory and judges it from outside: by its
 * status, the screens captured at key reads, its text on stderr and the files it leaves. A test
 * puts the starting files in place and queues the keys before the run, since the run takes its
 * input from that script. Runs that return are made in the test process. Runs that may end the
 * process, or that compete for the directory, go into a child, which reports through its status
 * and stderr. File names are relative, so parent and child work on the same files.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/editor_state.h"
#include "app/main_loop.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "platform/program_stop.h"
#include "store/store_state.h"
#include "store/table.h"
#include "tests/app/editor_fixture.h"
#include "tests/app/level_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using app_testing::Screen;
using app_testing::TextOf;
using platform::kEnter;
using platform::kEsc;
using platform::kPgDn;
using platform::kPgUp;
using testing_support::TempDir;

// A grid file of n levels, each with the default colours and empty layouts.
std::vector<uint8_t> GridOf(int levels) {
  // One level is a colour record of 8 bytes and 14 column records of 8 bytes, a 7 and seven blanks
  // each. That makes 15 records or 120 bytes, so GridOf(99) is 11880 bytes and GridOf(0) an empty
  // file.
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

// A description table holding one line, "PURR" for CAT.
void MakeTableOfOneLine() {
  // The key is the word followed by the line's digit, and the record starts with the text's
  // length, here 4. The table is closed again, so a test that calls this starts from files at
  // rest.
  store::StoreStartUp();
  store::Table t;
  store::TACreate(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
  uint8_t rec[54] = {4, 'P', 'U', 'R', 'R'};
  store::TableKey key("CAT1");
  store::TAWrite(t, rec, key);
  store::TAClose(t);
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { screen::SetConsole(&console); }
  // The console is a member of the fixture, so the screen layer must let go of the pointer before
  // the fixture is destroyed.
  void TearDown() override { screen::SetConsole(nullptr); }

  int Run() { return app::RunEditor(); }
  // Whether any screen seen at a key read shows `text` at (column, row).
  bool Seen(const std::string& text, int column, int row) const {
    // Snapshots exist for key reads alone, so a text drawn and replaced between two reads is not
    // found. An EXPECT_FALSE on this proves no more than that no key was awaited while the text
    // stood at that place.
    for (const Screen& s : console.shots)
      if (TextOf(s, column, row, static_cast<int>(text.size())) == text) return true;
    return false;
  }
  // For messages whose start varies, such as those that begin with a file name: the text may stand
  // at any column of the row.
  bool SeenInRow(const std::string& text, int row) const {
    for (const Screen& s : console.shots)
      if (TextOf(s, 1, row, 80).find(text) != std::string::npos) return true;
    return false;
  }
  // Esc asks to quit and "y" with Enter confirms it. Nothing may be queued after these keys in a
  // test that expects KeysLeft() to be 0.
  void QuitKeys() {
    console.Key(kEsc);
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
  // Checked at every key read of the run, the menu's included, not just at the end.
  for (bool hidden : console.cursorHiddenAtReads) EXPECT_TRUE(hidden);

  // Shut-down: the cursor back and the whole screen blank on black.
  EXPECT_EQ(console.cursorFirst, 6);
  EXPECT_EQ(console.cursorLast, 7);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      // The high four bits of the attribute are the background, so this asks for black behind each
      // blank and leaves the foreground open.
      ASSERT_EQ(console.Char(column, row), ' ') << column << "," << row;
      ASSERT_EQ(console.Attr(column, row) >> 4, 0) << column << "," << row;
    }
  EXPECT_EQ(console.KeysLeft(), 0u);
}

TEST_F(StartupTest, UnusableDescriptionTableShowsMessage9OnTheBareScreenAndStops) {
  // A directory under the data file's name makes both the open and the create that follows it
  // fail, whatever rights the test runs with.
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
  // Said again on stderr once the screen is given back.
  EXPECT_EQ(app::Editor().StopReason,
            "tessarin-toolbox: the word description table TSDESC.DAT/TSDESC.IDX can be "
            "neither opened nor created (error 5: File access denied).");
}

TEST_F(StartupTest, DescriptionFilesThatExistButWillNotOpenAreNotReplaced) {
  MakeTableOfOneLine();
  const auto data = TempDir::Read("TSDESC.DAT");
  const auto index = TempDir::Read("TSDESC.IDX");
  // Set after the table was made and closed, so that the opens of the preparation cannot use up
  // the count: the data file opens and the second open fails. A start that took this failure for a
  // missing table would create a new one over the user's lines.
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

// The new level's number is the count plus one, right-aligned in two columns: 0 levels give " 1",
// 8 give " 9" and 9 give "10". 98 is the largest count that still leaves room, as 99 is refused.
// The first snapshot is the menu and the second the colour stage, hence the check for two before
// shots[1] is used.
TEST_P(CreateNumberTest, CreateShowsTheNewLevelsNumberAndAQuitWritesNothing) {
  const std::vector<uint8_t> grid = GridOf(GetParam().levels);
  TempDir::Write("TSGRIDS.DAT", grid);
  console.Key(kEnter);  // the default reply "C"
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
                                           NewNumberCase{9, "10"}, NewNumberCase{98, "99"}),
                         [](const ::testing::TestParamInfo<NewNumberCase>& p) {
                           return std::to_string(p.param.levels) + "Levels";
                         });

TEST_F(StartupTest, CreateOnAFullGridFileIsRefusedAndTheMenuThenDefaultsToFinish) {
  const std::vector<uint8_t> grid = GridOf(99);
  TempDir::Write("TSGRIDS.DAT", grid);
  console.Key(kEnter);     // Create
  console.Type(" ");   // the message's key
  console.Idle(1);
  console.Key(kEnter);     // Enter on the default "F"
  EXPECT_EQ(Run(), 0);

  EXPECT_TRUE(Seen("THE GRID FILE HOLDS 99 LEVELS. DELETE ONE BEFORE CREATING A LEVEL.", 2, 24));
  EXPECT_TRUE(Seen("F", 17, 4));
  // The level after 99 would be 100, which two columns cannot hold. The refusal has to come before
  // a number is shown, so not even a shortened "00" may appear.
  EXPECT_FALSE(Seen("00", 33, 4));
  EXPECT_EQ(TempDir::Read("TSGRIDS.DAT"), grid);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

// The END layout is typed before the START layout but stored after it. In the new level, record 15
// holds the colours, 16 to 22 the START columns and 23 to 29 the END columns. The two rows differ,
// "AB+" and "BA+", so that layouts stored in the wrong order would show.
TEST_F(StartupTest, CreatingALevelAppendsItsBlockAndTheMenuThenDefaultsToFinish) {
  TempDir::Write("TSGRIDS.DAT", GridOf(1));
  console.Key(kEnter);       // Create
  console.Extended(kPgDn);  // colours as they are
  console.Type("AB+");   // END layout, first row
  console.Extended(kPgDn);
  console.Type("BA+");   // START layout
  console.Extended(kPgDn);
  console.Key(kEnter);       // the one word, "AB", without a description
  console.Key(kEnter);       // the menu: Enter on "F"
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.KeysLeft(), 0u);

  const std::vector<uint8_t> grid = TempDir::Read("TSGRIDS.DAT");
  // Must stop the test when it fails: record() takes its 8 bytes without a range check. Two levels
  // of 15 records are 240 bytes.
  ASSERT_EQ(grid.size(), 2u * 15 * 8);
  auto record = [&](int n) {
    return std::vector<uint8_t>(grid.begin() + n * 8, grid.begin() + n * 8 + 8);
  };
  EXPECT_EQ(record(15), (std::vector<uint8_t>{7, 14, 11, 2, 0, 0, 0, 32}));
  const std::string empty = "\x07       ";
  // The 7 is a literal of its own and is joined at run time. Written as one literal, "\x07A" would
  // be the single byte 0x7A, because a hex escape takes in every hex digit that follows.
  auto column = [](std::string cells) { return "\x07" + cells; };
  auto asText = [&](int n) { auto r = record(n); return std::string(r.begin(), r.end()); };
  EXPECT_EQ(asText(16), column("B      "));  // START column 1
  EXPECT_EQ(asText(17), column("A      "));
  EXPECT_EQ(asText(18), column("+      "));
  EXPECT_EQ(asText(19), empty);
  // A row typed across is stored down the columns: "A", "B" and "+" each become the first cell of
  // a record of their own, 23, 24 and 25.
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

// Stage n is reached with n - 1 presses of PgDn, and each layout is filled before it is left.
// Stage 4 thus quits with a complete level in hand, the case in which a write would be easiest to
// let through.
TEST_P(QuitStageTest, QuitConfirmedInAnyStageEndsWithoutWritingTheLevel) {
  console.Key(kEnter);
  const int stage = GetParam().stage;
  if (stage >= 2) console.Extended(kPgDn);
  if (stage >= 3) {
    console.Type("AB+");
    console.Extended(kPgDn);
  }
  if (stage >= 4) {
    console.Type("AB+");
    console.Extended(kPgDn);
  }
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.KeysLeft(), 0u);
  // No grid file was put there beforehand, so a single byte found here would have come from the
  // quit level.
  EXPECT_TRUE(TempDir::Read("TSGRIDS.DAT").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, QuitStageTest,
    ::testing::Values(QuitStageCase{1, "Colours"}, QuitStageCase{2, "EndLayout"},
                      QuitStageCase{3, "StartLayout"}, QuitStageCase{4, "Descriptions"}),
    [](const ::testing::TestParamInfo<QuitStageCase>& p) { return p.param.name; });

// The legend with "Num-Data" proves that the number entry was reached. That "f" then works as a
// menu reply, with no key left over, proves that PgUp led back.
TEST_F(StartupTest, PgUpInTheLevelNumberGoesBackToTheMenu) {
  TempDir::Write("TSGRIDS.DAT", GridOf(1));
  console.Type("m\r");
  console.Extended(kPgUp);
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
  console.Key(kEsc);    // in the first entry again
  console.Type("y\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.KeysLeft(), 0u);

  EXPECT_TRUE(Seen("SWAP LEVELS MUST BE DIFFERENT. PLEASE RE ENTER LEVELS NUMBERS.", 2, 24));
  EXPECT_TRUE(Seen("and", 36, 4));
  // The first entry asked again starts from its default.
  const Screen& last = console.shots.back();
  // The default is 99 although the file has two levels. Seeing it rather than "01" shows that the
  // refused entry was not carried over.
  EXPECT_EQ(TextOf(last, 33, 4, 2), "99");
}

// The file has 99 levels so that the default 99 is a level that exists. At the quit both entries
// hold 99, so a comparison made before the quit is looked at would raise message 8.
TEST_F(StartupTest, QuitInTheSecondSwapEntryEndsWithoutMessage8) {
  const std::vector<uint8_t> grid = GridOf(99);
  TempDir::Write("TSGRIDS.DAT", grid);
  console.Type("s\r");
  console.Key(kEnter);  // the first level: the default 99
  QuitKeys();       // in the second entry, which then holds 99 as well
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console.KeysLeft(), 0u);
  EXPECT_FALSE(SeenInRow("SWAP LEVELS MUST BE DIFFERENT.", 24));
  EXPECT_EQ(TempDir::Read("TSGRIDS.DAT"), grid);
}

// Neither score file exists, and the best-score file is the one reported. Unlike the stop at
// message 9, this one goes through the shut-down, though both return 1.
TEST_F(StartupTest, MissingScoreFilesEndTheProgramWithStatus1) {
  TempDir::Write("TSGRIDS.DAT", GridOf(2));
  console.Type("d\r");
  console.Type("01\r");
  console.Type(" ");  // the message's key
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(SeenInRow(" MISSING. PROGRAM WILL TERMINATE.", 24));
  EXPECT_EQ(app::Editor().StopReason,
            "tessarin-toolbox: the best-score file TSBEST.DAT cannot be opened (File not "
            "found); the Delete was not done and no file was changed.");
  // The normal shut-down ran.
  EXPECT_EQ(console.cursorFirst, 6);
  EXPECT_EQ(console.Char(1, 1), ' ');
}

// ---- the directory's files as start-up finds them ---------------------------

// Start-ups that end the program: run in a child, which reports on stderr
// what the message row showed at each key the program waited for.
class RowReportingConsole : public app_testing::SnapshotConsole {
 public:
  // The child's snapshots are lost with its memory, so the row goes to stderr before the key is
  // taken. The "[row23]" mark lets the parent tell screen text from the editor's own reports, and
  // its absence shows that no key was read.
  uint8_t ReadKey() override {
    std::fprintf(stderr, "[row23] %s\n", Text(1, 23, 80).c_str());
    return SnapshotConsole::ReadKey();
  }
};

testing_support::ChildEnd StartInChild(const std::string& keys) {
  return testing_support::RunInChild(
      [&] {
        RowReportingConsole reporting;
        reporting.Type(keys);
        screen::SetConsole(&reporting);
        // _Exit turns the editor's result into the child's status and runs no destructors or exit
        // handlers, so the child does not tear down test state that the parent still uses.
        std::_Exit(app::RunEditor());
      },
      20);
}

// Keys come through a pipe, so that this editor runs until the test says.
class PipeConsole : public testing_support::ScriptedConsole {
 public:
  PipeConsole(int keys, int ready) : keys_(keys), ready_(ready) {}
  // Refills first, so that asking whether a key waits blocks until the test sends one. The editor
  // thus rests at its menu instead of running out of script.
  bool KeyWaiting() override {
    Refill();
    return ScriptedConsole::KeyWaiting();
  }
  uint8_t ReadKey() override {
    Refill();
    return ScriptedConsole::ReadKey();
  }

 private:
  // Takes one byte at a time, and just when the script is empty: of "f\r", the "\r" stays in the
  // pipe until "f" has been used. The "r" goes out before the first blocking read, which is how
  // the test learns that the editor wants input. If that write fails, told_ stays false and the
  // next call tries again.
  void Refill() {
    if (KeysLeft() > 0) return;
    if (!told_) {
      told_ = write(ready_, "r", 1) == 1;
    }
    char c = 0;
    if (read(keys_, &c, 1) == 1) Key(static_cast<uint8_t>(c));
  }
  int keys_, ready_;
  bool told_ = false;
};

// The stale parking file of the report: found by the check before the change,
// which renamed nothing, and the table closed the normal way on the way out.
TEST_F(StartupTest, ARunTimeErrorSaysWhichCheckFailedAndLeavesNoJournalOrTempFile) {
  TempDir::Write("TSGRIDS.DAT", level_test::GridBytes(5));
  TempDir::Write("TSSCR.DAT", level_test::ScoreBytes());
  TempDir::Write("TSBEST.DAT", level_test::BestBytes());
  for (const char* name : {"TSMOVE02.DAT", "TSMOVE05.DAT", "TSMOVE05.TMP"})
    TempDir::Write(name, {1});
  MakeTableOfOneLine();
  const testing_support::ChildEnd end = StartInChild("s\r02\r05\r");
  ASSERT_TRUE(end.exited) << end.Describe();
  EXPECT_EQ(end.status, 1) << end.Describe();
  EXPECT_THAT(end.err, ::testing::HasSubstr(
                           "Run-time error 5 during check before the change of TSMOVE05.TMP, in "
                           "the way of renaming TSMOVE05.DAT to TSMOVE02.DAT: File access denied\n"));
  EXPECT_FALSE(TempDir::Exists("TSDESC.JNL"));
  // The iterator leaves out "." and "..", so any name found here that starts with a dot is a file
  // or directory left in the way.
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  EXPECT_TRUE(TempDir::Exists("TSMOVE02.DAT"));
  EXPECT_TRUE(TempDir::Exists("TSMOVE05.DAT"));
  // The table is whole: the next open finds its one line.
  store::StoreStartUp();
  store::Table t;
  store::TAOpen(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
  ASSERT_TRUE(store::Status().StoreOk);
  uint8_t rec[54] = {};
  store::TableKey key("CAT1");
  store::TARead(t, rec, key, true);
  EXPECT_TRUE(store::Status().StoreOk);
  store::TAClose(t);
}

// A stop while the table holds committed changes in its journal: the table
// is closed the normal way first, and the journal goes with the close.
TEST_F(StartupTest, AStopClosesTheTableSoItsJournalGoes) {
  MakeTableOfOneLine();
  const testing_support::ChildEnd end = testing_support::RunInChild(
      [] {
        store::StoreStartUp();
        store::SetFatalHook([] { store::TAClose(app::Editor().DescTable); });
        // It has to be the editor's own table and not a local one, because the fatal hook closes
        // that one.
        store::Table& t = app::Editor().DescTable;
        store::TAOpen(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
        uint8_t rec[54] = {3, 'M', 'E', 'W'};
        store::TableKey key("CAT2");
        store::TAWrite(t, rec, key);
        // Without a journal at this point, its absence after the stop would prove nothing. Status
        // 3 then fails the check for 1 below instead of letting the test pass.
        if (!TempDir::Exists("TSDESC.JNL")) std::_Exit(3);  // nothing to show
        platform::SetSignalCleanup(app::CloseTableAtStop);
        platform::RunTimeError("read", "TSGRIDS.DAT", 100);
      },
      20);
  ASSERT_TRUE(end.exited) << end.Describe();
  ASSERT_EQ(end.status, 1) << end.Describe();
  EXPECT_THAT(end.err, ::testing::HasSubstr("Run-time error 100 during read of TSGRIDS.DAT"));
  EXPECT_FALSE(TempDir::Exists("TSDESC.JNL"));
  store::StoreStartUp();
  store::Table t;
  store::TAOpen(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
  uint8_t rec[54] = {};
  store::TableKey key("CAT2");
  store::TARead(t, rec, key, true);
  EXPECT_TRUE(store::Status().StoreOk);  // the line written before the stop
  store::TAClose(t);
}

// Each round removes both files, which does no harm when one is already gone, and builds the table
// anew. The missing file must be named on the message row and on stderr, and must not be created
// again: a new index beside old data, or the reverse, would not be a pair.
TEST_F(StartupTest, OneTableFileMissingStopsNamingItAndLeavesTheOtherAsItIs) {
  for (const char* missing : {"TSDESC.IDX", "TSDESC.DAT"}) {
    SCOPED_TRACE(missing);
    std::filesystem::remove("TSDESC.DAT");
    std::filesystem::remove("TSDESC.IDX");
    MakeTableOfOneLine();
    std::filesystem::remove(missing);
    const std::string present = std::string(missing) == "TSDESC.IDX" ? "TSDESC.DAT" : "TSDESC.IDX";
    const auto kept = TempDir::Read(present);

    const testing_support::ChildEnd end = StartInChild(" ");
    EXPECT_TRUE(end.exited && end.status == 1) << end.Describe();
    EXPECT_NE(end.err.find("[row23] WORD DESCRIPTIONS FILE " + std::string(missing) + " MISSING."),
              std::string::npos)
        << end.err;
    EXPECT_NE(end.err.find("tessarin-toolbox: " + std::string(missing) + " is missing"),
              std::string::npos)
        << end.err;
    EXPECT_EQ(TempDir::Read(present), kept);
    EXPECT_FALSE(TempDir::Exists(missing));
  }
}

TEST_F(StartupTest, ASecondEditorOnTheDirectorySaysItIsInUseAndTouchesNothing) {
  TempDir::Write("TSGRIDS.DAT", GridOf(2));
  int keys[2], ready[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(pipe(ready), 0);
  // Output still buffered at the fork would be in both processes and could be printed twice.
  std::fflush(nullptr);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    PipeConsole piped(keys[0], ready[1]);
    screen::SetConsole(&piped);
    std::_Exit(app::RunEditor());
  }
  char r = 0;
  // Blocks until the first editor asks for a key. Starting the second one earlier would leave open
  // which of them takes the lock.
  ASSERT_EQ(read(ready[0], &r, 1), 1);  // the first editor waits at its menu
  std::map<std::string, std::vector<uint8_t>> before;
  for (const auto& e : std::filesystem::directory_iterator("."))
    before[e.path().filename().string()] = TempDir::Read(e.path().string());

  // With these keys a second editor that got in would finish with status 0, so the expected 1
  // tells a refusal from a run.
  const testing_support::ChildEnd second = StartInChild("f\r");
  EXPECT_TRUE(second.exited && second.status == 1) << second.Describe();
  EXPECT_NE(second.err.find("in use by another program (process " + std::to_string(first) + ")"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("[row23]"), std::string::npos) << "it stops before any screen";
  std::map<std::string, std::vector<uint8_t>> after;
  for (const auto& e : std::filesystem::directory_iterator("."))
    after[e.path().filename().string()] = TempDir::Read(e.path().string());
  // Compares names as well as bytes, so a file that was added, removed or changed by the refused
  // start shows up.
  EXPECT_EQ(after, before);

  // The first one goes on and finishes; then the directory is free again.
  ASSERT_EQ(write(keys[1], "f\r", 2), 2);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const testing_support::ChildEnd third = StartInChild("f\r");
  EXPECT_TRUE(third.exited && third.status == 0) << third.Describe();
  for (int fd : {keys[0], keys[1], ready[0], ready[1]}) close(fd);
}

TEST_F(StartupTest, TheLockIsReleasedOnEveryWayOut) {
  // The probe takes the lock itself, so it must not outlast the lambda: the runs that follow need
  // the same lock.
  auto lockIsFree = [] {
    platform::DirLock probe;
    long holder = 0;
    return platform::TakeDirLock(probe, ".", holder) == platform::kFileOk;
  };
  // Ways out that return from the editor.
  console.Type("f\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(lockIsFree()) << "finish";
  std::filesystem::remove("TSDESC.DAT");
  std::filesystem::remove("TSDESC.IDX");
  std::filesystem::create_directory("TSDESC.DAT");
  console.Type(" ");
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(lockIsFree()) << "message 9";
  // The directory has to go so that the next start can create its table and get as far as the
  // Delete.
  std::filesystem::remove("TSDESC.DAT");

  // Ways out that end the process: a stop report, and a kill.
  TempDir::Write("TSGRIDS.DAT", GridOf(2));
  TempDir::Write("TSSCR.DAT", std::vector<uint8_t>(990 * 25, 0));
  TempDir::Write("TSBEST.DAT", std::vector<uint8_t>(10, 0));  // short: a run-time error
  const testing_support::ChildEnd stopped = StartInChild("d\r01\r");
  EXPECT_TRUE(stopped.exited && stopped.status == 1) << stopped.Describe();
  EXPECT_NE(stopped.err.find("Run-time error"), std::string::npos) << stopped.err;
  EXPECT_TRUE(lockIsFree()) << "run-time error";
  const testing_support::ChildEnd killed = testing_support::RunInChild(
      [] {
        platform::DirLock lock;
        long holder = 0;
        // SIGKILL cannot be caught, so no code of the child gives the lock back; that is left to
        // the system. If the lock was not obtained, the child ends without a signal and the check
        // on SIGKILL fails.
        if (platform::TakeDirLock(lock, ".", holder) == platform::kFileOk) raise(SIGKILL);
      },
      5);
  EXPECT_EQ(killed.signal, SIGKILL) << killed.Describe();
  EXPECT_TRUE(lockIsFree()) << "killed";
}

// The record's checksum, computed here on its own: FNV-1a 64 in hex.
std::string Summed(const std::string& body) {
  // FNV-1a starts from its 64-bit offset basis and, for each byte, does the xor before the
  // multiplication by its prime, modulo 2^64. An empty body gives cbf29ce484222325. The bytes are
  // read as unsigned, since a negative char would be widened with ones and alter the upper bits.
  // The sum covers what stands before the "sum" line.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : body) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return body + "sum\t" + hex + "\n";
}

// The last three cases carry a correct sum, so the content itself has to be refused. The cut
// record ends inside its third line: 15 bytes of the first line, 8 of the second, then "erase",
// the tab and "T" make 30.
TEST_F(StartupTest, ADamagedIntentRecordStopsTheStartWithEveryFileAsItIs) {
  const std::string sound = "TSLEVELS.JNL 1\nphase\t1\nerase\tTSMOVE01.DAT\n";
  const struct {
    const char* name;
    std::string record;
  } cases[] = {
      {"empty", ""},
      {"cut short", Summed(sound).substr(0, 30)},
      {"wrong sum", sound + "sum\t0000000000000000\n"},
      {"unknown line under a right sum", Summed(sound + "rename\tA\tB\n")},
      {"no phase", Summed("TSLEVELS.JNL 1\nerase\tTSMOVE01.DAT\n")},
      {"other version", Summed("TSLEVELS.JNL 2\nphase\t1\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each case, so that a file lost in one round cannot hide or cause a
    // failure in the next.
    TempDir::Write("TSGRIDS.DAT", GridOf(2));
    TempDir::Write("TSLEVELS.JNL", std::vector<uint8_t>(c.record.begin(), c.record.end()));
    TempDir::Write("TSMOVE01.DAT", {1});
    TempDir::Write(".TSGRIDS.DAT.a1B2c3", {7});
    const testing_support::ChildEnd end = StartInChild("f\r");
    EXPECT_TRUE(end.exited && end.status == 1) << end.Describe();
    EXPECT_NE(end.err.find("TSLEVELS.JNL (damaged)"), std::string::npos) << end.err;
    EXPECT_EQ(TempDir::Read("TSLEVELS.JNL"), std::vector<uint8_t>(c.record.begin(), c.record.end()));
    EXPECT_TRUE(TempDir::Exists("TSMOVE01.DAT"));
    EXPECT_TRUE(TempDir::Exists(".TSGRIDS.DAT.a1B2c3")) << "nothing is cleaned before it is finished";
    // The stop comes before the description table is created.
    EXPECT_FALSE(TempDir::Exists("TSDESC.DAT"));
  }
  // The same record whole is carried out.
  const std::string whole = Summed(sound);
  // TSMOVE01.DAT and the temp file are still there from the last round. The whole record must now
  // erase the first and then go itself, and the start may clean up the second.
  TempDir::Write("TSLEVELS.JNL", std::vector<uint8_t>(whole.begin(), whole.end()));
  console.Type("f\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(TempDir::Exists("TSMOVE01.DAT"));
  EXPECT_FALSE(TempDir::Exists("TSLEVELS.JNL"));
  EXPECT_FALSE(TempDir::Exists(".TSGRIDS.DAT.a1B2c3"));
}

TEST_F(StartupTest, TempFilesOfKilledRunsGoAndOtherFilesStay) {
  // A leftover is a dot, one of the editor's file names in upper or lower case, another dot and
  // six letters or digits. Each name in the other list misses by one point or more: five
  // characters, a foreign name, no leading dot, seven characters, or nothing of the pattern.
  const std::vector<std::string> leftovers = {".TSGRIDS.DAT.a1B2c3", ".tsscr.dat.ZZZZZZ",
                                              ".TSBEST.DAT.000000", ".TSLEVELS.JNL.x9y8z7",
                                              ".TSDESC.IDX.abcdef", ".TSMOVE07.DAT.Q1w2E3"};
  const std::vector<std::string> others = {".TSGRIDS.DAT.short", ".NOTOURS.DAT.a1B2c3",
                                           "TSGRIDS.DAT.a1B2c3", ".TSGRIDS.DAT.a1B2c3d",
                                           ".bashrc"};
  for (const auto& n : leftovers) TempDir::Write(n, {1});
  for (const auto& n : others) TempDir::Write(n, {2});
  console.Type("f\r");
  EXPECT_EQ(Run(), 0);
  for (const auto& n : leftovers) EXPECT_FALSE(TempDir::Exists(n)) << n;
  for (const auto& n : others) EXPECT_TRUE(TempDir::Exists(n)) << n;
}

// 101 tells the real count from one held at 99 and from one cut to its last two digits, "01".
TEST_F(StartupTest, CreateOnAGridFileOfMoreThan99LevelsGivesTheRealCount) {
  TempDir::Write("TSGRIDS.DAT", GridOf(101));
  console.Key(kEnter);
  console.Type(" ");
  console.Idle(1);
  console.Key(kEnter);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Seen("THE GRID FILE HOLDS 101 LEVELS. DELETE ONE BEFORE CREATING A LEVEL.", 2, 24));
}

}  // namespace
