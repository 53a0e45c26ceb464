/*
 * Swaps two levels and checks that the grid, TSBEST.DAT, TSSCR.DAT and the per-level move files
 * all follow. A test writes the files, hands over the two numbers through SwapLevelText and
 * LevelText, calls app::SwapLevels and reads the files or the editor state back. The fixture's
 * data tells which level it came from, so expected contents can be built by asking which level now
 * owns each place.
 */
#include "app/level_swap.h"

#include <cstdio>

#include "app/level_files.h"
#include "tests/app/level_fixture.h"

namespace {

using level_test::Bytes;
using level_test::LevelFixture;

class LevelSwapTest : public LevelFixture {
 protected:
  // `second` is the number entered last (LevelText).
  void Swap(int first, int second) {
    app::Editor().SwapLevelText = level_test::Two(first);
    app::Editor().LevelText = level_test::Two(second);
    app::SwapLevels();
  }

  struct Files {
    Bytes grid, best, scores;
  };
  Files ReadAll() { return {Read("TSGRIDS.DAT"), Read("TSBEST.DAT"), Read("TSSCR.DAT")}; }
};

// The level at place k after swapping p and q.
int Owner(int k, int p, int q) { return k == p ? q : k == q ? p : k; }

TEST_F(LevelSwapTest, SwapExchangesTheTwoLevelsInEveryFileInEitherOrder) {
  const struct {
    int levels, first, second;
  } cases[] = {{5, 2, 5}, {5, 5, 2}, {7, 7, 1}, {99, 1, 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
    WriteAllFiles(c.levels);
    app::ResetEditorState();
    const Bytes scores = level_test::ScoreBytes();
    Swap(c.first, c.second);
    const Files after = ReadAll();

    Bytes grid;
    for (int k = 1; k <= c.levels; ++k) {
      // After swapping 2 and 5, place 2 expects level 5's block, place 5 expects level 2's and
      // place 3 its own.
      const Bytes block = level_test::LevelBlockBytes(Owner(k, c.first, c.second));
      grid.insert(grid.end(), block.begin(), block.end());
    }
    EXPECT_EQ(after.grid, grid);

    // Two bytes for each of 99 levels, however many the grid file holds.
    ASSERT_EQ(after.best.size(), 198u);
    for (int k = 1; k <= 99; ++k)
      ASSERT_EQ(level_test::BestOf(after.best, k), 1000 + Owner(k, c.first, c.second)) << k;

    // Ten entries of 25 bytes for each of 99 levels.
    ASSERT_EQ(after.scores.size(), 990u * 25);
    for (int k = 1; k <= 99; ++k) {
      const int owner = Owner(k, c.first, c.second);
      Bytes expected = level_test::LevelEntries(scores, owner);
      // Each moved entry carries the level field of its new place.
      if (owner != k)
        for (int i = 0; i < 10; ++i) level_test::PutCounted(expected, i * 25, level_test::Two(k));
      ASSERT_EQ(level_test::LevelEntries(after.scores, k), expected) << "entries of level " << k;
    }
    EXPECT_EQ(Bar().substr(0, 21), "SWAPPING MOVE FILES. ");
  }
}

TEST_F(LevelSwapTest, SwapShowsTheSecondLevelEntered) {
  WriteAllFiles(5);
  Swap(2, 5);
  // These are the colours level 5 had before the swap, which the grid file now keeps at place 2,
  // while LevelText still reads "05".
  EXPECT_EQ(app::Editor().ColourScheme, (app::ColourSchemeValues{5, 11, 2, 5, 0, 0}));
  EXPECT_EQ(app::Editor().LevelText.Str(), "05");
}

// A move file follows its level even if the other level has none: with only level 2's file
// present, it ends up as level 5's. Level 3 takes no part and keeps its file.
TEST_F(LevelSwapTest, MoveFilesExchangeNames) {
  const struct {
    std::vector<int> before;
    std::vector<std::pair<int, int>> after;  // level, original owner
  } cases[] = {
      {{2, 5}, {{2, 5}, {5, 2}}},
      {{2}, {{5, 2}}},
      {{5, 3}, {{2, 5}, {3, 3}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before));
    // Files from the previous case would otherwise count as present.
    for (int k : {2, 3, 5}) std::remove(app::MoveFileName(k).c_str());
    WriteAllFiles(5);
    app::ResetEditorState();
    // The single byte records the original owner, which a rename does not change.
    for (int k : c.before) Write(app::MoveFileName(k), {static_cast<uint8_t>(k)});
    Swap(5, 2);
    // The count catches a file left behind under its old name.
    int present = 0;
    for (int k : {2, 3, 5}) present += Exists(app::MoveFileName(k));
    EXPECT_EQ(present, static_cast<int>(c.after.size()));
    for (auto [level, owner] : c.after)
      EXPECT_EQ(Read(app::MoveFileName(level)), Bytes{static_cast<uint8_t>(owner)}) << level;
    EXPECT_FALSE(Exists("TSMOVE02.TMP"));
    EXPECT_FALSE(Exists("TSMOVE05.TMP"));
  }
}

}  // namespace
