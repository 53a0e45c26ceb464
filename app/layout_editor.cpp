/*
 * Edits a 7 by 7 letter grid in place at the position given by Placement, one key per turn of a
 * loop. In the END stage the accepted keys are fixed; in the START stage each turn first recounts
 * which END letters are still to be placed, and the accepted keys follow from that. A typed letter
 * is stored and the cursor moves on. PgUp leaves at once and PgDn only when the checks pass, each
 * by stepping EditStage for the caller.
 */
#include "app/layout_editor.h"

#include <string>
#include <string_view>

#include "app/editor_state.h"
#include "app/screen_texts.h"
#include "screen/console.h"
#include "screen/screen_kit.h"

namespace app {

namespace {

constexpr uint8_t kBar = 179;             // box-drawing vertical line
constexpr uint8_t kBarAttr = 7;           // light grey on black
constexpr uint8_t kPanelAttr = 1 * 16 + 15;  // white on blue
constexpr int kPanelWidth = 27;

// Remaining counts exist for codes 32..90 only: cells holding anything else
// add nothing in END and are blanked in START.
constexpr int kFirstCounted = 32;
constexpr int kLastCounted = 90;

struct Cursor {
  int c = 1, r = 1;
};

struct Session {
  LayoutGrid& grid;
  const LayoutGrid& reference;
  bool startStage;
  Cursor cur;
  screen::KeySet accepted;
  int remaining[kLastCounted + 1] = {};
  CountedStr<kPanelWidth> letters;
  CountedStr<kPanelWidth> counts;
};

int CellX(int c) { return Editor().Placement.Left + 2 * (c - 1); }
int CellY(int r) { return Editor().Placement.Top + (r - 1); }

// The Letter colours as the console applies them, blinking or not.
uint8_t LetterAttr(bool blinking) {
  const ColourSchemeValues& s = Editor().ColourScheme;
  screen::SetColours(blinking ? s[0] + 128 : s[0], s[3]);
  return screen::Kit().TextAttr;
}

void DrawCell(int c, int r, uint8_t character, uint8_t attr) {
  const char ch = static_cast<char>(character);
  screen::WriteInWindow(std::string_view(&ch, 1), CellX(c), CellY(r), attr);
}

void DrawPlain(const Session& s, int c, int r) {
  DrawCell(c, r, Cell(s.grid, c, r), LetterAttr(false));
}

void DrawCursorCell(const Session& s) {
  const uint8_t ch = Cell(s.grid, s.cur.c, s.cur.r);
  // The underscore is only on the screen; the grid keeps its space.
  DrawCell(s.cur.c, s.cur.r, ch == ' ' ? '_' : ch, LetterAttr(true));
}

void MoveRight(Cursor& cur) {
  // Steps along the row, then to the next one: (7,3) goes to (1,4) and (7,7) to (1,1).
  if (++cur.c > 7) {
    cur.c = 1;
    if (++cur.r > 7) cur.r = 1;
  }
}

void MoveLeft(Cursor& cur) {
  if (--cur.c < 1) {
    cur.c = 7;
    if (--cur.r < 1) cur.r = 7;
  }
}

screen::KeySet EndStageKeys() {
  screen::KeySet keys;
  keys.set(' ');
  keys.set('+');
  for (int ch = 'A'; ch <= 'Z'; ++ch) {
    keys.set(ch);
    keys.set(ch + 32);
  }
  return keys;
}

void AppendChar(CountedStr<kPanelWidth>& line, char ch) {
  // There is room for '+' and the 26 letters; anything past 27 characters is left out.
  if (line.Length() < kPanelWidth) line.At(++line.len) = static_cast<uint8_t>(ch);
}

void DrawPanel(const Session& s) {
  // The blank after the bars erases the one left over when a letter runs out: four bars and a
  // blank cover the former five.
  std::string bars(s.counts.Length(), static_cast<char>(kBar));
  bars += ' ';
  std::string letters = s.letters.Str();
  std::string counts = s.counts.Str();
  letters.resize(kPanelWidth, ' ');
  counts.resize(kPanelWidth, ' ');
  screen::WriteInWindow(bars, 7, 20, kBarAttr);
  screen::WriteInWindow(letters, 7, 19, kPanelAttr);
  screen::WriteInWindow(counts, 7, 21, kPanelAttr);
}

// What END still supplies after the START cells met first, column by column;
// surplus START cells are blanked, then the keys and the panel are rebuilt.
void Recount(Session& s) {
  for (int& n : s.remaining) n = 0;
  for (uint8_t ch : s.reference)
    if (ch >= kFirstCounted && ch <= kLastCounted) ++s.remaining[ch];
  // With two A's in END and three in START, the third A met is blanked.
  for (int c = 1; c <= 7; ++c) {
    for (int r = 1; r <= 7; ++r) {
      uint8_t& ch = Cell(s.grid, c, r);
      if (ch >= kFirstCounted && ch <= kLastCounted && s.remaining[ch] > 0) {
        --s.remaining[ch];
      } else {
        ch = ' ';
        DrawPlain(s, c, r);
      }
    }
  }
  s.accepted.reset();
  s.letters = "";
  s.counts = "";
  // Spaces are counted too, but the list starts at '+', so they never show as letters to place.
  for (int ch = '+'; ch <= 'Z'; ++ch) {
    const int n = s.remaining[ch];
    if (n <= 0) continue;
    s.accepted.set(ch);
    if (ch >= 'A') s.accepted.set(ch + 32);
    AppendChar(s.letters, static_cast<char>(ch));
    AppendChar(s.counts, std::to_string(n)[0]);
  }
  // Space stays allowed whatever the counts are, so that a cell can be cleared.
  s.accepted.set(' ');
  DrawPanel(s);
}

// PgDn: true when the stage may be left forward.
bool ChecksPass(const Session& s) {
  // Comes first: a '+' not yet placed is also in the list, so it is reported as a letter left. The
  // counts are current because Recount ran before the key was read.
  if (s.startStage && !s.counts.Empty()) {
    ShowMessage(kMessageLettersLeft);
    return false;
  }
  const int blanks = BlankCount(s.grid);
  if (blanks == 1) return true;
  ShowMessage(blanks == 0 ? kMessageNoBlank : kMessageTwoBlanks);
  return false;
}

void TypeKey(Session& s, int key) {
  // Only lower-case letters are above 96 here, as the key was in the accepted set: 'a' is 97 and
  // becomes 65, 'A'.
  if (key > 96) key -= 32;
  const uint8_t ch = static_cast<uint8_t>(key);
  DrawCell(s.cur.c, s.cur.r, ch, LetterAttr(false));
  Cell(s.grid, s.cur.c, s.cur.r) = ch;
  MoveRight(s.cur);
}

}  // namespace

void EditLayout(LayoutGrid& grid, const LayoutGrid& reference) {
  EditorState& ed = Editor();
  screen::Console& console = screen::TheConsole();
  Session s{grid, reference, ed.EditStage == kStageStartLayout, {}, {}, {}, {}, {}};
  if (!s.startStage) s.accepted = EndStageKeys();

  for (int c = 1; c <= 7; ++c)
    for (int r = 1; r <= 7; ++r) DrawPlain(s, c, r);

  bool done = false;
  while (!done && !ed.QuitRequested) {
    // Must run before the cursor cell is drawn, since blanking redraws cells plainly.
    if (s.startStage) Recount(s);
    DrawCursorCell(s);
    const int key = console.ReadKey();
    if (key != kExtendedKey && s.accepted.test(key)) {
      TypeKey(s, key);
      continue;
    }
    if (key != kExtendedKey) {
      if (key == kEsc) ConfirmQuit();
      else screen::WarningBeep();
      continue;
    }
    const int scan = console.ReadKey();
    // Called for the colours it sets; the returned attribute is not used.
    LetterAttr(false);
    screen::GotoXY(CellX(s.cur.c), CellY(s.cur.r));
    switch (scan) {
      case kUp:
        // Redrawing before the move removes the blink and the underscore from the cell being left.
        DrawPlain(s, s.cur.c, s.cur.r);
        s.cur.r = s.cur.r == 1 ? 7 : s.cur.r - 1;
        break;
      case kDown:
        DrawPlain(s, s.cur.c, s.cur.r);
        s.cur.r = s.cur.r == 7 ? 1 : s.cur.r + 1;
        break;
      case kLeft:
        DrawPlain(s, s.cur.c, s.cur.r);
        MoveLeft(s.cur);
        break;
      case kRight:
        DrawPlain(s, s.cur.c, s.cur.r);
        MoveRight(s.cur);
        break;
      case kPgUp:
        DrawPlain(s, s.cur.c, s.cur.r);
        --ed.EditStage;
        done = true;
        break;
      case kPgDn:
        if (ChecksPass(s)) {
          DrawPlain(s, s.cur.c, s.cur.r);
          ++ed.EditStage;
          done = true;
        }
        break;
      case kF1: ShowHelpPage(kLayoutHelpWindow); break;
      default: screen::WarningBeep(); break;
    }
  }
}

}  // namespace app
