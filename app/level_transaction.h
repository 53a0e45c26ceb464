// A change of several level files made whole: either every file keeps its
// old content and name, or every file has its new one, however the process
// dies. Delete and Swap go through it.
//
// The change runs in this order:
//   1. check: every move file to rename is there, and no parking name is
//      taken (nothing changes yet);
//   2. prepare: each new content in a flushed temp file beside its target;
//   3. the intent record "TSLEVELS.JNL" listing the replaces and renames is
//      put in place by replace (temp, flush, rename, flushed directory): from
//      here on the change is carried forward, never back;
//   4. phase 1: the replaces committed, move files erased, the files to
//      rename parked under their ".TMP" names; the record is rewritten as
//      phase 2;
//   5. phase 2: each parked file renamed to its new name;
//   6. the record erased.
// Each step's creates, renames and erases are flushed to disk (their
// directories synced) before the next step relies on them, so the same
// holds after a power cut.
// Every step of 4 and 5 checks whether it is already done, so carrying a
// record forward again (RecoverLevelChange at start-up) is always safe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace app {

extern const char* const kIntentFileName;  // "TSLEVELS.JNL"

struct LevelChange {
  struct Replace {
    std::string Name;
    std::vector<uint8_t> Content;
  };
  struct Move {
    std::string From, To;
  };
  std::vector<Replace> Replaces;
  std::vector<std::string> Erases;  // move files that go
  std::vector<Move> Moves;          // every From exists; a To is free once all are parked
};

// What failed, for the caller's report.
struct ChangeFailure {
  std::string Operation;  // "prepare", "rename", "read", ...
  std::string File;
  int Code = 0;
  bool Committed = false;  // the intent record was in place: the next start finishes it
  std::string Refused;     // a name in the record that is none of the folder's own files
};

// The parking name of a move file during a change: its extension made ".TMP".
std::string ParkingName(const std::string& name);

// Carries out the change whole. kFileOk, or the failing code with `failure`
// filled in. A failure before the record is in place leaves every file as it
// was and no temp file behind.
int CommitLevelChange(const LevelChange& change, ChangeFailure& failure);

// Finishes a change whose record an earlier run left behind; kFileOk also
// when there is none. Nothing is touched when the record does not read back
// whole (kDiskReadError), is no regular file (kNotRegularFile: a link, FIFO,
// ...) or names a file that is not the folder's own (kAccessDenied, the name
// in `failure.Refused`).
int RecoverLevelChange(ChangeFailure& failure);
// A record that RecoverLevelChange refuses for what it names or what it is
// (no regular file), as one line for the user; empty otherwise.
std::string LevelChangeRecordRefusal();
std::string RefusalText(const ChangeFailure& failure);

// Removes the temp files (".NAME.XXXXXX", NAME one of the editor's own file
// names in any case) that an earlier killed run left behind, also those
// beside the file a level file's link leads to; only regular files, never a
// directory or link of such a name. Call it only while holding the
// directory lock and the file locks, after RecoverLevelChange.
int RemoveLeftoverTempFiles(ChangeFailure& failure);

}  // namespace app
