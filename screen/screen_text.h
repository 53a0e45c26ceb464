// Screen text lists: the fixed texts of every window, drawn each time the
// window opens. The kit owns the one list; the application builds it once at
// start-up, one window at a time, before any window is opened.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/screen_kit.h"

namespace screen {

// One entry of an application's constant table of texts.
struct ScreenTextRecord {
  char kind;       // 'T', 'H', 'V' or 'F'
  uint8_t x, y;    // 'V': screen position; others: relative to the frame corner
  uint8_t attribute;
  uint8_t width;   // 'F': blank cells (at most 80 drawn); kept, not drawn, for others
  std::string_view text;
};

// Appends one item per record to the list and marks window n as having items.
void BuildScreenText(int window, const ScreenTextRecord* table, int count);

// Draws window n's items; called by OpenWindow as its last step.
void DrawScreenText(int window);

// Releases every item; called by ScreenKitShutDown.
void ReleaseScreenText();

}  // namespace screen
