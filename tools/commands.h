// The commands of tessarin-files, each working on the files of the current
// directory and returning the program's exit status: 0 done, 1 problems
// found or the work refused, 2 wrong usage. Each writes its one-line errors
// to stderr, naming the file, the record or the line.
#pragma once

#include <string>
#include <vector>

#include "app/level_history.h"
#include "app/level_transaction.h"

namespace platform {
class DirLock;
}

namespace tool {

enum ExitStatus : int { kDone = 0, kRefused = 1, kUsage = 2 };

// Paths the user gave are taken from where the program was started, before
// -C moved it: StartDir is that directory.
std::string FromStartDir(const std::string& path);
void SetStartDir(const std::string& dir);

// Prints "tessarin-files: " and the text to stderr.
void Complain(const std::string& text);
// A result code in words, with the system's reason where there is one.
std::string CodeText(int code);
// Takes the directory's lock for a writing command; false, said on stderr,
// when another program holds it or it cannot be taken.
bool LockForWriting(platform::DirLock& lock);
// Makes a change whole with the stop signals held, so that Ctrl+C waits
// for it: recorded in the history as `info`, or, with null, as it stands
// (an undo or redo records itself). 0, or the code with `failure` filled.
int CommitHeld(app::LevelChange& change, const app::ActInfo* info, app::ChangeFailure& failure);

int Init();
int Check(bool strict, const std::string& wordListPath, bool wordListGiven);
int List(int level);  // 0: every level
enum class WordsMode { kLines, kMissing, kUnused };
int Words(WordsMode mode);
int Export(const std::string& path);  // "-": standard output
// dryRun: say what would change and write nothing. add: the text's levels
// after the directory's, its words' descriptions over theirs, the rest kept.
struct ImportMode {
  bool dryRun = false;
  bool add = false;
};
int Import(const std::string& path, ImportMode mode = {});  // "-": standard input

}  // namespace tool
