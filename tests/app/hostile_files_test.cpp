// Hostile level files: each row damages a sound set of files (three levels,
// a full scoreboard, the best scores, two move files), runs the whole editor
// in a child on the keys of a user, and wants the outcome a careful user
// would: a clear message or stop report, a defined status, no crash or hang,
// and no file changed but those the action rewrites.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/level_files.h"
#include "app/main_loop.h"
#include "platform/files.h"
#include "screen/console.h"
#include "tests/app/level_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using level_test::Bytes;
using testing_support::ScriptedConsole;
using testing_support::TempDir;

constexpr const char* kGrid = "TSGRIDS.DAT";
constexpr const char* kScores = "TSSCR.DAT";
constexpr const char* kBest = "TSBEST.DAT";
using testing_support::kKeysRanOut;
// Messages 7 and 6 as the bar shows them while they wait for a key.
constexpr const char* kScoresMissing =
    "bar: \xb3" "SCOREBOARD FILE TSSCR.DAT MISSING. PROGRAM WILL TERMINATE. \x19 a key.";
constexpr const char* kBestMissing =
    "bar: \xb3" "BEST SCORES FILE TSBEST.DAT MISSING. PROGRAM WILL TERMINATE. \x19 a key.";
constexpr std::size_t kEntry = level_test::kEntryBytes;

// A console that writes every new text of the message bar to stderr as the
// editor waits for a key, so that the parent sees what the user was told.
class WatchingConsole : public ScriptedConsole {
 public:
  uint8_t ReadKey() override {
    const std::string bar = Row(24);
    if (bar != lastBar_) {
      std::fprintf(stderr, "bar: %s\n", bar.c_str());
      lastBar_ = bar;
    }
    return ScriptedConsole::ReadKey();
  }

 private:
  std::string lastBar_;
};

using Keys = void (*)(ScriptedConsole&);

// Root opens any file whatever its mode; the editor's child gives that up,
// so that a file's mode counts as it does for a user.
void GiveUpPermissionOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
    data[cap / 32].effective &= ~(1u << (cap % 32));
  syscall(SYS_capset, &header, data);
}

// A key takes a message away, and the keys typed ahead of it are dropped
// until a pause.
void DismissMessage(ScriptedConsole& c) {
  c.Type(" ");
  c.Idle(1);
}

// Modify a level that is not there: message, PgUp back to the menu, finish.
void ModifyLevel4(ScriptedConsole& c) {
  c.Type("m\r04\r");
  DismissMessage(c);
  c.Extended(app::kPgUp);
  c.Type("f\r");
}
void ModifyLevel3(ScriptedConsole& c) {
  c.Type("m\r03\r");
  DismissMessage(c);
  c.Extended(app::kPgUp);
  c.Type("f\r");
}
// Load level 1, step the first colour, quit without saving.
void ModifyLevel1AndQuit(ScriptedConsole& c) {
  c.Type("m\r01\r");
  c.Extended(app::kUp);
  c.Extended(app::kRight);
  c.Extended(app::kDown);
  c.Key(app::kEsc);
  c.Type("y\r");
}
void CreateLevel(ScriptedConsole& c) {
  c.Type("c\r");
  DismissMessage(c);
  c.Type("\r");
}
void DeleteLevel1(ScriptedConsole& c) { c.Type("d\r01\r\r"); }
void SwapLevels1And2(ScriptedConsole& c) { c.Type("s\r01\r02\r\r"); }

// What a file, directory or link held, for "nothing else changed".
struct Entry {
  fs::file_type type;
  fs::perms perms;
  std::string target;  // of a link
  uintmax_t size = 0;  // of a regular file
  Bytes bytes;         // of a regular file the test may read, when small enough
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot Take() {
  Snapshot s;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    // The description table is made at start-up when missing; the report
    // file belongs to it.
    if (name.rfind("TSDESC.", 0) == 0 || name == "TACCESS.ERR") continue;
    Entry entry{e.symlink_status().type(), e.symlink_status().permissions(), "", 0, {}};
    if (entry.type == fs::file_type::symlink) entry.target = fs::read_symlink(e.path()).string();
    if (entry.type == fs::file_type::regular) {
      entry.size = fs::file_size(e.path());
      if (::access(name.c_str(), R_OK) == 0 && entry.size <= (1u << 20))
        entry.bytes = TempDir::Read(name);
    }
    s[name] = entry;
  }
  return s;
}

Bytes Random(std::size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(gen());
  return b;
}

struct Row {
  const char* name;
  void (*damage)();        // applied to the sound set of files
  Keys keys;
  int status;              // wanted exit status
  const char* says;        // wanted in the messages or the stop report
  std::set<std::string> rewritten;  // files the action may change
  // Checks the files after the run; empty when they are as wanted.
  std::string (*check)() = nullptr;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const std::set<std::string> kDeleteRewrites = {kGrid, kScores, kBest, "TSMOVE01.DAT",
                                               "TSMOVE02.DAT"};

void WriteSoundSet() {
  TempDir::Write(kGrid, level_test::GridBytes(3));
  TempDir::Write(kScores, level_test::ScoreBytes());
  TempDir::Write(kBest, level_test::BestBytes());
  TempDir::Write("TSMOVE01.DAT", {'1'});
  TempDir::Write("TSMOVE02.DAT", {'2'});
}

void Replace(const char* name, const Bytes& b) { TempDir::Write(name, b); }
// The file made 150 GiB long, all but its start a hole that takes no disk.
void MakeSparse(const char* name) { ASSERT_EQ(truncate(name, 150LL << 30), 0) << name; }
void MakeDirectory(const char* name) {
  fs::remove(name);
  fs::create_directory(name);
}
void MakeUnreadable(const char* name) { fs::permissions(name, fs::perms::none); }
void MakeReadOnly(const char* name) {
  fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}
void MakeLink(const char* name, const char* target) {
  fs::remove(name);
  fs::create_symlink(target, name);
}

Bytes LevelWithColours(const Bytes& colours) {
  Bytes grid = level_test::GridBytes(3);
  std::copy(colours.begin(), colours.end(), grid.begin() + 1);
  return grid;
}

// After Delete of level 1 with a scoreboard of `records` entries: the old
// entries 10.. moved down by one level, the rest default, 990 in all.
std::string ScoresShifted(const Bytes& before) {
  const Bytes after = TempDir::Read(kScores);
  if (after.size() != 990 * kEntry) return "scoreboard of " + std::to_string(after.size()) + " bytes";
  const std::size_t records = std::min<std::size_t>(before.size() / kEntry, 990);
  const auto def = app::DefaultScoreEntry();
  for (std::size_t i = 0; i < 990; ++i) {
    const std::size_t from = i + 10;
    for (std::size_t k = 0; k < kEntry; ++k) {
      const uint8_t want = from < records ? before[from * kEntry + k] : def[k];
      if (after[i * kEntry + k] != want) return "entry " + std::to_string(i) + " differs";
    }
  }
  return "";
}

const Bytes kScoreGarbage = Random(990 * kEntry + 7, 11);
const Bytes kBestGarbage = Random(198 + 3, 12);

const Row kRows[] = {
    // The grid file.
    {"GridOfZeroLengthHasNoLevels", [] { Replace(kGrid, {}); }, ModifyLevel4, 0,
     "THIS LEVEL DOES NOT EXIST", {}},
    {"GridCutInsideARecordEndsAtItsLastWholeLevel",
     [] { Replace(kGrid, level_test::Slice(level_test::GridBytes(3), 0, 2 * 120 + 37)); },
     ModifyLevel3, 0, "THIS LEVEL DOES NOT EXIST", {}},
    {"GridOfRandomBytesLoadsAsLevels", [] { Replace(kGrid, Random(1000, 3)); },
     ModifyLevel1AndQuit, 0, "", {}},
    {"ColoursOutOfRangeLoadAndStep",
     [] { Replace(kGrid, LevelWithColours({200, 255, 16, 8, 9, 255})); }, ModifyLevel1AndQuit, 0,
     "", {}},
    {"CellsOfControlBytesLoad",
     [] {
       Bytes grid = level_test::GridBytes(3);
       for (std::size_t i = 9; i < 120; i += 2) grid[i] = static_cast<uint8_t>(i % 32);
       grid[9] = 0x1B;
       Replace(kGrid, grid);
     },
     ModifyLevel1AndQuit, 0, "", {}},
    {"RecordCountNotAMultipleOf15DeletesWholeLevels",
     [] { Replace(kGrid, level_test::Slice(level_test::GridBytes(3), 0, 2 * 120 + 5 * 8)); },
     DeleteLevel1, 0, "", kDeleteRewrites,
     [] {
       return TempDir::Read(kGrid) == level_test::LevelBlockBytes(2)
                  ? std::string()
                  : "the grid is not level 2 alone";
     }},
    {"MoreThan99LevelsRefuseCreate", [] { Replace(kGrid, level_test::GridBytes(100)); },
     CreateLevel, 0, "HOLDS 100 LEVELS", {}},
    {"SparseGridOfManyGigabytesLoadsItsLevels", [] { MakeSparse(kGrid); }, ModifyLevel1AndQuit,
     0, "", {}},
    {"SparseGridOfManyGigabytesStopsDeleteBeforeAnyChange", [] { MakeSparse(kGrid); },
     DeleteLevel1, 1, "error 8 during read of TSGRIDS.DAT", {}},
    {"GridThatIsADirectoryStops", [] { MakeDirectory(kGrid); }, ModifyLevel1AndQuit, 1, kGrid,
     {}},
    {"GridThatIsADanglingLinkStopsAndCreatesNothing", [] { MakeLink(kGrid, "gone-grids.dat"); },
     ModifyLevel1AndQuit, 1, kGrid, {}},
    {"GridThatLinksToADirectoryStops",
     [] {
       fs::create_directory("elsewhere");
       MakeLink(kGrid, "elsewhere");
     },
     ModifyLevel1AndQuit, 1, kGrid, {}},

    // The scoreboard, through Delete.
    {"ScoresOfZeroLengthAreFilledWithDefaults", [] { Replace(kScores, {}); }, DeleteLevel1, 0,
     "", kDeleteRewrites, [] { return ScoresShifted({}); }},
    {"ScoresCutShortAreFilledWithDefaults",
     [] { Replace(kScores, level_test::Slice(level_test::ScoreBytes(), 0, 500 * kEntry + 9)); },
     DeleteLevel1, 0, "", kDeleteRewrites,
     [] { return ScoresShifted(level_test::Slice(level_test::ScoreBytes(), 0, 500 * kEntry)); }},
    {"ScoresOfRandomBytesMoveAsBytes", [] { Replace(kScores, kScoreGarbage); }, DeleteLevel1, 0,
     "", kDeleteRewrites, [] { return ScoresShifted(kScoreGarbage); }},
    // A scoreboard that will not open, whatever the reason, is reported as
    // missing; a key ends the run with nothing changed.
    {"ScoresThatAreADirectoryAreReportedMissing", [] { MakeDirectory(kScores); }, DeleteLevel1,
     1, kScoresMissing, {}},
    {"ScoresThatAreADanglingLinkAreReportedMissing", [] { MakeLink(kScores, "gone-scores.dat"); },
     DeleteLevel1, 1, kScoresMissing, {}},
    {"UnreadableScoresAreReportedMissing", [] { MakeUnreadable(kScores); }, DeleteLevel1, 1,
     kScoresMissing, {}},
    {"ReadOnlyScoresAreReportedMissing", [] { MakeReadOnly(kScores); }, DeleteLevel1, 1,
     kScoresMissing, {}},
    {"SwapWithScoresThatAreADirectoryReportsThemMissing", [] { MakeDirectory(kScores); },
     SwapLevels1And2, 1, kScoresMissing, {}},
    {"SwapWithUnreadableScoresReportsThemMissing", [] { MakeUnreadable(kScores); },
     SwapLevels1And2, 1, kScoresMissing, {}},
    {"SparseScoresOfManyGigabytesStopDeleteBeforeAnyChange", [] { MakeSparse(kScores); },
     DeleteLevel1, 1, "error 8 during read of TSSCR.DAT", {}},

    // The best scores, through Delete.
    {"BestScoresOfZeroLengthStopBeforeAnyChange", [] { Replace(kBest, {}); }, DeleteLevel1, 1,
     kBest, {}},
    {"BestScoresCutShortStopBeforeAnyChange",
     [] { Replace(kBest, level_test::Slice(level_test::BestBytes(), 0, 100)); }, DeleteLevel1, 1,
     kBest, {}},
    {"SparseBestScoresOfManyGigabytesStopDeleteBeforeAnyChange", [] { MakeSparse(kBest); },
     DeleteLevel1, 1, "error 8 during read of TSBEST.DAT", {}},
    {"BestScoresOfRandomBytesMoveAndKeepTheirTail", [] { Replace(kBest, kBestGarbage); },
     DeleteLevel1, 0, "", kDeleteRewrites,
     [] {
       const Bytes after = TempDir::Read(kBest);
       Bytes want(kBestGarbage.begin() + 2, kBestGarbage.begin() + 198);
       want.push_back(9999 & 0xFF);
       want.push_back(9999 >> 8);
       want.insert(want.end(), kBestGarbage.begin() + 198, kBestGarbage.end());
       return after == want ? std::string() : "best scores not moved by one level";
     }},
    // A directory that refuses new files: the first rewrite fails, or a later
    // one (the file layer's fault seam stands in for the permissions, which
    // root would not feel).
    {"ReadOnlyDirectoryStopsAtTheFirstRewriteWithNothingChanged",
     [] { platform::InjectFileFault(platform::FileOp::Replace, 1, platform::kAccessDenied); },
     DeleteLevel1, 1, kGrid, {}},
    {"ReadOnlyBestScoresStopDeleteWithNothingChanged",
     [] { platform::InjectFileFault(platform::FileOp::Replace, 2, platform::kAccessDenied); },
     DeleteLevel1, 1, kBest, {}},
    // The same for the best scores: message 6.
    {"BestScoresThatAreADirectoryAreReportedMissing", [] { MakeDirectory(kBest); }, DeleteLevel1,
     1, kBestMissing, {}},
    {"MissingBestScoresAreReportedMissing", [] { fs::remove(kBest); }, DeleteLevel1, 1,
     kBestMissing, {}},
    {"UnreadableBestScoresAreReportedMissing", [] { MakeUnreadable(kBest); }, DeleteLevel1, 1,
     kBestMissing, {}},
    {"SwapWithReadOnlyBestScoresReportsThemMissing", [] { MakeReadOnly(kBest); },
     SwapLevels1And2, 1, kBestMissing, {}},
};

class HostileFilesTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { platform::ClearFileFaults(); }
  void TearDown() override { platform::ClearFileFaults(); }

  // Runs the editor on the row's keys in a child; the child's status.
  testing_support::ChildEnd Run(Keys keys) {
    return testing_support::RunInChild(
        [&] {
          GiveUpPermissionOverride();
          WatchingConsole con;
          keys(con);
          const int status = testing_support::RunUntilKeysRunOut(con, app::RunEditor);
          std::fflush(stderr);
          std::_Exit(status);
        },
        20);
  }

  TempDir dir;
};

TEST_P(HostileFilesTest, EndsAsACarefulUserWants) {
  const Row& row = GetParam();
  WriteSoundSet();
  row.damage();
  const Snapshot before = Take();

  const testing_support::ChildEnd end = Run(row.keys);
  ASSERT_TRUE(end.exited) << end.Describe();
  EXPECT_EQ(end.status, row.status) << end.err;
  EXPECT_NE(end.err.find(row.says), std::string::npos) << "wanted [" << row.says << "] in:\n"
                                                       << end.err;

  const Snapshot after = Take();
  for (const auto& [name, entry] : before) {
    if (row.rewritten.count(name)) continue;
    const auto it = after.find(name);
    EXPECT_TRUE(it != after.end() && it->second == entry) << name << " changed or went";
  }
  for (const auto& [name, entry] : after)
    EXPECT_TRUE(before.count(name) || row.rewritten.count(name)) << name << " appeared";
  if (row.check != nullptr) {
    EXPECT_EQ(row.check(), "");
  }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rows, HostileFilesTest, ::testing::ValuesIn(kRows), RowName);

}  // namespace
