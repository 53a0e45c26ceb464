// The assistant's level arithmetic: scrambles replayed from END, the bound
// against a breadth-first search that knows the true distance, and the
// solutions replayed onto START.
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "tools/level_scramble.h"
#include "tools/level_solve.h"

namespace {

using tool::Grid;

// Seven rows, top first, '.' for an empty cell.
Grid FromRows(const std::array<const char*, 7>& rows) {
  Grid g{};
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) g[c * 7 + r] = rows[r][c] == '.' ? ' ' : static_cast<uint8_t>(rows[r][c]);
  return g;
}

// The first level of the demo set.
const Grid kEnd = FromRows({"CAT....", "O.E....", "WREN...", ".......", "....+..", ".......", "......."});

bool UndoesThePrevious(char a, char b) {
  return (a == 'U' && b == 'D') || (a == 'D' && b == 'U') || (a == 'L' && b == 'R') ||
         (a == 'R' && b == 'L');
}

std::map<uint8_t, int> Characters(const Grid& g) {
  std::map<uint8_t, int> n;
  for (uint8_t b : g) ++n[b];
  return n;
}

// The true distance, by breadth-first search from START.
int ShortestByBreadthFirst(const Grid& start, const Grid& end) {
  auto key = [](const Grid& g) { return std::string(g.begin(), g.end()); };
  std::unordered_map<std::string, int> depth{{key(start), 0}};
  std::deque<Grid> queue{start};
  while (!queue.empty()) {
    const Grid g = queue.front();
    queue.pop_front();
    const int d = depth[key(g)];
    if (g == end) return d;
    for (char m : {'U', 'D', 'L', 'R'}) {
      Grid next = g;
      if (!tool::ApplyBlankMoves(next, std::string(1, m))) continue;
      if (depth.emplace(key(next), d + 1).second) queue.push_back(next);
    }
  }
  return -1;
}

TEST(ScrambleTest, StartIsEndAfterExactlyTheGivenLegalSlides) {
  for (const int slides : {1, 2, 17, 200, 1000}) {
    for (const uint64_t seed : {0ull, 7ull, 123456789ull}) {
      const tool::Scramble s = tool::ScrambleLevel(kEnd, slides, seed);
      ASSERT_EQ(s.moves.size(), static_cast<std::size_t>(slides));
      EXPECT_EQ(Characters(s.start), Characters(kEnd));
      for (std::size_t i = 1; i < s.moves.size(); ++i)
        EXPECT_FALSE(UndoesThePrevious(s.moves[i - 1], s.moves[i])) << s.moves << " at " << i;
      Grid replayed = kEnd;
      ASSERT_TRUE(tool::ApplyBlankMoves(replayed, s.moves)) << s.moves;
      EXPECT_EQ(replayed, s.start) << slides << " slides, seed " << seed;
    }
  }
}

TEST(ScrambleTest, TheSameSeedGivesTheSameStartAndAnotherSeedAnother) {
  const tool::Scramble a = tool::ScrambleLevel(kEnd, 200, 42);
  EXPECT_EQ(tool::ScrambleLevel(kEnd, 200, 42).start, a.start);
  EXPECT_EQ(tool::ScrambleLevel(kEnd, 200, 42).moves, a.moves);
  EXPECT_NE(tool::ScrambleLevel(kEnd, 200, 43).moves, a.moves);
  // Fixed across machines and standard libraries: the generator's output is
  // taken as it is, with no library distribution in between.
  EXPECT_EQ(tool::ScrambleLevel(kEnd, 12, 1).moves, "UUUULLDDRDRR");
}

TEST(BoundTest, OneSlideFromEndHasBoundOneAndSolutionOne) {
  for (char m : {'U', 'D', 'L', 'R'}) {
    Grid start = kEnd;
    ASSERT_TRUE(tool::ApplyBlankMoves(start, std::string(1, m)));
    EXPECT_EQ(tool::MoveBound(start, kEnd), 1) << m;
    const tool::Solution s = tool::SolveLevel(start, kEnd, 1000);
    ASSERT_TRUE(s.found) << m;
    EXPECT_TRUE(s.shortest);
    EXPECT_EQ(s.moves.size(), 1u) << m;
  }
  EXPECT_EQ(tool::MoveBound(kEnd, kEnd), 0);
  EXPECT_EQ(tool::SolveLevel(kEnd, kEnd, 100).moves, "");
}

TEST(BoundTest, TilesOfOneCharacterAreMatchedAtTheLeastTotalCost) {
  // Two A tiles, both nearest to the corner on the left (1 + 2): matched,
  // one must go to the other corner, at least 1 + 4. The two spaces they
  // push out of the corners cost the same again.
  const Grid end = FromRows({"A.....A", ".......", ".......", ".......", ".......", ".......", "+......"});
  const Grid start = FromRows({".AA....", ".......", ".......", ".......", ".......", ".......", "+......"});
  EXPECT_EQ(tool::MoveBound(start, end), 10);
  Grid odd = start;
  odd[0] = 'B';  // START no longer holds END's characters
  EXPECT_EQ(tool::MoveBound(odd, end), -1);
  EXPECT_FALSE(tool::SolveLevel(odd, end, 100).found);
}

TEST(SolveTest, ShortestSolutionsMatchBreadthFirstAndNeverBeatTheBound) {
  int cases = 0;
  for (int slides = 1; slides <= 12; ++slides) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      const Grid start = tool::ScrambleLevel(kEnd, slides, seed * 1000 + static_cast<uint64_t>(slides)).start;
      const int truth = ShortestByBreadthFirst(start, kEnd);
      const int bound = tool::MoveBound(start, kEnd);
      const tool::Solution s = tool::SolveLevel(start, kEnd, 20000);
      ASSERT_TRUE(s.found && s.shortest) << slides << " slides, seed " << seed;
      EXPECT_EQ(static_cast<int>(s.moves.size()), truth) << slides << " slides, seed " << seed;
      EXPECT_LE(bound, truth);
      Grid replayed = start;
      ASSERT_TRUE(tool::ApplyBlankMoves(replayed, s.moves));
      EXPECT_EQ(replayed, kEnd);
      ++cases;
    }
  }
  EXPECT_EQ(cases, 48);
}

TEST(SolveTest, WhenTheShortestIsOutOfReachTheSecondSearchStillSolvesIt) {
  const Grid start = tool::ScrambleLevel(kEnd, 400, 9).start;
  const int bound = tool::MoveBound(start, kEnd);
  ASSERT_GT(bound, 25);
  // A few milliseconds cannot prove 25 moves or more shortest.
  const tool::Solution s = tool::SolveLevel(start, kEnd, 5, 30000);
  ASSERT_TRUE(s.found);
  EXPECT_FALSE(s.shortest);
  EXPECT_GE(static_cast<int>(s.moves.size()), bound);
  Grid replayed = start;
  ASSERT_TRUE(tool::ApplyBlankMoves(replayed, s.moves));
  EXPECT_EQ(replayed, kEnd);
}

TEST(SolveTest, MovesThatLeaveTheGridAreRefused) {
  Grid corner = FromRows({"+......", ".......", ".......", ".......", ".......", ".......", "......."});
  EXPECT_FALSE(tool::ApplyBlankMoves(corner, "U"));
  EXPECT_FALSE(tool::ApplyBlankMoves(corner, "L"));
  EXPECT_FALSE(tool::ApplyBlankMoves(corner, "X"));
  EXPECT_TRUE(tool::ApplyBlankMoves(corner, "DR"));
  EXPECT_EQ(corner[8], '+');
}

}  // namespace
