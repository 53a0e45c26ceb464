// The text-screen kit: console helpers, direct cell writing and numbered
// pop-up windows with a save/restore stack.
//
// All positions are 1-based screen columns and rows unless said otherwise.
// Nothing is clipped: a text that passes column 80 goes on in the next row,
// and cells outside the screen are ignored. Writing cells never moves the
// cursor and never scrolls.
//
// The kit's whole state is one ScreenKit value, reset by ScreenKitInit; the
// console (screen/console.h) must be set before that.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/counted_str.h"

namespace screen {

using platform::CountedStr;
using KeySet = std::bitset<256>;

// Builds a key set from a list of codes: Keys({27, 59}).
KeySet Keys(std::initializer_list<int> codes);

struct WindowDef {
  uint8_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint8_t Background = 0, FrameStyle = 0, FrameAttr = 0;
};

struct OpenWindowRec {
  OpenWindowRec* Below = nullptr;
  int16_t SavedX = 1, SavedY = 1;  // cursor within the previous text window
  WindowDef Previous;
  std::vector<uint8_t> SavedCells;  // the frame rectangle, row by row
};

struct ScreenTextItem {
  ScreenTextItem* Next = nullptr;
  uint8_t Window = 0;
  char Kind = 'T';  // 'T' text, 'H' horizontal piece, 'V' vertical, 'F' fill
  int16_t X = 0, Y = 0, Attr = 0, Width = 0;
  CountedStr<80> Text;
};

struct ScreenKit {
  // Console text state: window (screen rectangle), cursor within it, colours.
  int WinLeft = 1, WinTop = 1, WinRight = 80, WinBottom = 25;
  int CursorX = 1, CursorY = 1;
  uint8_t TextAttr = 7;

  char DisplayKind = 'C';  // 'M' monochrome, 'C' colour
  CountedStr<1> SoundSwitch;

  WindowDef WindowTable[21];  // 1..20 used
  WindowDef CurrentWindow{0, 0, 81, 26, 0, 0, 0};
  OpenWindowRec* WindowStack = nullptr;  // top first
  bool NoWindowYet = true;

  // Screen text lists.
  ScreenTextItem* TextHead = nullptr;
  ScreenTextItem* TextTail = nullptr;
  bool WindowHasItems[21] = {};

  // Field editor.
  KeySet FieldMask;
  KeySet StoreKeys;
  bool InsertMode = false;
  bool KeyClick = false;
  int BlankDelay = 300;  // seconds

  // Numeric field limits.
  uint8_t ByteMin = 0, ByteMax = 255;
  int16_t IntMin = -32767, IntMax = 32767;
  double RealMin = 1.0E-38, RealMax = 1.0E+37;
};

ScreenKit& Kit();

void ScreenKitInit();
void ScreenKitShutDown();

// Console helpers.
void SetColours(int foreground, int background);
void WarningBeep();  // only when SoundSwitch is "Y" or "y"
void WaitKey();      // waits for a key, then swallows every key waiting
void SetCursorShape(int firstLine, int lastLine);

// Console text output, relative to the current text window.
void SetTextWindow(int left, int top, int right, int bottom);  // screen rect
void GotoXY(int x, int y);
int WhereX();
int WhereY();
void ClrScr();   // clears the text window in the text attribute
void ClrEol();   // clears from the cursor to the window's right edge
void TextColour(int foreground);    // 16 and above: blinking
void TextBackground(int background);
// At the cursor, advancing it; a full row wraps and the bottom row scrolls
// the text window up. CR, LF and BS move the cursor; BEL writes nothing.
void WriteText(std::string_view text);
void WriteLine(std::string_view text);  // WriteText, then a line end

// Direct cell writing.
void PutCell(int column, int row, uint8_t character, uint8_t attribute);
void WriteAt(std::string_view text, int column, int row, uint8_t attribute);
void WriteInWindow(std::string_view text, int x, int y, uint8_t attribute);

// Windows.
void DefineWindow(int n, int left, int top, int right, int bottom,
                  int background, int frameStyle, int frameAttr);
void OpenWindow(int n);
void CloseWindow();
void CloseAllWindows();

}  // namespace screen
