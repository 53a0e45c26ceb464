// The history of acts: what every change of the level set or the
// descriptions did, kept so that it can be undone (and redone) later, after
// the editor closed too.
//
// It lives in the hidden folder ".tessarin" beside the level files, which
// the game never looks at: one file per act, ".tessarin/ACTnnnnnn" (nnnnnn
// its sequence number), holding every file the act changed as it was before
// and as the act left it. An act's file is a Replace of the same
// LevelChange that makes the act, and the oldest acts' files are Erases of
// it, so a kill or a power cut keeps the act and its record both or
// neither.
//
// Bound: at most kHistoryMaxActs acts and kHistoryMaxBytes bytes of act
// files; past either the oldest go with the next act.
//
// A history that cannot be read or written never stops anything: the act
// goes on without its record (AddActRecord says why), and undo goes back
// only as far as readable records reach. Undo and redo are acts of their
// own; the acts still to undo and to redo follow from the records in order
// (an ordinary act ends every redo). Word saves are acts too, recorded by
// the description table's undo log (app/word_acts.h); their numbers follow
// on from the act files', and both are listed and undone as one history.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/level_transaction.h"
#include "store/undo_log.h"

namespace app {

extern const char* const kHistoryDir;  // ".tessarin"
constexpr int kHistoryMaxActs = 200;
constexpr int64_t kHistoryMaxBytes = int64_t{64} << 20;

// What an act is, for the record and for `history`.
struct ActInfo {
  std::string Kind = "act";       // "act", "undo", "redo"
  std::string What;               // delete level 6 "CAT WREN", swap 2 5, ...
  std::string UndoText;           // what undoing it would change
  std::string Map;                // how level slots moved: "delete D", "swap P Q", or empty
  std::vector<uint32_t> Targets;  // undo, redo: the acts undone or redone, in that order
};

// A file's content, or nullopt when there is no such file.
using FileContent = std::optional<std::vector<uint8_t>>;

struct ActFile {
  std::string Name;
  FileContent Before, After;
};

struct HistoryAct {
  uint32_t Seq = 0;
  std::string When;
  ActInfo Info;
  std::vector<ActFile> Files;
};

// Adds the record of `change` to it: the files it touches read as they are
// now, the act's file as one more Replace, and the Erases of the oldest
// acts past the bound. False, and `change` as it was, when the history
// cannot take the record; `why` says why.
bool AddActRecord(LevelChange& change, const ActInfo& info, std::string& why);

// Whether `path` names an act file of the history (".tessarin/ACTnnnnnn"),
// the only files outside the level files that a change may write.
bool IsHistoryActName(const std::string& path);

// CommitLevelChange with the change's record added; a history that cannot
// take it leaves the change to go on without one.
int CommitRecordedChange(LevelChange& change, const ActInfo& info, ChangeFailure& failure);

struct HistoryEntry {
  uint32_t Seq = 0;
  std::string Name;  // the act file's path, or the word log's
  int64_t Bytes = 0;
  bool Damaged = false;
  HistoryAct Act;  // when not damaged
  bool Word = false;        // a word save: Undo takes the table back
  store::UndoRecord Undo;
};

struct HistoryView {
  bool Present = false;          // the folder is there
  std::string Problem;           // the folder itself cannot be used
  std::vector<HistoryEntry> Entries;  // by sequence number, oldest first
  std::vector<uint32_t> Done;    // acts that undo would take back, last on top
  std::vector<uint32_t> Undone;  // acts that redo would put back, last on top
  std::vector<std::string> Leftovers;  // temp files of a killed run
  std::string WordLogProblem;    // the word log cannot be read whole
};

// The local time as the history writes it.
std::string HistoryNow();
// The number the next act gets, after every act file's and word save's.
uint32_t NextActSeq();

HistoryView ReadHistory();
// Every way in which the history is damaged, one line each; empty when sound.
std::vector<std::string> HistoryProblems(const HistoryView& view);

// The change that undoes (redo: redoes) the last `count` acts, with its own
// record added, and what it does in one line. False with `why` when there
// is not that much to undo, a record is damaged or gone, or a file changed
// since in a way the undo would lose: nothing is changed then.
bool PlanUndo(const HistoryView& view, int count, bool redo, LevelChange& change,
              std::string& summary, std::string& why);

// Removes the temp files that a killed run left in the history folder. Only
// under the directory lock, after RecoverLevelChange.
void RemoveHistoryTempFiles();

}  // namespace app
