/*
 * Works out the change that puts one level in another place, without touching a file itself. One
 * position mapping drives the grid, the best scores, the scoreboard and the move file names, so
 * the four stay in step.
 */
#include "tools/level_move.h"

#include <algorithm>
#include <vector>

namespace tool {

namespace {

// The level at position p before the move, for each position p after it
// (both 1-based), inside the range that changes.
int OldPosition(int p, int from, int to) {
  // Moving 2 to 5, positions 2, 3 and 4 take the levels of 3, 4 and 5, and position 5 takes that
  // of 2.
  if (p == to) return from;
  if (from < to && p >= from && p < to) return p + 1;
  if (from > to && p > to && p <= from) return p - 1;
  return p;
}

template <typename T>
void Reorder(std::vector<T>& items, int from, int to, std::size_t per) {
  // Read from a copy: in that move slot 2 is overwritten before slot 5 takes its old content.
  const std::vector<T> old = items;
  for (int p = std::min(from, to); p <= std::max(from, to); ++p) {
    const int q = OldPosition(p, from, to);
    std::copy_n(old.begin() + static_cast<std::ptrdiff_t>((q - 1) * per), per,
                items.begin() + static_cast<std::ptrdiff_t>((p - 1) * per));
  }
}

}  // namespace

app::LevelChange MoveLevelChange(int from, int to, app::GridImage grid, app::BestImage best,
                                 app::ScoreImage scores, const std::set<std::string>& moveFiles) {
  Reorder(grid.Levels, from, to, 1);
  std::vector<uint16_t> bests(best.Scores.begin(), best.Scores.end());
  Reorder(bests, from, to, 1);
  std::copy(bests.begin(), bests.end(), best.Scores.begin());
  Reorder(scores.Entries, from, to, app::kScoreEntriesPerLevel);
  for (int p = std::min(from, to); p <= std::max(from, to); ++p)
    for (int i = 0; i < app::kScoreEntriesPerLevel; ++i)
      app::SetScoreLevelField(scores.Entries[static_cast<std::size_t>((p - 1) * app::kScoreEntriesPerLevel + i)],
                              platform::CountedStr<2>(app::TwoDigits(p)));

  app::LevelChange change;
  change.Replaces = {{app::kGridFileName, app::EncodeGrid(grid)},
                     {app::kBestFileName, app::EncodeBest(best)},
                     {app::kScoreFileName, app::EncodeScores(scores)}};
  for (int p = std::min(from, to); p <= std::max(from, to); ++p) {
    // Both names are those from before the change: 3 to 2, 4 to 3, 5 to 4, 2 to 5. One name can be
    // source and target.
    const int q = OldPosition(p, from, to);
    if (q != p && moveFiles.count(app::MoveFileName(q)) != 0)
      change.Moves.push_back({app::MoveFileName(q), app::MoveFileName(p)});
  }
  return change;
}

}  // namespace tool
