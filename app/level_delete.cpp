#include "app/level_delete.h"

#include "app/level_files.h"
#include "app/level_select.h"
#include "screen/screen_kit.h"

namespace app {

void ShowProgressMessage(std::string_view text) {
  screen::SetColours(15, 10);
  screen::GotoXY(1, 23);
  screen::ClrEol();
  screen::WriteText(text);
}

void DeleteLevel() {
  EditorState& ed = Editor();
  const int d = LevelValue(ed.LevelText);

  ShowProgressMessage("DELETING GRID LAYOUT.");
  LoadLevel();
  {
    GridImage grid = ReadGridImage();
    if (d >= 1 && d <= static_cast<int>(grid.Levels.size()))
      grid.Levels.erase(grid.Levels.begin() + (d - 1));
    // Records after the last whole level are not a level.
    grid.Tail.clear();
    WriteGridImage(grid);
  }
  if (ed.QuitRequested) return;

  ShowProgressMessage("DELETING BEST SCORE.");
  {
    BestImage best;
    if (!ReadBestImage(best)) return;
    for (int k = d; k <= kMaxLevel - 1; ++k) best.Scores[k - 1] = best.Scores[k];
    best.Scores[kMaxLevel - 1] = kNoBestScore;
    WriteBestImage(best);
  }
  if (ed.QuitRequested) return;

  ShowProgressMessage("DELETING SCORE.");
  {
    ScoreImage scores;
    if (!ReadScoreImage(scores)) return;
    // Entries move unchanged, keeping the level field they had; level 99
    // gets the default entries.
    const auto first = scores.Entries.begin() + (d - 1) * kScoreEntriesPerLevel;
    scores.Entries.erase(first, first + kScoreEntriesPerLevel);
    scores.Entries.insert(scores.Entries.end(), kScoreEntriesPerLevel, DefaultScoreEntry());
    WriteScoreImage(scores);
  }
  if (ed.QuitRequested) return;

  ShowProgressMessage("DELETING & RENAMING MOVE FILES.");
  if (MoveFileExists(MoveFileName(d))) EraseMoveFileOrStop(MoveFileName(d));
  // Upwards, each target has just been erased or renamed away.
  for (int k = d + 1; k <= kMaxLevel; ++k)
    if (MoveFileExists(MoveFileName(k))) RenameMoveFileOrStop(MoveFileName(k), MoveFileName(k - 1));
}

}  // namespace app
