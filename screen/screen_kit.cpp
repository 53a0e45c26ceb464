/*
 * Draws text, frames and stacked windows straight into the console's buffer of character and
 * attribute pairs, with its state in one shared kit object. Plain text output moves a cursor that
 * counts from the text window's corner, while direct cell writing takes its own position and
 * leaves that cursor alone. Opening a window pushes the covered cells, the cursor and the previous
 * window on a linked stack; closing pops them in reverse order. A console must be set before
 * ScreenKitInit.
 */
#include "screen/screen_kit.h"

#include <algorithm>
#include <cstring>

#include "screen/console.h"
#include "screen/field_editor.h"
#include "screen/screen_text.h"

namespace screen {

namespace {

ScreenKit g_kit;

// The eight characters of each frame style: top-left, top, top-right, left,
// right, bottom-left, bottom, bottom-right. Index 0 is unused.
constexpr uint8_t kFrameStyles[10][8] = {
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD},
    {0xC2, 0xC4, 0xC2, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},
    {0xCB, 0xCD, 0xCB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},
    {0xD1, 0xCD, 0xD1, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE},
    {0xD2, 0xC4, 0xD2, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};

// Guards only the ends of the whole buffer, not those of a row. The last cell passes because its
// end equals kScreenBytes.
bool RowInBuffer(int offset, int bytes) { return offset >= 0 && offset + bytes <= kScreenBytes; }

// Callers never leave the screen, but a stray offset must not write past the
// buffer, so cells outside it are ignored.
void StoreAt(int offset, uint8_t character, uint8_t attribute) {
  if (!RowInBuffer(offset, 2)) return;
  uint8_t* cells = TheConsole().Cells();
  cells[offset] = character;
  cells[offset + 1] = attribute;
}

void SyncCursor() {
  ScreenKit& k = g_kit;
  // Window edges and cursor are both 1-based, hence the minus 1: with WinLeft 10, CursorX 1 is
  // screen column 10. Code that changes either calls this afterwards, or the console's cursor
  // stays behind.
  TheConsole().SetCursorPos(k.WinLeft + k.CursorX - 1, k.WinTop + k.CursorY - 1);
}

int WinWidth() { return g_kit.WinRight - g_kit.WinLeft + 1; }
int WinHeight() { return g_kit.WinBottom - g_kit.WinTop + 1; }

void ClearRow(int row, int fromColumn, int toColumn) {
  for (int c = fromColumn; c <= toColumn; ++c) StoreAt(CellOffset(c, row), ' ', g_kit.TextAttr);
}

// Plain output that passes the bottom of the text window moves its contents
// up one row and blanks the last row.
void ScrollTextWindowUp() {
  ScreenKit& k = g_kit;
  uint8_t* cells = TheConsole().Cells();
  const int bytes = WinWidth() * 2;
  // Runs from the top down so that each row is copied up before it is overwritten itself. A window
  // of one row skips the loop and is just blanked.
  for (int row = k.WinTop; row < k.WinBottom; ++row)
    std::memmove(cells + CellOffset(k.WinLeft, row), cells + CellOffset(k.WinLeft, row + 1),
                 static_cast<std::size_t>(bytes));
  ClearRow(k.WinBottom, k.WinLeft, k.WinRight);
}

// Leaves CursorX alone, so a return to the first column needs its own '\r'. On the last row the
// contents move and CursorY stays.
void NewLine() {
  ScreenKit& k = g_kit;
  if (k.CursorY < WinHeight()) {
    ++k.CursorY;
  } else {
    ScrollTextWindowUp();
  }
}

// Writes count cells from (column, row), one column right per cell when
// horizontal, one row down otherwise.
void DrawRun(int row, int column, int count, uint8_t character, bool horizontal,
             uint8_t attribute) {
  int offset = CellOffset(column, row);
  for (int i = 0; i < count; ++i) {
    StoreAt(offset, character, attribute);
    offset += horizontal ? platform::kCellBytes : platform::kRowBytes;
  }
}

std::vector<uint8_t> SaveRect(int left, int top, int right, int bottom) {
  const int w = right - left + 1;
  const int h = bottom - top + 1;
  // The block has its full size even when rows outside the buffer are skipped and stay zero, so
  // row i starts at i * 2 * w here and in RestoreRect.
  std::vector<uint8_t> block(static_cast<std::size_t>(w * h * 2), 0);
  const uint8_t* cells = TheConsole().Cells();
  for (int i = 0; i < h; ++i) {
    const int offset = CellOffset(left, top + i);
    if (RowInBuffer(offset, 2 * w))
      std::memcpy(block.data() + i * 2 * w, cells + offset, static_cast<std::size_t>(2 * w));
  }
  return block;
}

void RestoreRect(int left, int top, int right, int bottom, std::vector<uint8_t>& block) {
  const int w = right - left + 1;
  const int h = bottom - top + 1;
  uint8_t* cells = TheConsole().Cells();
  if (static_cast<int>(block.size()) >= w * h * 2) {
    for (int i = 0; i < h; ++i) {
      const int offset = CellOffset(left, top + i);
      if (RowInBuffer(offset, 2 * w))
        std::memcpy(cells + offset, block.data() + i * 2 * w, static_cast<std::size_t>(2 * w));
    }
  }
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(block);
}

void DrawFrame(int left, int top, int right, int bottom, int background, int style,
               uint8_t attribute) {
  // The text window first covers the whole rectangle so that ClrScr fills it with the new
  // background, and is narrowed to the inside after the frame is drawn.
  SetTextWindow(left, top, right, bottom);
  TextBackground(background);
  ClrScr();
  // A style outside 1..9 falls back to row 0, which draws the frame as blanks in the given
  // attribute.
  const uint8_t* c = kFrameStyles[(style >= 1 && style <= 9) ? style : 0];
  const int w = right - left + 1;
  const int h = bottom - top + 1;
  PutCell(left, top, c[0], attribute);
  DrawRun(top, left + 1, w - 2, c[1], true, attribute);
  PutCell(right, top, c[2], attribute);
  DrawRun(top + 1, left, h - 2, c[3], false, attribute);
  DrawRun(top + 1, right, h - 2, c[4], false, attribute);
  PutCell(left, bottom, c[5], attribute);
  DrawRun(bottom, left + 1, w - 2, c[6], true, attribute);
  PutCell(right, bottom, c[7], attribute);
  SetTextWindow(left + 1, top + 1, right - 1, bottom - 1);
  GotoXY(1, 1);
}

// Frees the records without putting any cells back on the screen, unlike CloseAllWindows.
void ReleaseWindowRecords() {
  while (g_kit.WindowStack != nullptr) {
    OpenWindowRec* r = g_kit.WindowStack;
    g_kit.WindowStack = r->Below;
    delete r;
  }
}

}  // namespace

ScreenKit& Kit() { return g_kit; }

KeySet Keys(std::initializer_list<int> codes) {
  KeySet set;
  for (int c : codes)
    if (c >= 0 && c <= 255) set.set(static_cast<std::size_t>(c));
  return set;
}

void ScreenKitInit() {
  // A second start (the tests restart the kit) must not leak what the first
  // one left behind.
  ReleaseScreenText();
  ReleaseWindowRecords();
  // Must follow the release of the window records, since it overwrites the only pointer to them,
  // and precede ResetFieldLimits, which writes into the kit.
  g_kit = ScreenKit{};
  ResetFieldLimits();
  g_kit.DisplayKind = TheConsole().IsMonochrome() ? 'M' : 'C';
  SyncCursor();
}

void ScreenKitShutDown() {
  if (!g_kit.NoWindowYet) CloseAllWindows();
  ReleaseScreenText();
}

// ---- Console helpers ----

void SetColours(int foreground, int background) {
  TextColour(foreground);
  TextBackground(background);
}

void WarningBeep() {
  const std::string_view s = g_kit.SoundSwitch.View();
  if (s != "Y" && s != "y") return;
  Console& con = TheConsole();
  con.StartTone(400);
  con.Wait(100);
  con.StartTone(750);
  con.Wait(50);
  con.StartTone(500);
  con.Wait(150);
  con.StopTone();
}

void WaitKey() {
  Console& con = TheConsole();
  auto readWhole = [&con] {
    if (con.ReadKey() == 0) con.ReadKey();  // an extended key is two codes
  };
  // Takes one key, then empties the queue. Reading both codes of an extended key keeps its scan
  // code from being taken for the next key.
  readWhole();
  while (con.KeyWaiting()) readWhole();
}

void SetCursorShape(int firstLine, int lastLine) {
  TheConsole().SetCursorShape(firstLine, lastLine);
}

// ---- Console text output ----

void SetTextWindow(int left, int top, int right, int bottom) {
  // A bad rectangle is ignored and the old text window stays, cursor included. An accepted one
  // always homes the cursor, so a caller that wants another position sets it afterwards.
  if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  ScreenKit& k = g_kit;
  k.WinLeft = left;
  k.WinTop = top;
  k.WinRight = right;
  k.WinBottom = bottom;
  k.CursorX = 1;
  k.CursorY = 1;
  SyncCursor();
}

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > WinWidth() || y > WinHeight()) return;
  g_kit.CursorX = x;
  g_kit.CursorY = y;
  SyncCursor();
}

int WhereX() { return g_kit.CursorX; }
int WhereY() { return g_kit.CursorY; }

void ClrScr() {
  ScreenKit& k = g_kit;
  for (int row = k.WinTop; row <= k.WinBottom; ++row) ClearRow(row, k.WinLeft, k.WinRight);
  k.CursorX = 1;
  k.CursorY = 1;
  SyncCursor();
}

void ClrEol() {
  ScreenKit& k = g_kit;
  ClearRow(k.WinTop + k.CursorY - 1, k.WinLeft + k.CursorX - 1, k.WinRight);
}

void TextColour(int foreground) {
  // Colours from 16 up set bit 7, the blink bit: 20 becomes 0x84. The mask 0x70 keeps the
  // background bits.
  uint8_t colour = static_cast<uint8_t>((foreground % 16) | (foreground >= 16 ? 0x80 : 0));
  g_kit.TextAttr = static_cast<uint8_t>((g_kit.TextAttr & 0x70) | colour);
}

void TextBackground(int background) {
  // The mask 0x8F keeps the foreground and bit 7. Background 1 over attribute 0x07 gives 0x17.
  g_kit.TextAttr =
      static_cast<uint8_t>((g_kit.TextAttr & 0x8F) | ((background & 7) << 4));
}

void WriteText(std::string_view text) {
  ScreenKit& k = g_kit;
  for (unsigned char ch : text) {
    switch (ch) {
      case '\r':
        k.CursorX = 1;
        break;
      case '\n':
        NewLine();
        break;
      case '\b':
        // Only moves the cursor; the character there stays, and column 1 is the limit.
        if (k.CursorX > 1) --k.CursorX;
        break;
      case '\a':
        break;
      default:
        StoreAt(CellOffset(k.WinLeft + k.CursorX - 1, k.WinTop + k.CursorY - 1), ch, k.TextAttr);
        // Wraps as soon as the last column is written, so filling the bottom right cell scrolls
        // the window at once.
        if (++k.CursorX > WinWidth()) {
          k.CursorX = 1;
          NewLine();
        }
    }
  }
  SyncCursor();
  // Console output is what messages use: it reaches the screen at once, also
  // while the program goes on working without waiting for a key.
  TheConsole().Present();
}

// A text that ends exactly in the last column has already wrapped, so the line end added here
// leaves an empty row below it.
void WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

// ---- Direct cell writing ----

void PutCell(int column, int row, uint8_t character, uint8_t attribute) {
  StoreAt(CellOffset(column, row), character, attribute);
}

void WriteAt(std::string_view text, int column, int row, uint8_t attribute) {
  // Cuts at 80 characters. Control characters are stored as cells here, not acted on as in
  // WriteText.
  const std::size_t n = std::min<std::size_t>(text.size(), 80);
  int offset = CellOffset(column, row);
  for (std::size_t i = 0; i < n; ++i, offset += 2)
    StoreAt(offset, static_cast<uint8_t>(text[i]), attribute);
}

void WriteInWindow(std::string_view text, int x, int y, uint8_t attribute) {
  // The window's Left and Top are its frame, so (1, 1) is the first cell inside: with Left 10, x =
  // 1 is column 11.
  WriteAt(text, x + g_kit.CurrentWindow.Left, y + g_kit.CurrentWindow.Top, attribute);
}

// ---- Windows ----

void DefineWindow(int n, int left, int top, int right, int bottom, int background,
                  int frameStyle, int frameAttr) {
  if (n < 1 || n > 20) return;
  g_kit.WindowTable[n] = WindowDef{
      static_cast<uint8_t>(left),       static_cast<uint8_t>(top),
      static_cast<uint8_t>(right),      static_cast<uint8_t>(bottom),
      static_cast<uint8_t>(background), static_cast<uint8_t>(frameStyle),
      static_cast<uint8_t>(frameAttr)};
}

void OpenWindow(int n) {
  if (n < 1 || n > 20) return;
  ScreenKit& k = g_kit;
  // Works on a copy, so redefining window n while it is open does not change the rectangle that
  // CloseWindow restores.
  const WindowDef d = k.WindowTable[n];
  auto* r = new OpenWindowRec;
  // Cursor and cells are saved before DrawFrame, which homes the cursor and overwrites the
  // rectangle.
  r->SavedX = static_cast<int16_t>(k.CursorX);
  r->SavedY = static_cast<int16_t>(k.CursorY);
  r->SavedCells = SaveRect(d.Left, d.Top, d.Right, d.Bottom);
  r->Previous = k.CurrentWindow;
  if (k.NoWindowYet) {
    r->Below = nullptr;
    k.NoWindowYet = false;
  } else {
    r->Below = k.WindowStack;
  }
  k.WindowStack = r;
  DrawFrame(d.Left, d.Top, d.Right, d.Bottom, d.Background, d.FrameStyle, d.FrameAttr);
  k.CurrentWindow = d;
  DrawScreenText(n);
}

void CloseWindow() {
  ScreenKit& k = g_kit;
  OpenWindowRec* r = k.WindowStack;
  if (r == nullptr) return;
  // A reference to the window being closed: its cells must be restored before CurrentWindow is
  // assigned below.
  const WindowDef& cur = k.CurrentWindow;
  RestoreRect(cur.Left, cur.Top, cur.Right, cur.Bottom, r->SavedCells);
  // This refers into the record, so the record is deleted last.
  const WindowDef& p = r->Previous;
  SetTextWindow(p.Left + 1, p.Top + 1, p.Right - 1, p.Bottom - 1);
  // Has to follow SetTextWindow, which homes the cursor; the saved position counts within the
  // previous window.
  GotoXY(r->SavedX, r->SavedY);
  k.CurrentWindow = p;
  k.WindowStack = r->Below;
  delete r;
}

// Closes from the top down, because each record holds the cells as they were when its window
// opened, including parts of windows beneath.
void CloseAllWindows() {
  while (g_kit.WindowStack != nullptr) CloseWindow();
}

}  // namespace screen
