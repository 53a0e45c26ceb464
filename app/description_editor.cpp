/*
 * Lets the user edit up to nine description lines for each word of the END layout, one word at a
 * time. A word's lines are loaded into a local copy, edited as fields and stored before the next
 * word comes up. LastKey carries the key that ended a field to the loop and to the code after it.
 */
#include "app/description_editor.h"

#include "app/word_acts.h"

#include <string>

#include "app/description_lines.h"
#include "app/screen_texts.h"
#include "screen/field_editor.h"
#include "screen/screen_kit.h"

namespace app {

namespace {

constexpr uint8_t kWordAttr = 1 * 16 + 11;  // light cyan on blue
constexpr uint8_t kLineAttr = 10;           // light green on black
constexpr uint8_t kCursorAttr = 155;
constexpr int kColumn = 38;
constexpr int kWordRow = 13;

void BlankLineRows(uint8_t attr) {
  const std::string spaces(40, ' ');
  for (int row = kWordRow + 1; row <= kWordRow + 9; ++row)
    screen::WriteInWindow(spaces, kColumn, row, attr);
}

// Edits one word's lines; false when the user went back with PgUp.
bool EditWord(const CountedStr<7>& word) {
  EditorState& ed = Editor();
  // Seven blanks after the word wipe the tail of a longer one shown before: CAT covers ten cells,
  // enough for seven letters.
  screen::WriteInWindow(word.Str() + std::string(7, ' '), kColumn, kWordRow, kWordAttr);
  DescriptionLines lines;
  LoadDescriptionLines(ed.DescTable, word, lines);
  for (int i = 1; i <= 9; ++i)
    screen::WriteInWindow(lines[i].View(), kColumn, kWordRow + i, kLineAttr);

  const screen::KeySet exits = screen::Keys({kEsc, kF1, kUp, kPgUp, kDown, kPgDn});
  int current = 1;
  do {
    // Set on every pass because ConfirmQuit clears StoreKeys.
    screen::Kit().StoreKeys = exits;
    ed.LastKey = static_cast<int16_t>(screen::EditField(
        lines[current], 'S', kColumn, kWordRow + current, 40, 0, kLineAttr,
        kCursorAttr, exits));
    switch (ed.LastKey) {
      case 0:
      case kDown: current = current == 9 ? 1 : current + 1; break;
      case kUp: current = current == 1 ? 9 : current - 1; break;
      case kPgUp: --ed.EditStage; break;
      case kF1: ShowHelpPage(kDescriptionHelpWindow); break;
      case kEsc: ConfirmQuit(); break;
      default: break;  // PgDn and the rest: the same line again
    }
  } while (ed.LastKey != kEnter && ed.LastKey != kPgUp && !ed.QuitRequested);

  if (ed.LastKey == kPgUp) return false;
  // A confirmed quit also ends the loop, but LastKey is then kEsc, so the edits are dropped and
  // true is returned.
  if (ed.LastKey == kEnter) {
    PrepareWordLog(ed.DescTable);
    StoreDescriptionLines(ed.DescTable, word, lines);
    BlankLineRows(kLineAttr);
  }
  return true;
}

}  // namespace

void ExtractWords(const LayoutGrid& endLayout, WordList& list) {
  list = WordList{};
  constexpr int kRoom = sizeof list.Words / sizeof list.Words[0];
  // Words past the thirtieth are dropped.
  for (const std::string& word : LayoutWords(endLayout))
    if (list.Count < kRoom) list.Words[list.Count++] = CountedStr<7>(word);
}

void EditDescriptions(const WordList& list) {
  EditorState& ed = Editor();
  bool wentBack = false;
  for (int i = list.Count - 1; i >= 0 && !ed.QuitRequested; --i) {
    if (!EditWord(list.Words[i])) {
      wentBack = true;
      break;
    }
  }
  // Also reached with an empty list or after a confirmed quit, so the stage becomes finished then
  // too.
  if (!wentBack) ed.EditStage = kStageFinished;
  screen::WriteInWindow(std::string(14, ' '), kColumn, kWordRow, 0);
  BlankLineRows(0);
}

}  // namespace app
