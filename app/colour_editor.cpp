#include "app/colour_editor.h"

#include <string>
#include <string_view>

#include "app/editor_state.h"
#include "app/main_screen.h"
#include "app/screen_texts.h"
#include "screen/console.h"
#include "screen/screen_kit.h"

namespace app {

namespace {

constexpr uint8_t kMarker = 18;               // up-down arrow
constexpr uint8_t kMarkerActiveAttr = 14 + 128;  // blinking yellow on black
constexpr uint8_t kMarkerIdleAttr = 11;          // light cyan on black

constexpr int kMarkerColumn[] = {0, 17, 25, 33, 17, 25, 33};
constexpr int kMarkerRow[] = {0, 7, 7, 7, 9, 9, 9};

// The example board, in the main window's text area.
struct Spot {
  int x, y;
};
constexpr Spot kLetterSpots[] = {{58, 3}, {51, 6}, {65, 6}, {58, 9}};
constexpr Spot kTileCorners[] = {{51, 3}, {65, 3}, {51, 9}, {65, 9}};
constexpr Spot kFillerSpots[] = {{52, 4}, {66, 4}, {52, 10}, {66, 10}};

constexpr std::string_view kLetterLines[] = {"  \xc2   ", "  \xb3   ",
                                             "  \xc1\xc4\xd9 "};

// The attribute the console gives a colour pair, so that values read from a
// grid file outside their range are shown the way the text colours show them.
uint8_t PairAttr(int foreground, int background) {
  screen::SetColours(foreground, background);
  return screen::Kit().TextAttr;
}

void DrawLetters(uint8_t attr) {
  for (const Spot& s : kLetterSpots)
    for (int line = 0; line < 3; ++line)
      screen::WriteInWindow(kLetterLines[line], s.x, s.y + line, attr);
}

void DrawBorders(uint8_t attr) {
  for (const Spot& c : kTileCorners) {
    screen::WriteInWindow(kTileTop, c.x, c.y, attr);
    screen::WriteInWindow(kDoubleSide, c.x, c.y + 1, attr);
    screen::WriteInWindow(kDoubleSide, c.x + 5, c.y + 1, attr);
    screen::WriteInWindow(kTileBottom, c.x, c.y + 2, attr);
  }
}

void DrawFillers(uint8_t attr) {
  for (const Spot& s : kFillerSpots) screen::WriteInWindow(kFiller, s.x, s.y, attr);
}

void DrawMarker(int k, uint8_t attr) {
  const char marker = static_cast<char>(kMarker);
  screen::WriteInWindow(std::string_view(&marker, 1), kMarkerColumn[k],
                        kMarkerRow[k], attr);
}

// Without colours a step shows nothing in the example: a monochrome display
// gets each choice's value beside its marker instead.
void DrawChoiceNumber(int k) {
  if (screen::Kit().DisplayKind != 'M') return;
  const int value = Editor().ColourScheme[k - 1];
  std::string text = std::to_string(value).substr(0, 3);
  text.resize(3, ' ');  // a shorter value covers a longer one before it
  screen::WriteInWindow(text, kMarkerColumn[k] + 1, kMarkerRow[k], kMarkerIdleAttr);
}

void StepValue(int k, int delta) {
  int16_t& value = Editor().ColourScheme[k - 1];
  const int16_t top = k <= 3 ? 15 : 7;
  // Only the direction of the step wraps, so that a value above its range
  // read from a file goes down one step at a time.
  value = static_cast<int16_t>(value + delta);
  if (delta > 0 && value > top) value = 0;
  if (delta < 0 && value < 0) value = top;
}

}  // namespace

void DrawElement(int choice) {
  const ColourSchemeValues& c = Editor().ColourScheme;
  switch (choice) {
    case 1: case 4: DrawLetters(PairAttr(c[0], c[3])); break;
    case 2: case 5: DrawBorders(PairAttr(c[1], c[4])); break;
    case 3: case 6: DrawFillers(PairAttr(c[2], c[5])); break;
    default: break;
  }
}

void DrawExample() {
  DrawElement(1);
  DrawElement(2);
  DrawElement(3);
}

void EditColourScheme() {
  EditorState& ed = Editor();
  screen::Console& console = screen::TheConsole();
  int k = 1;
  bool done = false;
  for (int choice = 1; choice <= 6; ++choice) DrawChoiceNumber(choice);
  while (!done && !ed.QuitRequested) {
    DrawMarker(k, kMarkerActiveAttr);
    DrawChoiceNumber(k);
    const int key = console.ReadKey();
    if (key != kExtendedKey) {
      if (key == kEsc) ConfirmQuit();
      else screen::WarningBeep();
      continue;
    }
    switch (console.ReadKey()) {
      case kUp: StepValue(k, +1); DrawElement(k); break;
      case kDown: StepValue(k, -1); DrawElement(k); break;
      case kLeft:
        DrawMarker(k, kMarkerIdleAttr);
        k = k == 1 ? 6 : k - 1;
        break;
      case kRight:
        DrawMarker(k, kMarkerIdleAttr);
        k = k == 6 ? 1 : k + 1;
        break;
      case kPgDn:
        ed.EditStage = kStageEndLayout;
        done = true;
        break;
      case kF1: ShowHelpPage(kColourHelpWindow); break;
      default: screen::WarningBeep(); break;
    }
  }
  DrawMarker(k, kMarkerIdleAttr);
}

}  // namespace app
