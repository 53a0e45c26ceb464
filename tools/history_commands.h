// The history of acts among the commands of tessarin-files: `history`
// lists it, `undo [N]` takes back the last N acts not yet undone and `redo
// [N]` puts back the last N undone, each as one change of the level files
// under the directory's lock, itself recorded (app/level_history.h).
// `repair` salvages a damaged description table (tools/table_repair.h).
// Each returns the program's exit status (tools/commands.h).
#pragma once

#include <string>
#include <vector>

namespace tool {

struct HistoryCall {
  std::string command;  // history, undo, redo, repair
  int count = 1;        // undo, redo
  bool grid = false;    // repair --grid
};

// Reads the arguments of one of these commands; false with the reason on
// wrong usage.
bool ParseHistoryCall(const std::string& command, const std::vector<std::string>& args,
                      HistoryCall& call, std::string& reason);
int RunHistoryCall(const HistoryCall& call);

int HistoryCommand();
int UndoCommand(int count, bool redo);

// For `check`: what is wrong with the history, one line each.
std::vector<std::string> HistoryWarnings();

}  // namespace tool
