/*
 * Checks that deleting a level closes the gap in the grid, scoreboard, best-score and move files
 * alike. Each test writes generated files through the fixture, types a level number into the
 * editor state and runs the delete, then compares the files read back with bytes computed
 * independently of the editor. The generated bytes differ from level to level, so a block moved to
 * the wrong place shows up. Tests that loop over cases must rewrite the files and reset the editor
 * state for each one.
 */
#include "app/level_delete.h"

#include <cstdio>

#include "app/level_files.h"
#include "tests/app/level_fixture.h"

namespace {

using level_test::Bytes;
using level_test::LevelFixture;

class LevelDeleteTest : public LevelFixture {
 protected:
  void Delete(int level) {
    app::Editor().LevelText = level_test::Two(level);
    app::DeleteLevel();
  }
};

// Builds the expected grid by generating the surviving blocks in order. GridWithout(5, 3) holds
// the blocks of levels 1, 2, 4 and 5.
Bytes GridWithout(int levels, int d) {
  Bytes b;
  for (int n = 1; n <= levels; ++n) {
    if (n == d) continue;
    Bytes block = level_test::LevelBlockBytes(n);
    b.insert(b.end(), block.begin(), block.end());
  }
  return b;
}

TEST_F(LevelDeleteTest, DeleteCompactsLaterLevelsDownByOneInEveryFile) {
  const struct {
    int levels, d;
  } cases[] = {{1, 1}, {5, 3}, {99, 99}, {5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("delete " + std::to_string(c.d) + " of " + std::to_string(c.levels));
    WriteAllFiles(c.levels);
    app::ResetEditorState();
    const Bytes scores = level_test::ScoreBytes();
    Delete(c.d);

    EXPECT_EQ(Read("TSGRIDS.DAT"), GridWithout(c.levels, c.d));

    const Bytes best = Read("TSBEST.DAT");
    ASSERT_EQ(best.size(), 198u);
    // Levels below the deleted one keep their score and later ones take their successor's: with 3
    // deleted, best 2 stays 1002 and best 3 becomes 1004.
    for (int k = 1; k <= 98; ++k)
      ASSERT_EQ(level_test::BestOf(best, k), k < c.d ? 1000 + k : 1001 + k) << "best " << k;
    EXPECT_EQ(level_test::BestOf(best, 99), 9999);

    const Bytes written = Read("TSSCR.DAT");
    ASSERT_EQ(written.size(), 990u * 25);
    for (int k = 1; k <= 98; ++k)
      ASSERT_EQ(level_test::LevelEntries(written, k),
                level_test::LevelEntries(scores, k < c.d ? k : k + 1))
          << "entries of level " << k;
    // Records 980 to 989 are level 99's ten places. Nothing moves down into them, so they hold
    // default entries.
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(level_test::Slice(written, (980 + i) * 25, 25),
                level_test::Entry("99", "Noname", "10000"));
    EXPECT_FALSE(app::Editor().QuitRequested);
  }
}

TEST_F(LevelDeleteTest, MovedEntriesKeepTheirLevelField) {
  WriteAllFiles(8);
  Delete(2);
  const Bytes written = Read("TSSCR.DAT");
  app::ScoreEntry entry;
  // Record 43 is place 3 of level 5, which held level 6's entries before level 2 was deleted.
  std::copy_n(written.begin() + (4 * 10 + 3) * 25, 25, entry.begin());
  EXPECT_EQ(app::ScoreLevelField(entry), "06");
  EXPECT_EQ(app::ScoreName(entry), "P6-3");
}

TEST_F(LevelDeleteTest, MoveFilesFollowTheirLevelsAcrossGaps) {
  const struct {
    int d;
    std::vector<int> before;
    std::vector<std::pair<int, int>> after;  // level, original owner
  } cases[] = {
      {4, {3, 5, 7}, {{3, 3}, {4, 5}, {6, 7}}},  // no move file of its own
      {3, {3, 5, 99}, {{4, 5}, {98, 99}}},         // its own is erased
      {99, {98, 99}, {{98, 98}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("delete " + std::to_string(c.d));
    // Move files from the previous case would be renamed along with this case's and spoil the
    // count.
    for (int k = 1; k <= 99; ++k) std::remove(app::MoveFileName(k).c_str());
    WriteAllFiles(99);
    app::ResetEditorState();
    for (int k : c.before) Write(app::MoveFileName(k), {static_cast<uint8_t>(k)});
    Delete(c.d);
    int present = 0;
    for (int k = 1; k <= 99; ++k) present += Exists(app::MoveFileName(k));
    EXPECT_EQ(present, static_cast<int>(c.after.size()));
    for (auto [level, owner] : c.after) {
      ASSERT_TRUE(Exists(app::MoveFileName(level))) << level;
      EXPECT_EQ(Read(app::MoveFileName(level)), Bytes{static_cast<uint8_t>(owner)}) << level;
    }
  }
}

TEST_F(LevelDeleteTest, StepsAreAnnouncedWhiteOnGreenOnTheMessageRow) {
  WriteAllFiles(3);
  Delete(2);
  EXPECT_EQ(Bar().substr(0, 32), "DELETING & RENAMING MOVE FILES. ");
  for (int column = 2; column <= 79; ++column) ASSERT_EQ(con.Attr(column, 24), 2 * 16 + 15) << column;
  // The deleted level stays drawn: its colours are loaded.
  EXPECT_EQ(app::Editor().ColourScheme, (app::ColourSchemeValues{2, 11, 2, 2, 0, 0}));
}

TEST_F(LevelDeleteTest, LevelsPastNinetyNineAreKeptAndStrayRecordsDropped) {
  WriteAllFiles(0);
  Bytes grid = level_test::GridBytes(101);
  // Three 8-byte records are too few for a level of fifteen.
  grid.insert(grid.end(), 3 * 8, 'z');
  Write("TSGRIDS.DAT", grid);
  Delete(5);
  EXPECT_EQ(Read("TSGRIDS.DAT"), GridWithout(101, 5));
}

}  // namespace
