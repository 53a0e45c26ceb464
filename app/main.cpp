// The program: the editor on the real terminal. It takes no arguments.
#include "app/editor_state.h"
#include "app/main_loop.h"
#include "platform/program_stop.h"
#include "platform/terminal_console.h"
#include "screen/console.h"
#include "store/store_state.h"

namespace {

// A signal that ends the program closes the description table first, through
// the same hook as a fatal stop; not while a store operation is under way
// (its journal covers that) and not when the table is not open.
void CloseTableOnSignal() {
  store::StoreState& s = store::Store();
  if (s.TraceDepth != 0 || s.InFatal || s.FatalHook == nullptr) return;
  if (!app::Editor().DescTable.data.file.IsOpen()) return;
  s.FatalHook();
}

}  // namespace

int main() {
  if (!platform::TerminalConsole::StdioIsTerminal())
    platform::TerminalConsole::RefuseWithoutTerminal();
  int status = 0;
  {
    platform::TerminalConsole console;
    screen::SetConsole(&console);
    platform::SetSignalCleanup(CloseTableOnSignal);
    status = app::RunEditor();
    platform::SetSignalCleanup(nullptr);  // the table is closed by now
    screen::SetConsole(nullptr);
  }  // the terminal is given back here, before the program ends
  return status;
}
