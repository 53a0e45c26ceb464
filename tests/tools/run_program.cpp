/*
 * Builds a shell command that runs a program with its two streams sent to fresh temporary files,
 * then reads both files back and deletes them.
 */
#include "tests/tools/run_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tool_tests {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TempName() {
  // mkstemp overwrites the six X in place, so the name has to be a writable array.
  char name[] = "/tmp/tt-tool-out-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

}  // namespace

std::string ProgramPath(const std::string& program) {
  const char* dir = std::getenv("TT_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/" + program;
}

ProgramEnd RunProgram(const std::string& program, const std::string& args) {
  const std::string out = TempName(), err = TempName();
  const std::string command =
      "'" + ProgramPath(program) + "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  ProgramEnd end;
  // system gives a wait status, not an exit status: an exit with 2 arrives packed, and WEXITSTATUS
  // unpacks it.
  end.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  end.out = Slurp(out);
  end.err = Slurp(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return end;
}

}  // namespace tool_tests
