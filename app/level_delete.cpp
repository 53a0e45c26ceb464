/*
 * Supplies the steps of a level deletion as callbacks, bundled in kDelete for RunLevelAction. Each
 * step takes the level number from LevelText and edits an in-memory image or queues work in a
 * LevelChange, so nothing is written here.
 */
#include "app/level_delete.h"

#include "app/editor_state.h"
#include "app/level_action.h"
#include "app/level_io.h"

namespace app {

namespace {

int Deleted() { return LevelValue(Editor().LevelText); }

void DeleteGrid(GridImage& grid) {
  const int d = Deleted();
  if (d >= 1 && d <= static_cast<int>(grid.Levels.size()))
    grid.Levels.erase(grid.Levels.begin() + (d - 1));
  // Records after the last whole level are not a level.
  grid.Tail.clear();
}

void DeleteBest(BestImage& best) {
  // Going upwards reads each score before it is overwritten: deleting 97 gives 97 the score of 98,
  // then 98 that of 99.
  for (int k = Deleted(); k <= kMaxLevel - 1; ++k) best.Scores[k - 1] = best.Scores[k];
  best.Scores[kMaxLevel - 1] = kNoBestScore;
}

void DeleteScores(ScoreImage& scores) {
  // Entries move unchanged, keeping the level field they had; level 99 gets
  // the default entries.
  const auto first = scores.Entries.begin() + (Deleted() - 1) * kScoreEntriesPerLevel;
  // Deleting level 3 removes entries 20 to 29; the ten appended below restore the total of 990.
  scores.Entries.erase(first, first + kScoreEntriesPerLevel);
  scores.Entries.insert(scores.Entries.end(), kScoreEntriesPerLevel, DefaultScoreEntry());
}

void DeleteMoveFiles(LevelChange& change) {
  const int d = Deleted();
  if (MoveFileExists(MoveFileName(d))) change.Erases.push_back(MoveFileName(d));
  // A level without a file queues no move, so its gap shifts down too.
  for (int k = d + 1; k <= kMaxLevel; ++k)
    if (MoveFileExists(MoveFileName(k))) change.Moves.push_back({MoveFileName(k), MoveFileName(k - 1)});
}

void DescribeDelete(const GridImage& before, ActInfo& info) {
  const int d = Deleted();
  const int levels = static_cast<int>(before.Levels.size());
  const std::string words = d >= 1 && d <= levels ? LevelWords(before.Levels[d - 1]) : "";
  info.What = "delete level " + std::to_string(d) + " \"" + words + "\"";
  info.UndoText = "level " + std::to_string(d) + " comes back" +
                  (d < levels ? ", levels " + std::to_string(d) + "-" + std::to_string(levels - 1) +
                                    " move up to " + std::to_string(d + 1) + "-" + std::to_string(levels)
                              : "");
  // ForwardSlots in level_history.cpp parses this text when undoing, so its wording is a format to
  // keep in step.
  info.Map = "delete " + std::to_string(d);
}

constexpr LevelAction kDelete = {
    {"DELETING GRID LAYOUT.", "DELETING BEST SCORE.", "DELETING SCORE.",
     "DELETING & RENAMING MOVE FILES."},
    DeleteGrid, DeleteBest, DeleteScores, DeleteMoveFiles, DescribeDelete};

}  // namespace

void DeleteLevel() { RunLevelAction(kDelete); }

}  // namespace app
