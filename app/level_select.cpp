#include "app/level_select.h"

#include "app/colour_editor.h"
#include "app/level_action.h"
#include "app/level_files.h"
#include "app/screen_texts.h"
#include "platform/program_stop.h"
#include "platform/signal_hold.h"
#include "screen/field_editor.h"
#include "screen/screen_kit.h"

namespace app {

namespace {

// Keeps the entry loop going after a message or a field that filled up.
constexpr int16_t kAskAgain = 99;

}  // namespace

void EnterLevelNumber(int column, int row) {
  EditorState& ed = Editor();
  screen::WriteInWindow("       ", kAndColumn, kFieldRow, 0);
  if (ed.MenuChoice == "S") screen::WriteInWindow("and", kAndColumn, kFieldRow, 15);

  const int64_t records = GridRecordCount();
  do {
    screen::Kit().FieldMask = screen::Keys({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    screen::Kit().StoreKeys.reset();
    ed.LevelText = "99";
    ed.LastKey = static_cast<int16_t>(screen::EditField(
        ed.LevelText, 'M', column, row, 2, 0, 14, 142, screen::Keys({kEsc, kF1, kPgUp})));
    if (ed.LevelText.Length() < 2) ed.LevelText = "0" + ed.LevelText.Str();

    if (ed.LastKey == kEsc) ConfirmQuit();
    if (ed.LastKey == kF1) ShowHelpPage(kLevelHelpWindow);

    const int n = LevelValue(ed.LevelText);
    const bool leftField = ed.LastKey == kF1 || ed.LastKey == kEsc || ed.LastKey == kPgUp;
    if (n * int64_t{kGridRecordsPerLevel} > records && !leftField && !ed.QuitRequested) {
      ShowMessage(kMessageNoSuchLevel);
      ed.LastKey = kAskAgain;
    }
    if (n <= 0) {
      ShowMessage(kMessageLevelRange);
      ed.LastKey = kAskAgain;
    }
  } while (ed.LastKey != kEnter && ed.LastKey != kPgUp && !ed.QuitRequested);
}

void LoadLevel() {
  EditorState& ed = Editor();
  UnpackLevel(ReadLevelBlock(LevelValue(ed.LevelText)), ed.ColourScheme, ed.StartLayout,
              ed.EndLayout);
  DrawExample();
  DrawLayout(ed.EndLayout, kEndGridPlacement.Left, kEndGridPlacement.Top);
  DrawLayout(ed.StartLayout, kStartGridPlacement.Left, kStartGridPlacement.Top);
}

void DrawLayout(const LayoutGrid& layout, int x, int y) {
  const EditorState& ed = Editor();
  screen::SetColours(ed.ColourScheme[0], ed.ColourScheme[3]);
  const uint8_t attr = screen::Kit().TextAttr;
  // Cells go in as they are: a byte from a foreign file is its glyph, never
  // a control that moves the cursor.
  for (int r = 1; r <= 7; ++r)
    for (int c = 1; c <= 7; ++c) {
      const char cell = static_cast<char>(Cell(layout, c, r));
      screen::WriteInWindow(std::string_view(&cell, 1), x + 2 * (c - 1), y + r - 1, attr);
    }
}

void ClearLayouts() {
  EditorState& ed = Editor();
  ed.EndLayout.fill(' ');
  ed.StartLayout.fill(' ');
  DrawLayout(ed.EndLayout, kEndGridPlacement.Left, kEndGridPlacement.Top);
  DrawLayout(ed.StartLayout, kStartGridPlacement.Left, kStartGridPlacement.Top);
}

void SaveLevel() {
  const EditorState& ed = Editor();
  GridImage grid = ReadGridImage();
  const LevelBlock block = PackLevel(ed.ColourScheme, ed.StartLayout, ed.EndLayout);
  if (ed.ActionLetter == 'C') {
    // A new level follows the last whole one; records that make no whole
    // level are not a level and go.
    grid.Tail.clear();
    grid.Levels.push_back(block);
  } else {
    const int n = LevelValue(ed.LevelText);
    // Modify only ever names a level the entry found in the file.
    if (n < 1 || n > static_cast<int>(grid.Levels.size()))
      platform::RunTimeError("modify", kGridFileName, platform::kDiskReadError);
    grid.Levels[n - 1] = block;
  }
  const int n = ed.ActionLetter == 'C' ? static_cast<int>(grid.Levels.size())
                                       : LevelValue(ed.LevelText);
  ActInfo info;
  info.What = std::string(ed.ActionLetter == 'C' ? "create" : "modify") + " level " +
              std::to_string(n) + " \"" + LevelWords(block) + "\"";
  info.UndoText = ed.ActionLetter == 'C' ? "level " + std::to_string(n) + " goes"
                                         : "level " + std::to_string(n) + " as it was before";
  LevelChange change;
  change.Replaces.push_back({kGridFileName, EncodeGrid(grid)});
  std::string why;
  // A stop signal waits until the new grid file is in place or refused, so
  // that it never leaves the temp file behind.
  platform::SignalHold hold;
  if (!AddActRecord(change, info, why)) {
    // No history here (a folder that takes no new name): the save as ever.
    WriteGridImage(grid);
    return;
  }
  ChangeFailure failure;
  if (CommitLevelChange(change, failure) != platform::kFileOk)
    platform::RunTimeError(failure.Operation, failure.File, failure.Code);
}

}  // namespace app
