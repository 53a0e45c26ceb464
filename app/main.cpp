// The program: the editor on the real terminal. It takes no arguments.
#include "app/main_loop.h"
#include "platform/terminal_console.h"
#include "screen/console.h"

int main() {
  if (!platform::TerminalConsole::StdioIsTerminal())
    platform::TerminalConsole::RefuseWithoutTerminal();
  int status = 0;
  {
    platform::TerminalConsole console;
    screen::SetConsole(&console);
    status = app::RunEditor();
    screen::SetConsole(nullptr);
  }  // the terminal is given back here, before the program ends
  return status;
}
