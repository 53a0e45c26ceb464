// The program: the editor on the real terminal. It takes no arguments but
// --help and --version, which print and end before the terminal is touched.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/editor_state.h"
#include "app/main_loop.h"
#include "platform/program_stop.h"
#include "platform/terminal_console.h"
#include "screen/console.h"

namespace {

constexpr const char* kUsage =
    "usage: tessarin-toolbox [--help | --version]\n"
    "The level editor of TESSARIN: full screen, on the level files of the current\n"
    "directory (TSGRIDS.DAT, TSSCR.DAT, TSBEST.DAT, TSMOVE??.DAT, TSDESC.DAT/.IDX).\n"
    "Needs a terminal of at least 80 by 25. Keys, files and exit statuses are in\n"
    "tessarin-toolbox(1); tessarin-files(1) checks, lists, exports and imports the files.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("tessarin-toolbox %s\n", TT_VERSION);
      return 0;
    }
    std::fprintf(stderr, "tessarin-toolbox: %s '%s'\n",
                 argc == 2 ? "unknown argument" : "takes no arguments, given", argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!platform::TerminalConsole::StdioIsTerminal())
    platform::TerminalConsole::RefuseWithoutTerminal();
  int status = 0;
  {
    platform::TerminalConsole console;
    screen::SetConsole(&console);
    status = app::RunEditor();
    screen::SetConsole(nullptr);
  }  // the terminal is given back here, before the program ends
  // A stop shown on the screen is said again where it stays readable.
  const std::string& reason = app::Editor().StopReason;
  if (status != 0 && !reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
  return status;
}
