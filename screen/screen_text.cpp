/*
 * Keeps the fixed texts of all windows in the kit's one linked list: building appends a window's
 * records at the tail, drawing walks one window's items, and release empties the list. Drawing
 * relies on the items of a window standing side by side, so each window must be built completely
 * before the next one.
 */
#include "screen/screen_text.h"

#include <string>

namespace screen {

void BuildScreenText(int window, const ScreenTextRecord* table, int count) {
  if (window < 1 || window > 20) return;
  ScreenKit& k = Kit();
  k.WindowHasItems[window] = true;
  for (int i = 0; i < count; ++i) {
    const ScreenTextRecord& rec = table[i];
    auto* item = new ScreenTextItem;
    item->Next = nullptr;
    item->Window = static_cast<uint8_t>(window);
    item->Kind = rec.kind;
    item->X = rec.x;
    item->Y = rec.y;
    item->Attr = rec.attribute;
    item->Width = rec.width;
    item->Text = rec.text;
    if (k.TextHead == nullptr) {
      k.TextHead = item;
    } else {
      k.TextTail->Next = item;
    }
    k.TextTail = item;
  }
}

namespace {

void DrawItem(const ScreenTextItem& item) {
  const auto attr = static_cast<uint8_t>(item.Attr & 0xFF);
  switch (item.Kind) {
    case 'T':
    case 'H':
      WriteInWindow(item.Text.View(), item.X, item.Y, attr);
      break;
    // A width outside 0..80 is clamped, so a negative one becomes an empty string, not a huge
    // size.
    case 'F': {
      const int width = item.Width < 0 ? 0 : (item.Width > 80 ? 80 : item.Width);
      WriteInWindow(std::string(static_cast<std::size_t>(width), ' '), item.X, item.Y, attr);
      break;
    }
    // Text.At counts from 1, hence the -1: with Y 5, three characters land in rows 5, 6 and 7.
    case 'V':
      for (std::size_t i = 1; i <= item.Text.Length(); ++i)
        PutCell(item.X, item.Y + static_cast<int>(i) - 1, item.Text.At(i), attr);
      break;
    default:
      break;
  }
}

}  // namespace

void DrawScreenText(int window) {
  if (window < 1 || window > 20 || !Kit().WindowHasItems[window]) return;
  const ScreenTextItem* item = Kit().TextHead;
  while (item != nullptr && item->Window != window) item = item->Next;
  // Stops at the first item of another window; later items of this window would stay undrawn.
  for (; item != nullptr && item->Window == window; item = item->Next) DrawItem(*item);
}

void ReleaseScreenText() {
  ScreenKit& k = Kit();
  ScreenTextItem* item = k.TextHead;
  while (item != nullptr) {
    // The link is read before delete, since the item is gone afterwards.
    ScreenTextItem* next = item->Next;
    delete item;
    item = next;
  }
  k.TextHead = nullptr;
  k.TextTail = nullptr;
  for (bool& flag : k.WindowHasItems) flag = false;
}

}  // namespace screen
