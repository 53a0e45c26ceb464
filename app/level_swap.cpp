#include "app/level_swap.h"

#include <utility>

#include "app/level_delete.h"
#include "app/level_files.h"
#include "app/level_select.h"
#include "platform/program_stop.h"

namespace app {

void SwapLevels() {
  EditorState& ed = Editor();
  const int p = LevelValue(ed.LevelText);
  const int q = LevelValue(ed.SwapLevelText);

  ShowProgressMessage("SWAPPING GRID LAYOUT.");
  LoadLevel();
  {
    GridImage grid = ReadGridImage();
    const int levels = static_cast<int>(grid.Levels.size());
    // Both levels were found by the level number entry.
    if (p < 1 || q < 1 || p > levels || q > levels)
      platform::RunTimeError("read", kGridFileName, 100);
    std::swap(grid.Levels[p - 1], grid.Levels[q - 1]);
    WriteGridImage(grid);
  }
  if (ed.QuitRequested) return;

  ShowProgressMessage("SWAPPING BEST SCORE.");
  {
    BestImage best;
    if (!ReadBestImage(best)) return;
    std::swap(best.Scores[p - 1], best.Scores[q - 1]);
    WriteBestImage(best);
  }
  if (ed.QuitRequested) return;

  ShowProgressMessage("SWAPPING SCORES.");
  {
    ScoreImage scores;
    if (!ReadScoreImage(scores)) return;
    // Each entry leaves with the level field of the level it moves to.
    for (int i = 0; i < kScoreEntriesPerLevel; ++i) {
      ScoreEntry& atP = scores.Entries[(p - 1) * kScoreEntriesPerLevel + i];
      ScoreEntry& atQ = scores.Entries[(q - 1) * kScoreEntriesPerLevel + i];
      SetScoreLevelField(atP, ed.SwapLevelText);
      SetScoreLevelField(atQ, ed.LevelText);
      std::swap(atP, atQ);
    }
    WriteScoreImage(scores);
  }
  if (ed.QuitRequested) return;

  ShowProgressMessage("SWAPPING MOVE FILES.");
  const std::string a = MoveFileName(p);
  const std::string b = MoveFileName(q);
  const std::string t = MoveFileName(p, ".TMP");
  const bool hasA = MoveFileExists(a);
  const bool hasB = MoveFileExists(b);
  if (hasA && hasB) {
    RenameMoveFileOrStop(a, t);
    RenameMoveFileOrStop(b, a);
    RenameMoveFileOrStop(t, b);
  } else if (hasA) {
    RenameMoveFileOrStop(a, b);
  } else if (hasB) {
    RenameMoveFileOrStop(b, a);
  }
}

}  // namespace app
