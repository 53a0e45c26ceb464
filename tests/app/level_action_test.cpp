// Delete and Swap as one change of every level file: a file that will not
// open, and every failure before the change is in place, leave the whole
// directory as it was, byte for byte, with no temp file behind.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "app/level_delete.h"
#include "app/level_files.h"
#include "app/level_swap.h"
#include "app/level_transaction.h"
#include "tests/app/level_fixture.h"

namespace {

using level_test::Bytes;
using level_test::LevelFixture;

// Every file in the directory by name, dot files included.
using Snapshot = std::map<std::string, Bytes>;
Snapshot TakeSnapshot() {
  Snapshot s;
  for (const auto& e : std::filesystem::directory_iterator("."))
    s[e.path().filename().string()] =
        e.is_directory() ? Bytes{'d', 'i', 'r'} : testing_support::TempDir::Read(e.path().string());
  return s;
}

struct Action {
  const char* name;
  void (*run)();
};

// The action letter as the main menu leaves it.
void Delete2() {
  app::Editor().ActionLetter = 'D';
  app::Editor().LevelText = "02";
  app::DeleteLevel();
}
void Swap2And5() {
  app::Editor().ActionLetter = 'S';
  app::Editor().SwapLevelText = "02";
  app::Editor().LevelText = "05";
  app::SwapLevels();
}

const Action kActions[] = {{"Delete", Delete2}, {"Swap", Swap2And5}};

class LevelActionTest : public LevelFixture {
 protected:
  // Five levels and move files of levels 2, 3 and 5 in an emptied directory.
  void Files() {
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    WriteAllFiles(5);
    for (int k : {2, 3, 5}) Write(app::MoveFileName(k), {static_cast<uint8_t>(k)});
  }
};

struct UnopenableCase {
  const char* name;
  const char* file;
  bool directory;  // a directory of that name instead of no file at all
  const char* message;
};

TEST_F(LevelActionTest, AFileThatWillNotOpenShowsItsMessageAndChangesNothing) {
  const UnopenableCase cases[] = {
      {"best file missing", "TSBEST.DAT", false, "BEST SCORES FILE TSBEST.DAT MISSING."},
      {"scoreboard missing", "TSSCR.DAT", false, "SCOREBOARD FILE TSSCR.DAT MISSING."},
      {"best file a directory", "TSBEST.DAT", true, "BEST SCORES FILE TSBEST.DAT MISSING."},
      {"scoreboard a directory", "TSSCR.DAT", true, "SCOREBOARD FILE TSSCR.DAT MISSING."},
  };
  for (const Action& action : kActions)
    for (const UnopenableCase& c : cases) {
      SCOPED_TRACE(std::string(action.name) + ", " + c.name);
      Files();
      std::filesystem::remove(c.file);
      if (c.directory) std::filesystem::create_directory(c.file);
      const Snapshot before = TakeSnapshot();

      // With no key the message is still on the bar: nothing has changed yet.
      app::ResetEditorState();
      EXPECT_THROW(action.run(), testing_support::ScriptExhausted);
      EXPECT_NE(Bar().find(c.message), std::string::npos) << Bar();
      EXPECT_EQ(TakeSnapshot(), before);

      app::ResetEditorState();
      con.ClearTones();
      con.Type("k");
      action.run();
      EXPECT_EQ(Beeps(), 1);
      EXPECT_TRUE(app::Editor().QuitRequested);
      EXPECT_EQ(app::Editor().ExitStatus, 1);
      EXPECT_THAT(app::Editor().StopReason,
                  ::testing::AllOf(::testing::HasSubstr(std::string(" ") + c.file + " cannot be opened"),
                                   ::testing::HasSubstr(std::string("the ") + action.name +
                                                        " was not done")));
      EXPECT_EQ(TakeSnapshot(), before);
    }
}

struct RefusalCase {
  const char* name;
  void (*arrange)();
  const char* names;  // what the report must name
};

const RefusalCase kRefusals[] = {
    {"best file's new content cannot be written",
     [] { platform::InjectFileFault(platform::FileOp::Replace, 2, 101); }, "TSBEST\\.DAT"},
    {"directory takes no temp file",
     [] { platform::InjectFileFault(platform::FileOp::Replace, 1, 5); },
     "error 5 .*TSGRIDS\\.DAT \\(the directory takes no temporary file\\)"},
    // The fourth prepared replace is the record's: the three level files and
    // the record all go through PrepareReplace, and so keep shared files.
    {"intent record cannot be written",
     [] { platform::InjectFileFault(platform::FileOp::Replace, 4, 101); }, "TSLEVELS\\.JNL"},
    {"grid file will not open for writing",
     [] { platform::InjectFileFault(platform::FileOp::Open, 2, 5); }, "open of TSGRIDS\\.DAT"},
    {"best file shorter than its record",
     [] { testing_support::TempDir::Write("TSBEST.DAT", Bytes(100, 0)); }, "TSBEST\\.DAT"},
    {"parking name taken", [] { testing_support::TempDir::Write("TSMOVE05.TMP", {9}); },
     "check before the change of TSMOVE05\\.TMP, in the way of renaming TSMOVE05\\.DAT"},
};

using LevelActionDeathTest = LevelActionTest;

TEST_F(LevelActionDeathTest, AFailureBeforeTheChangeIsInPlaceStopsWithEveryFileAsItWas) {
  for (const Action& action : kActions)
    for (const RefusalCase& c : kRefusals) {
      SCOPED_TRACE(std::string(action.name) + ", " + c.name);
      Files();
      c.arrange();
      const Snapshot before = TakeSnapshot();
      EXPECT_EXIT(action.run(), ::testing::ExitedWithCode(1), c.names);
      platform::ClearFileFaults();
      EXPECT_EQ(TakeSnapshot(), before);
    }
}

TEST_F(LevelActionTest, ACompletedChangeLeavesNoRecordTempOrParkedFile) {
  for (const Action& action : kActions) {
    SCOPED_TRACE(action.name);
    Files();
    app::ResetEditorState();
    action.run();
    const Snapshot after = TakeSnapshot();
    for (const auto& [name, bytes] : after) EXPECT_NE(name[0], '.') << name;
    EXPECT_EQ(after.count(app::kIntentFileName), 0u);
    EXPECT_EQ(after.count("TSMOVE02.TMP") + after.count("TSMOVE05.TMP"), 0u);
  }
}

}  // namespace
