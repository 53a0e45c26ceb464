// Runs one of the built programs as a child process through the shell, with
// the output and error streams caught apart: the tool's tests run the real
// program on real files.
#pragma once

#include <string>

namespace tool_tests {

struct ProgramEnd {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `program` is a file name in the build folder (TT_BINARY_DIR); `args` are
// passed to the shell as they are, so they may hold quotes and redirections.
ProgramEnd RunProgram(const std::string& program, const std::string& args);

// The path of a built program.
std::string ProgramPath(const std::string& program);

}  // namespace tool_tests
