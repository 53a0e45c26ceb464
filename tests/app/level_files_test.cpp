/*
 * Pins the byte layout of the level files and how the calls that read and write them behave when a
 * file is missing, short, overlong or failing. Two layers appear: calls such as ReadGridFile hand
 * back a status code and leave the reaction to the caller, while calls such as GridLevelCount and
 * ReadBestImage react themselves, by creating the file, showing a message or ending the process.
 * Tests write raw bytes, go through the calls and compare raw bytes again, so a mistake shared by
 * reader and writer does not cancel out.
 */
#include "app/level_files.h"

#include <sys/resource.h>

#include <cstdio>

#include "tests/app/level_fixture.h"

namespace {

using level_test::Bytes;
using level_test::LevelFixture;
using level_test::NamesFileAndCode;

class LevelFilesTest : public LevelFixture {};

// A block is fifteen records of eight bytes: the colours, seven start columns, then seven end
// columns. Each record opens with the length 7, and the six colours are padded with a blank to
// fill theirs.
TEST_F(LevelFilesTest, PackedLevelHasTheGameRecordLayout) {
  app::LayoutGrid start;
  app::LayoutGrid end;
  start.fill(' ');
  end.fill('Q');
  // One column from top to bottom. It must come out as consecutive bytes of one record, which
  // would fail if the grid were stored by rows.
  const char column[] = {'C', 'A', 'T', ' ', ' ', ' ', '+'};
  for (int r = 1; r <= 7; ++r) app::Cell(start, 1, r) = static_cast<uint8_t>(column[r - 1]);
  app::Cell(end, 7, 7) = '+';

  const app::LevelBlock block = app::PackLevel({14, 11, 2, 0, 0, 0}, start, end);
  const Bytes bytes(block.begin(), block.end());
  EXPECT_EQ(level_test::Slice(bytes, 0, 8), (Bytes{7, 14, 11, 2, 0, 0, 0, 32}));
  EXPECT_EQ(level_test::Slice(bytes, 8, 8), (Bytes{7, 'C', 'A', 'T', ' ', ' ', ' ', '+'}));
  EXPECT_EQ(level_test::Slice(bytes, 16, 8), (Bytes{7, ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(level_test::Slice(bytes, 8 * 8, 8), (Bytes{7, 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q'}));
  EXPECT_EQ(level_test::Slice(bytes, 14 * 8, 8), (Bytes{7, 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', '+'}));
}

TEST_F(LevelFilesTest, UnpackReadsColoursAndColumnsAndIgnoresLengthBytes) {
  Bytes raw = level_test::LevelBlockBytes(5);
  raw[0] = 0;  // length bytes carry no meaning on reading
  // Record 9 is the second end column, so a wrong length is tried on a layout record as well as on
  // the colours.
  raw[9 * 8] = 3;
  app::LevelBlock block;
  std::copy(raw.begin(), raw.end(), block.begin());

  app::ColourSchemeValues colours{};
  app::LayoutGrid start{};
  app::LayoutGrid end{};
  app::UnpackLevel(block, colours, start, end);
  EXPECT_EQ(colours, (app::ColourSchemeValues{5, 11, 2, 5, 0, 0}));
  for (int c = 1; c <= 7; ++c)
    for (int r = 1; r <= 7; ++r) {
      // Column c of the start layout is record c and row r is the r-th byte after the length; the
      // end layout lies seven records later. Column 2, row 3 is byte 19 for the start and byte 75
      // for the end.
      EXPECT_EQ(app::Cell(start, c, r), raw[c * 8 + r]) << c << "," << r;
      EXPECT_EQ(app::Cell(end, c, r), raw[(7 + c) * 8 + r]) << c << "," << r;
    }
}

TEST_F(LevelFilesTest, NamesAndLevelNumbersUseTwoDigits) {
  EXPECT_EQ(app::MoveFileName(7), "TSMOVE07.DAT");
  EXPECT_EQ(app::MoveFileName(12), "TSMOVE12.DAT");
  EXPECT_EQ(app::MoveFileName(3, ".TMP"), "TSMOVE03.TMP");
  EXPECT_EQ(app::TwoDigits(99), "99");

  // Text that is no number gives -1, which keeps it apart from a typed zero. A leading blank
  // already makes it invalid.
  const struct {
    const char* text;
    int value;
  } cases[] = {{"07", 7}, {"7", 7}, {"99", 99}, {"00", 0}, {"0", 0}, {"", -1}, {" 9", -1}};
  for (const auto& c : cases) EXPECT_EQ(app::LevelValue(app::CountedStr<2>(c.text)), c.value) << '"' << c.text << '"';
}

// The fixture writes no level files by itself, so the count starts from a missing grid file.
TEST_F(LevelFilesTest, MissingGridFileIsCreatedEmpty) {
  EXPECT_EQ(app::GridLevelCount(), 0);
  ASSERT_TRUE(Exists("TSGRIDS.DAT"));
  EXPECT_TRUE(Read("TSGRIDS.DAT").empty());
}

TEST_F(LevelFilesTest, FileCallsReportAMissingFileAndCreateNothing) {
  app::GridImage grid;
  app::ScoreImage scores;
  app::BestImage best;
  // Starts at a value no record count can have.
  int64_t records = -1;
  EXPECT_EQ(app::ReadGridFile(grid), platform::kFileNotFound);
  EXPECT_EQ(app::GridFileRecords(records), platform::kFileNotFound);
  EXPECT_EQ(app::ReadScoreFile(scores), platform::kFileNotFound);
  EXPECT_EQ(app::ReadBestFile(best), platform::kFileNotFound);
  EXPECT_FALSE(Exists("TSGRIDS.DAT"));
  EXPECT_EQ(con.TonesStarted().size(), 0u) << "no message";

  EXPECT_EQ(app::CreateGridFileIfMissing(), platform::kFileOk);
  EXPECT_TRUE(Read("TSGRIDS.DAT").empty());
  Write("TSGRIDS.DAT", level_test::GridBytes(2));
  EXPECT_EQ(app::CreateGridFileIfMissing(), platform::kFileOk);
  EXPECT_EQ(Read("TSGRIDS.DAT"), level_test::GridBytes(2)) << "an existing file is kept";
  // One byte short of 99 two-byte scores, which is a read error and not a missing file.
  Write("TSBEST.DAT", Bytes(197, 0));
  EXPECT_EQ(app::ReadBestFile(best), platform::kDiskReadError);
}

TEST_F(LevelFilesTest, OnlyWholeLevelsCount) {
  Write("TSGRIDS.DAT", level_test::GridBytes(3));
  EXPECT_EQ(app::GridLevelCount(), 3);
  Bytes partial = level_test::GridBytes(3);
  // Three levels are 45 records. Dropping one leaves 44, and the fourteen records after the second
  // level do not make a third.
  partial.resize(partial.size() - 8);
  Write("TSGRIDS.DAT", partial);
  EXPECT_EQ(app::GridRecordCount(), 44);
  EXPECT_EQ(app::GridLevelCount(), 2);
}

TEST_F(LevelFilesTest, GridImageKeepsEveryLevelAndTheTail) {
  Bytes grid = level_test::GridBytes(101);
  // The tail is one whole record and two loose bytes. It must survive the round trip although it
  // belongs to no level.
  grid.insert(grid.end(), {7, 'X', 'Y', 'Z', 1, 2, 3, 4, 9, 9});
  Write("TSGRIDS.DAT", grid);
  const app::GridImage image = app::ReadGridImage();
  EXPECT_EQ(image.Levels.size(), 101u);
  EXPECT_EQ(image.Tail.size(), 10u);
  app::WriteGridImage(image);
  EXPECT_EQ(Read("TSGRIDS.DAT"), grid);
}

TEST_F(LevelFilesTest, ScoreboardReadsAsExactly990Entries) {
  // 500 whole records and part of another: the rest read as default entries.
  Bytes shortFile = level_test::ScoreBytes(500);
  // Ten bytes of a 25-byte entry: the fragment must be replaced whole by a default entry, not
  // completed.
  shortFile.insert(shortFile.end(), 10, 'x');
  Write("TSSCR.DAT", shortFile);
  app::ScoreImage image;
  ASSERT_TRUE(app::ReadScoreImage(image));
  ASSERT_EQ(app::WriteScoreFile(image), platform::kFileOk);
  Bytes written = Read("TSSCR.DAT");
  ASSERT_EQ(written.size(), 990u * 25);
  EXPECT_EQ(level_test::Slice(written, 0, 500 * 25), level_test::ScoreBytes(500));
  const Bytes fallback = level_test::Entry("99", "Noname", "10000");
  for (int r = 500; r < 990; ++r)
    ASSERT_EQ(level_test::Slice(written, r * 25, 25), fallback) << "record " << r;

  // Ten entries more than the 99 levels can own; they are cut off when the image is written back.
  Bytes longFile = level_test::ScoreBytes(1000);
  Write("TSSCR.DAT", longFile);
  ASSERT_TRUE(app::ReadScoreImage(image));
  ASSERT_EQ(app::WriteScoreFile(image), platform::kFileOk);
  EXPECT_EQ(Read("TSSCR.DAT"), level_test::ScoreBytes(990));
}

TEST_F(LevelFilesTest, ScoreEntryFieldsSitAtTheirOffsets) {
  app::ScoreEntry entry = app::DefaultScoreEntry();
  EXPECT_EQ(Bytes(entry.begin(), entry.end()), level_test::Entry("99", "Noname", "10000"));
  const Bytes game = level_test::GameEntry(6, 3);
  std::copy(game.begin(), game.end(), entry.begin());
  EXPECT_EQ(app::ScoreLevelField(entry), "06");
  EXPECT_EQ(app::ScoreName(entry), "P6-3");
  EXPECT_EQ(app::ScoreValue(entry), "603");
  // Replaces the two digits at bytes 1 and 2. The length at byte 0 and the name and score fields
  // keep their bytes.
  app::SetScoreLevelField(entry, app::CountedStr<2>("42"));
  Bytes expected = game;
  expected[1] = '4';
  expected[2] = '2';
  EXPECT_EQ(Bytes(entry.begin(), entry.end()), expected);
}

TEST_F(LevelFilesTest, BestScoresAreLittleEndianAndTrailingBytesStay) {
  Bytes best = level_test::BestBytes();
  best.push_back(0xAB);
  Write("TSBEST.DAT", best);
  app::BestImage image;
  ASSERT_TRUE(app::ReadBestImage(image));
  EXPECT_EQ(image.Scores[0], 1001);
  EXPECT_EQ(image.Scores[98], 1099);
  // Scores counts from 0, so this is level 2, stored at bytes 2 and 3 with the low byte first.
  image.Scores[1] = 0x1234;
  ASSERT_EQ(app::WriteBestFile(image), platform::kFileOk);
  const Bytes written = Read("TSBEST.DAT");
  ASSERT_EQ(written.size(), 199u);
  EXPECT_EQ(written[2], 0x34);
  EXPECT_EQ(written[3], 0x12);
  EXPECT_EQ(written[198], 0xAB);
}

struct MissingFileCase {
  const char* present;  // the other file, which is there
  const char* missingMessage;
  bool (*read)();
};

bool ReadScores() {
  app::ScoreImage image;
  return app::ReadScoreImage(image);
}
bool ReadBest() {
  app::BestImage image;
  return app::ReadBestImage(image);
}

TEST_F(LevelFilesTest, MissingScoreboardOrBestFileShowsItsMessageAndEndsTheRunAsFailure) {
  const MissingFileCase cases[] = {
      {"TSBEST.DAT", "SCOREBOARD FILE", ReadScores},
      {"TSSCR.DAT", "BEST SCORES FILE TSBEST.DAT MISSING.", ReadBest},
  };
  for (const MissingFileCase& c : cases) {
    SCOPED_TRACE(c.missingMessage);
    std::remove("TSSCR.DAT");
    std::remove("TSBEST.DAT");
    // The contents do not matter, since the case reads the other file. Having this one present
    // proves that the message is about the missing file alone.
    Write(c.present, {1, 2, 3});
    app::ResetEditorState();
    // No key: the message is still on the bar when the script runs out.
    EXPECT_THROW(c.read(), testing_support::ScriptExhausted);
    EXPECT_NE(Bar().find(c.missingMessage), std::string::npos) << Bar();

    // A key lets the message return, after which the read reports failure and asks the editor to
    // quit with status 1.
    con.Type("x");
    EXPECT_FALSE(c.read());
    EXPECT_TRUE(app::Editor().QuitRequested);
    EXPECT_EQ(app::Editor().ExitStatus, 1);
    EXPECT_FALSE(Exists("TSSCR.DAT") && Exists("TSBEST.DAT")) << "the editor never creates them";
  }
}

TEST_F(LevelFilesTest, TestingForAMoveFileManyTimesLeavesNoHandleOpen) {
  Write("TSMOVE03.DAT", {1});
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // With at most 64 handles, a test that leaked one on each call would run out long before 500
  // calls.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  bool always = true;
  // A false result sticks, because later rounds skip the call.
  for (int i = 0; i < 500; ++i) always = always && app::MoveFileExists("TSMOVE03.DAT");
  platform::RecFile f;
  const int openAfter = platform::FileOpen(f, "TSMOVE03.DAT", 1);
  platform::FileClose(f);
  // Restored before the expectations, so that a failure cannot leave the rest of the test process
  // under the low limit.
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_TRUE(always);
  EXPECT_EQ(openAfter, 0);
  EXPECT_FALSE(app::MoveFileExists("TSMOVE04.DAT"));
}

using LevelFilesDeathTest = LevelFilesTest;

// EXPECT_EXIT runs its block in a child process: the injected fault stays there, while the file on
// disk is shared, so the check afterwards sees what the child left.
TEST_F(LevelFilesDeathTest, FailedReplaceStopsWithRunTimeErrorAndKeepsTheOldFile) {
  const Bytes grid = level_test::GridBytes(4);
  Write("TSGRIDS.DAT", grid);
  EXPECT_EXIT(
      {
        app::GridImage image = app::ReadGridImage();
        image.Levels.pop_back();
        platform::InjectFileFault(platform::FileOp::Replace, 1, 101);
        app::WriteGridImage(image);
      },
      ::testing::ExitedWithCode(1), NamesFileAndCode("TSGRIDS.DAT", "101"));
  EXPECT_EQ(Read("TSGRIDS.DAT"), grid);
}

// GridLevelCount creates a missing file, so an open that fails for another reason must not be
// taken for a missing one, or the levels would be overwritten with nothing.
TEST_F(LevelFilesDeathTest, GridFileThatFailsToOpenIsNeverEmptied) {
  const Bytes grid = level_test::GridBytes(2);
  Write("TSGRIDS.DAT", grid);
  EXPECT_EXIT(
      {
        platform::InjectFileFault(platform::FileOp::Open, 1, 5);
        app::GridLevelCount();
      },
      ::testing::ExitedWithCode(1), "TSGRIDS\\.DAT");
  EXPECT_EQ(Read("TSGRIDS.DAT"), grid);
}

// Both files must remain, since each holds the moves of a different level.
TEST_F(LevelFilesTest, RenameNeverReplacesAnExistingMoveFile) {
  Write("TSMOVE01.DAT", {1});
  Write("TSMOVE02.DAT", {2});
  EXPECT_EQ(app::RenameMoveFile("TSMOVE01.DAT", "TSMOVE02.DAT"), platform::kAccessDenied);
  EXPECT_EQ(Read("TSMOVE01.DAT"), Bytes{1});
  EXPECT_EQ(Read("TSMOVE02.DAT"), Bytes{2});
}

// Unlike a missing file, which shows a message and returns false, a file too short for its 198
// bytes ends the process.
TEST_F(LevelFilesDeathTest, BestFileShorterThanItsRecordStops) {
  Write("TSBEST.DAT", Bytes(100, 0));
  EXPECT_EXIT(
      {
        app::BestImage image;
        app::ReadBestImage(image);
      },
      ::testing::ExitedWithCode(1), "TSBEST\\.DAT");
}

}  // namespace
