/*
 * Runs one action on the level files as a fixed sequence: read all three, let the action's
 * functions change the images in memory, encode them, and commit the result as one change. The
 * progress messages appear while the images change, before the commit. A best-score or scoreboard
 * image that cannot be read ends the action early.
 */
#include "app/level_action.h"

#include <vector>

#include "app/description_editor.h"
#include "app/editor_state.h"
#include "app/level_files.h"
#include "app/level_select.h"
#include "platform/files.h"
#include "platform/program_stop.h"
#include "platform/signal_hold.h"
#include "screen/screen_kit.h"

namespace app {

void ShowProgressMessage(std::string_view text) {
  screen::SetColours(15, 10);
  screen::GotoXY(1, kBarRow);
  screen::ClrEol();
  screen::WriteText(text);
}

std::string LevelWords(const LevelBlock& block) {
  ColourSchemeValues colours;
  LayoutGrid start, end;
  UnpackLevel(block, colours, start, end);
  WordList words;
  ExtractWords(end, words);
  std::string text;
  // The separator goes in front of every word but the first, giving for example CAT DOG.
  for (int i = 0; i < words.Count; ++i) text += (i ? " " : "") + words.Words[i].Str();
  return text;
}

void RunLevelAction(const LevelAction& action) {
  ShowProgressMessage(action.Messages[0]);
  LoadLevel();

  // Every file first, so that a problem ends the action with nothing changed.
  std::vector<uint8_t> gridBytes;
  bool opened = false;
  // The opened flag tells a failed open from a failed read for the report.
  if (int code = ReadFileForChange(kGridFileName, gridBytes, opened))
    platform::RunTimeError(opened ? "read" : "open", kGridFileName, code);
  BestImage best;
  if (!ReadBestImage(best)) return;
  ScoreImage scores;
  if (!ReadScoreImage(scores)) return;

  GridImage grid = DecodeGrid(gridBytes);
  ActInfo info;
  // Must come before the grid step, as it describes the act from the unchanged image.
  action.Describe(grid, info);
  action.Grid(grid);
  ShowProgressMessage(action.Messages[1]);
  action.Best(best);
  ShowProgressMessage(action.Messages[2]);
  action.Scores(scores);
  ShowProgressMessage(action.Messages[3]);
  LevelChange change;
  // Encoded only now, after the three steps have changed the images.
  change.Replaces = {{kGridFileName, EncodeGrid(grid)},
                     {kBestFileName, EncodeBest(best)},
                     {kScoreFileName, EncodeScores(scores)}};
  action.MoveFiles(change);

  platform::SignalHold hold;
  ChangeFailure failure;
  // Stopping while the signals are still held: the report is the last word.
  if (CommitRecordedChange(change, info, failure) != platform::kFileOk)
    platform::RunTimeError(failure.Operation, failure.File, failure.Code);
}

}  // namespace app
