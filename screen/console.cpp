/*
 * Keeps the one console pointer the whole kit draws through; fetching it while unset prints an
 * error and aborts.
 */
#include "screen/console.h"

#include <cstdlib>
#include <cstdio>

namespace screen {

namespace {
Console* g_console = nullptr;
}

void SetConsole(Console* console) { g_console = console; }

Console& TheConsole() {
  if (g_console == nullptr) {
    std::fputs("internal error: no console set\n", stderr);
    std::abort();
  }
  return *g_console;
}

}  // namespace screen
