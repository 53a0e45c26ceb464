/*
 * Swaps two levels in the grid, best scores, scores and move files. SwapLevels hands
 * RunLevelAction a table of steps, each taking both level numbers afresh from the editor's
 * LevelText and SwapLevelText, so these must not change between steps. The first three edit images
 * in memory; move files are only queued as renames in the LevelChange.
 */
#include "app/level_swap.h"

#include <utility>

#include "app/editor_state.h"
#include "app/level_action.h"
#include "app/level_io.h"
#include "platform/files.h"
#include "platform/program_stop.h"

namespace app {

namespace {

int P() { return LevelValue(Editor().LevelText); }
int Q() { return LevelValue(Editor().SwapLevelText); }

void SwapGrid(GridImage& grid) {
  const int levels = static_cast<int>(grid.Levels.size());
  // Both levels were found by the level number entry.
  if (P() < 1 || Q() < 1 || P() > levels || Q() > levels)
    platform::RunTimeError("read", kGridFileName, platform::kDiskReadError);
  std::swap(grid.Levels[P() - 1], grid.Levels[Q() - 1]);
}

void SwapBest(BestImage& best) { std::swap(best.Scores[P() - 1], best.Scores[Q() - 1]); }

void SwapScores(ScoreImage& scores) {
  // Each entry leaves with the level field of the level it moves to.
  for (int i = 0; i < kScoreEntriesPerLevel; ++i) {
    // Levels count from 1, so level 3's entries start at index 2 * kScoreEntriesPerLevel.
    ScoreEntry& atP = scores.Entries[(P() - 1) * kScoreEntriesPerLevel + i];
    ScoreEntry& atQ = scores.Entries[(Q() - 1) * kScoreEntriesPerLevel + i];
    // Set before the swap, while atP is still the entry bound for Q's place.
    SetScoreLevelField(atP, Editor().SwapLevelText);
    SetScoreLevelField(atQ, Editor().LevelText);
    std::swap(atP, atQ);
  }
}

void SwapMoveFiles(LevelChange& change) {
  const std::string a = MoveFileName(P());
  const std::string b = MoveFileName(Q());
  // When both files exist, each move's target is the other's source, and RenameMoveFile alone
  // never replaces a file; when one exists, only it moves.
  if (MoveFileExists(a)) change.Moves.push_back({a, b});
  if (MoveFileExists(b)) change.Moves.push_back({b, a});
}

void DescribeSwap(const GridImage&, ActInfo& info) {
  // In the order the user typed them.
  info.What = "swap " + std::to_string(Q()) + " " + std::to_string(P());
  info.UndoText = "levels " + std::to_string(Q()) + " and " + std::to_string(P()) + " swap back";
  info.Map = "swap " + std::to_string(Q()) + " " + std::to_string(P());
}

constexpr LevelAction kSwap = {
    {"SWAPPING GRID LAYOUT.", "SWAPPING BEST SCORE.", "SWAPPING SCORES.",
     "SWAPPING MOVE FILES."},
    SwapGrid, SwapBest, SwapScores, SwapMoveFiles, DescribeSwap};

}  // namespace

void SwapLevels() { RunLevelAction(kSwap); }

}  // namespace app
