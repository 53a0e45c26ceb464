// Both programs as a user meets them: their arguments, and an install into
// a fresh prefix that puts the programs and their manual pages in place.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/run_program.h"

namespace {

using testing_support::TempDir;
using tool_tests::RunProgram;

TEST(EditorArguments, HelpAndVersionPrintAndEndWithoutATerminal) {
  TempDir dir;
  // No terminal here: an editor that started would refuse with status 2.
  const auto help = RunProgram("tessarin-toolbox", "--help </dev/null");
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("usage: tessarin-toolbox"), std::string::npos) << help.out;
  const auto version = RunProgram("tessarin-toolbox", "--version </dev/null");
  EXPECT_EQ(version.status, 0);
  // rfind with a start of 0 can match at position 0 alone, so this tests for a prefix: the version
  // line has to begin with the program's name.
  EXPECT_EQ(version.out.rfind("tessarin-toolbox ", 0), 0u) << version.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "no file is touched";
}

TEST(EditorArguments, AnyOtherArgumentIsRefusedWithTheReasonAndTheUsage) {
  TempDir dir;
  // --helpme shows that a longer word is not taken for --help, and --help extra that help with a
  // second argument is refused like the rest.
  for (const char* args : {"-x", "--helpme", "--help extra", "levels"}) {
    const auto end = RunProgram("tessarin-toolbox", std::string(args) + " </dev/null");
    EXPECT_EQ(end.status, 2) << args;
    EXPECT_NE(end.err.find("tessarin-toolbox: "), std::string::npos) << args << ": " << end.err;
    EXPECT_NE(end.err.find("usage:"), std::string::npos) << args;
    // The usage goes to the error stream here, unlike with --help.
    EXPECT_TRUE(end.out.empty()) << args;
  }
}

TEST(Install, PutsBothProgramsAndTheirManualPagesUnderThePrefix) {
  TempDir dir;
  // No program named x is needed: ProgramPath joins the build folder and a name, and parent_path
  // takes the name off again, which leaves the folder that cmake installs from.
  const std::string build = std::filesystem::path(tool_tests::ProgramPath("x")).parent_path();
  const std::string prefix = (dir.Path() / "prefix").string();
  const int status = std::system(("cmake --install '" + build + "' --prefix '" + prefix +
                                  "' >/dev/null 2>&1").c_str());
  ASSERT_EQ(status, 0);
  for (const char* file : {"bin/tessarin-toolbox", "bin/tessarin-files",
                           "share/man/man1/tessarin-toolbox.1", "share/man/man1/tessarin-files.1"})
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + file)) << file;
  // Run by its full path, since RunProgram looks in the build folder and would start the wrong
  // copy.
  const int installed =
      std::system(("'" + prefix + "/bin/tessarin-toolbox' --version >/dev/null").c_str());
  EXPECT_EQ(installed, 0) << "the installed editor runs";
}

TEST(DemoPreparation, MakesAWorkingDirectoryTheFirstTimeAndThenLeavesItAlone) {
  TempDir dir;
  const std::string script = std::string(TT_SOURCE_DIR) + "/scripts/make-demo.sh";
  const std::string run = "bash '" + script + "' demo '" + tool_tests::ProgramPath("tessarin-files") +
                          "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);
  for (const char* file : {"TSGRIDS.DAT", "TSSCR.DAT", "TSBEST.DAT", "TSDESC.DAT", "TSDESC.IDX"})
    EXPECT_TRUE(std::filesystem::exists(std::string("demo/") + file)) << file;
  // A level takes 120 bytes, so eight make 960.
  EXPECT_EQ(std::filesystem::file_size("demo/TSGRIDS.DAT"), 8u * 120) << "the eight demo levels";
  // An empty word list turns each word into a warning, and warnings leave the status at 0 without
  // --strict.
  const auto check = RunProgram("tessarin-files", "-C demo check --words /dev/null");
  EXPECT_EQ(check.status, 0) << check.out;

  // A designer's changes survive the next `make run`.
  testing_support::TempDir::Write("demo/TSGRIDS.DAT", {});
  // The same command runs again on the emptied file; had the script copied the demo anew, the size
  // would be 960 and not 0.
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(std::filesystem::file_size("demo/TSGRIDS.DAT"), 0u);
}

}  // namespace
