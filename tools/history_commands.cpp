/*
 * Turns command-line arguments into a checked call and runs it: listing the recorded acts, moving
 * back or forward through them, or handing over to the table repair. Listing only reads, while
 * undo and redo first take the directory's lock, refuse on an unfinished change, settle the table,
 * and only then read the history they plan from. The planned change is committed as a whole, so a
 * refusal before that point leaves the acts as they were.
 */
#include "tools/history_commands.h"

#include <cstdio>

#include "app/level_history.h"
#include "app/level_transaction.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "tools/commands.h"
#include "tools/dir_files.h"
#include "tools/import_write.h"
#include "tools/table_repair.h"

namespace tool {

namespace {

bool Contains(const std::vector<uint32_t>& v, uint32_t seq) {
  for (uint32_t s : v)
    if (s == seq) return true;
  return false;
}

}  // namespace

// The caller has to pass a known command name, since any name but history, undo and redo is parsed
// as repair. Each failure sets the reason and yields false through the comma operator.
bool ParseHistoryCall(const std::string& command, const std::vector<std::string>& args,
                      HistoryCall& call, std::string& reason) {
  call.command = command;
  if (command == "history") {
    if (!args.empty()) return reason = "history takes no arguments", false;
  } else if (command == "undo" || command == "redo") {
    if (args.size() > 1) return reason = command + " takes at most one count", false;
    if (args.size() == 1) {
      const std::string& a = args[0];
      // The length and digit tests come first so that std::stoi can neither throw nor overflow:
      // "007" gives 7, while "000" and "1000" are refused.
      if (a.empty() || a.size() > 3 || a.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(a) < 1)
        return reason = "'" + a + "' is not a count of acts 1..999", false;
      call.count = std::stoi(a);
    }
  } else {
    for (const std::string& a : args) {
      if (a != "--grid") return reason = "repair does not take '" + a + "'", false;
      call.grid = true;
    }
  }
  return true;
}

int RunHistoryCall(const HistoryCall& call) {
  if (call.command == "history") return HistoryCommand();
  if (call.command == "undo") return UndoCommand(call.count, false);
  if (call.command == "redo") return UndoCommand(call.count, true);
  return RepairCommand(call.grid);
}

int HistoryCommand() {
  platform::SetFilesReadOnly(true);
  const app::HistoryView view = app::ReadHistory();
  for (const std::string& p : app::HistoryProblems(view)) Complain(p);
  if (!view.Present || view.Entries.empty()) {
    std::printf("no acts recorded\n");
    return kDone;
  }
  // Walks from the last entry back to the first; a damaged one is shown by its number alone, as
  // its act cannot be read.
  for (auto it = view.Entries.rbegin(); it != view.Entries.rend(); ++it) {
    if (it->Damaged) {
      std::printf("%6u  (damaged record: cannot be read)\n", it->Seq);
      continue;
    }
    const app::ActInfo& info = it->Act.Info;
    std::string state;
    if (info.Kind != "act")
      state = info.Kind == "undo" ? "redo puts it back" : "undo takes it back";
    // An act in neither list can no longer be reached by undo or redo, yet it is still listed.
    if (info.Kind == "act")
      state = Contains(view.Undone, it->Seq) ? "undone; redo puts it back"
              : Contains(view.Done, it->Seq) ? "undo: " + info.UndoText
                                              : "cannot be undone now";
    std::printf("%6u  %s  %s\n        %s\n", it->Seq, it->Act.When.c_str(), info.What.c_str(),
                state.c_str());
  }
  std::printf("%zu to undo, %zu to redo\n", view.Done.size(), view.Undone.size());
  return kDone;
}

int UndoCommand(int count, bool redo) {
  const char* verb = redo ? "redo" : "undo";
  platform::DirLock lock;
  // Taken before anything else because settling the table and removing temporary files may already
  // write.
  if (!LockForWriting(lock)) return kRefused;
  for (const std::string& name : FindLeftovers()) {
    Complain(name + ": left by an interrupted run; start the editor once first; nothing written");
    return kRefused;
  }
  std::string failure;
  if (!SettleTable(failure)) {
    Complain(failure + "; nothing written");
    return kRefused;
  }
  app::RemoveHistoryTempFiles();
  const app::HistoryView view = app::ReadHistory();
  app::LevelChange change;
  std::string summary, why;
  if (!app::PlanUndo(view, count, redo, change, summary, why)) {
    Complain(std::string(verb) + ": " + why + "; nothing changed");
    return kRefused;
  }
  app::ChangeFailure fail;
  // Null because the planned change carries its own history record.
  const int code = CommitHeld(change, nullptr, fail);
  if (code != platform::kFileOk) {
    // Even a committed change that could not be finished returns kRefused; only the message tells
    // the two cases apart.
    Complain(fail.File + ": " + fail.Operation + " failed: " + CodeText(code) +
             (fail.Committed ? "; the change is finished at the next start" : "; nothing changed"));
    return kRefused;
  }
  std::printf("%s\n", summary.c_str());
  return kDone;
}

std::vector<std::string> HistoryWarnings() { return app::HistoryProblems(app::ReadHistory()); }

}  // namespace tool
