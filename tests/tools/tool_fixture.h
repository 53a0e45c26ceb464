// What the tool's tests share: the demo level set, the program run on the
// current directory, that directory's level files, and one sound one-level
// text that tests damage line by line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/run_program.h"

namespace tool_tests {

inline const std::string kDemo = std::string(TT_SOURCE_DIR) + "/examples/demo.txt";

inline ProgramEnd Tool(const std::string& args) { return RunProgram("tessarin-files", args); }

// The demo level set imported into the current directory, after init.
inline void MakeDemo() {
  ASSERT_EQ(Tool("init").status, 0);
  const ProgramEnd imported = Tool("import '" + kDemo + "'");
  ASSERT_EQ(imported.status, 0) << imported.err;
}

// Every file of the current directory and its bytes; the history folder
// apart, which its own tests look at.
inline std::map<std::string, std::vector<uint8_t>> Snapshot() {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    if (e.path().filename() == ".tessarin") continue;
    files[e.path().filename().string()] = testing_support::TempDir::Read(e.path().filename().string());
  }
  return files;
}

// A sound one-level text; the comments give the line numbers.
inline const char* const kOneLevel =
    "tessarin-levels 1\n"      // 1
    "\n"                       // 2
    "level 1\n"                // 3
    "colours 14 11 2 0 0 0\n"  // 4
    "end      start\n"         // 5
    "CAT....  .T.....\n"       // 6
    "A......  .A.....\n"       // 7
    "R..+...  C..+...\n"       // 8
    ".......  .......\n"       // 9
    ".......  ..R....\n"       // 10
    ".......  ....A..\n"       // 11
    ".......  .......\n"       // 12
    "\n"                       // 13
    "word CAT\n"               // 14
    "1 A small furry pet\n"    // 15
    "3 that purrs.\n";         // 16

}  // namespace tool_tests
