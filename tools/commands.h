// The commands of tessarin-files, each working on the files of the current
// directory and returning the program's exit status: 0 done, 1 problems
// found or the work refused, 2 wrong usage. Each writes its one-line errors
// to stderr, naming the file, the record or the line.
#pragma once

#include <string>
#include <vector>

namespace tool {

enum ExitStatus : int { kDone = 0, kRefused = 1, kUsage = 2 };

// Paths the user gave are taken from where the program was started, before
// -C moved it: StartDir is that directory.
std::string FromStartDir(const std::string& path);
void SetStartDir(const std::string& dir);

// Prints "tessarin-files: " and the text to stderr.
void Complain(const std::string& text);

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
