// The console the text-screen kit draws on and reads keys from; the interface
// itself and the cell layout are the platform's (platform/console.h).
#pragma once

#include "platform/console.h"

namespace screen {

using platform::CellOffset;
using platform::Console;
using platform::kScreenBytes;
using platform::kScreenCols;
using platform::kScreenRows;

// The console in use; set once at start-up (or by a test) before the kit runs.
void SetConsole(Console* console);
Console& TheConsole();

}  // namespace screen
