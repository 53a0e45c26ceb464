// The companion tool run as a program on real files in a temporary
// directory: every command, a table of damaged files that `check` must
// catch (one row per rule), imports that must write nothing, and the round
// trip of the demo level set.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "app/description_lines.h"
#include "platform/dir_lock.h"
#include "store/store_state.h"
#include "store/table.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using tool_tests::ProgramEnd;
using Bytes = std::vector<uint8_t>;

const std::string kDemo = std::string(TT_SOURCE_DIR) + "/examples/demo.txt";

ProgramEnd Tool(const std::string& args) { return tool_tests::RunProgram("tessarin-files", args); }

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of the current directory and its bytes.
std::map<std::string, Bytes> Snapshot() {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::directory_iterator("."))
    files[e.path().filename().string()] = TempDir::Read(e.path().filename().string());
  return files;
}

// The demo level set imported into the current directory, after init.
void MakeDemo() {
  ASSERT_EQ(Tool("init").status, 0);
  const ProgramEnd imported = Tool("import '" + kDemo + "'");
  ASSERT_EQ(imported.status, 0) << imported.err;
}

void WriteTable(const std::vector<std::pair<std::string, Bytes>>& lines) {
  store::StoreStartUp();
  store::Table t;
  store::TACreate(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
  ASSERT_TRUE(store::Store().StoreOk);
  for (const auto& [key, text] : lines) {
    uint8_t rec[54] = {};
    rec[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), rec + 1);
    store::TableKey k(key);
    store::TAWrite(t, rec, k);
  }
  store::TAClose(t);
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A description line written by a child that ends without closing the table,
// as a killed editor would: killed before its change number `killBefore`, or,
// with 0, just after the write finished.
void WriteAndDie(int killBefore) {
  testing_support::RunInChild(
      [&] {
        store::StoreStartUp();
        store::Table t;
        store::TAOpen(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
        if (killBefore > 0) platform::ArmKillBeforeChange(killBefore);
        uint8_t rec[54] = {5, 'Z', 'e', 'b', 'r', 'a'};
        store::TableKey k("ZEBRA1");
        store::TAWrite(t, rec, k);
        std::_Exit(0);
      },
      10);
}

// The grid file's byte of level n, record k (0 colours, 1..7 START columns,
// 8..14 END columns), byte b (0 the length byte).
std::size_t GridByte(int level, int record, int byte) {
  return static_cast<std::size_t>((level - 1) * 120 + record * 8 + byte);
}
// END and START cells of level n, column c, row r.
std::size_t EndCell(int level, int c, int r) { return GridByte(level, 8 + c - 1, r); }
std::size_t StartCell(int level, int c, int r) { return GridByte(level, 1 + c - 1, r); }

void Patch(const std::string& name, const std::function<void(Bytes&)>& change) {
  Bytes b = TempDir::Read(name);
  change(b);
  TempDir::Write(name, b);
}

TEST(FilesToolUsage, WrongUsageEndsWithTwoAndSaysWhy) {
  TempDir dir;
  struct Case {
    const char* args;
    const char* says;
  };
  for (const Case& c : {Case{"", "no command"}, Case{"frobnicate", "unknown command 'frobnicate'"},
                        Case{"-C", "-C needs a directory"}, Case{"init now", "no arguments"},
                        Case{"check --fast", "'--fast'"}, Case{"check --words", "needs a file"},
                        Case{"list 0", "not a level number"}, Case{"list 100", "not a level"},
                        Case{"list 1 2", "at most one"}, Case{"words --all", "'--all'"},
                        Case{"export", "one file name"}, Case{"import a b", "one file name"}}) {
    const ProgramEnd end = Tool(c.args);
    EXPECT_EQ(end.status, 2) << c.args;
    EXPECT_NE(end.err.find(c.says), std::string::npos) << c.args << ": " << end.err;
    EXPECT_NE(end.err.find("usage: tessarin-files"), std::string::npos) << c.args;
  }
  EXPECT_TRUE(fs::is_empty(dir.Path())) << "wrong usage touches no file";

  const ProgramEnd help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("import FILE"), std::string::npos);
  const ProgramEnd version = Tool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tessarin-files ", 0), 0u) << version.out;
}

TEST(FilesToolInit, CreatesTheScoreFilesOnlyWhereMissingAndNeverOverwrites) {
  TempDir dir;
  ASSERT_EQ(Tool("init").status, 0);
  const Bytes scores = TempDir::Read("TSSCR.DAT");
  ASSERT_EQ(scores.size(), 990u * 25);
  // Entry 0 belongs to level 1, entry 989 to level 99; the name is padded
  // with zero bytes, as the editor pads it.
  EXPECT_EQ(std::string(scores.begin(), scores.begin() + 3), "\x02" "01");
  EXPECT_EQ(std::string(scores.begin() + 989 * 25, scores.begin() + 989 * 25 + 3), "\x02" "99");
  EXPECT_EQ(std::string(scores.begin() + 3, scores.begin() + 10), "\x06Noname");
  EXPECT_EQ(std::string(scores.begin() + 19, scores.begin() + 25), "\x05" "10000");
  const Bytes best = TempDir::Read("TSBEST.DAT");
  ASSERT_EQ(best.size(), 198u);
  for (std::size_t i = 0; i < best.size(); i += 2) EXPECT_EQ(best[i] | best[i + 1] << 8, 9999);
  EXPECT_EQ(Snapshot().size(), 2u) << "nothing but the two files";

  TempDir::Write("TSBEST.DAT", {1, 2, 3});
  fs::remove("TSSCR.DAT");
  ASSERT_EQ(Tool("init").status, 0);
  EXPECT_EQ(TempDir::Read("TSBEST.DAT"), (Bytes{1, 2, 3}));
  EXPECT_EQ(TempDir::Read("TSSCR.DAT"), scores);
}

TEST(FilesToolDirectory, DashCWorksThereAndTakesPathsFromWhereItStarted) {
  TempDir dir;
  fs::create_directory("work");
  ASSERT_EQ(Tool("-C work init").status, 0);
  EXPECT_TRUE(fs::exists("work/TSSCR.DAT"));
  std::ofstream("set.txt") << Text(kDemo);
  ASSERT_EQ(Tool("-C work import set.txt").status, 0);
  ASSERT_EQ(Tool("-C work export out.txt").status, 0);
  EXPECT_TRUE(fs::exists("out.txt")) << "the output path is taken from the starting directory";
  const ProgramEnd missing = Tool("-C nowhere check");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nowhere"), std::string::npos) << missing.err;
}

TEST(FilesToolCheck, TheDemoSetIsSoundAndEveryWordIsInTheSystemWordList) {
  TempDir dir;
  MakeDemo();
  if (!fs::exists("/usr/share/dict/words")) GTEST_SKIP() << "no system word list";
  const ProgramEnd end = Tool("check --strict");
  EXPECT_EQ(end.status, 0) << end.out;
  EXPECT_NE(end.out.find("0 problems, 0 warnings"), std::string::npos) << end.out;
}

struct Damage {
  const char* name;
  std::function<void()> apply;
  const char* says;  // part of the problem line
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class FilesToolCheckCatches : public testing::TestWithParam<Damage> {};

TEST_P(FilesToolCheckCatches, OneDamagedFile) {
  TempDir dir;
  MakeDemo();
  GetParam().apply();
  const auto before = Snapshot();
  const ProgramEnd end = Tool("check --words /dev/null");
  EXPECT_EQ(end.status, 1) << end.out;
  EXPECT_NE(end.out.find(GetParam().says), std::string::npos) << end.out;
  EXPECT_EQ(end.out.find("0 problems"), std::string::npos) << end.out;
  // A check only reads: a pending journal is not rolled back, nothing is mended.
  EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    EachRule, FilesToolCheckCatches,
    testing::Values(
        Damage{"GridNotWholeLevels", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b.resize(b.size() + 8, 7); }); },
               "TSGRIDS.DAT: 8 bytes after the last whole level"},
        Damage{"GridOverNinetyNineLevels",
               [] {
                 Patch("TSGRIDS.DAT", [](Bytes& b) {
                   const Bytes level(b.begin(), b.begin() + 120);
                   while (b.size() < 100 * 120) b.insert(b.end(), level.begin(), level.end());
                 });
               },
               "TSGRIDS.DAT: holds 100 levels, at most 99"},
        Damage{"GridLengthByte", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b[GridByte(2, 5, 0)] = 6; }); },
               "level 2: record 5 byte 0 is 6, the editor writes 7"},
        Damage{"GridColourRecordEnd", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b[GridByte(1, 0, 7)] = 0; }); },
               "level 1: record 0 byte 7 is 0, the editor writes 32"},
        Damage{"GridForeignCell", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b[EndCell(3, 7, 7)] = 0x1B; }); },
               "level 3: END row 7 column 7 holds 0x1B"},
        Damage{"GridForegroundOutOfRange", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b[GridByte(4, 0, 2)] = 16; }); },
               "level 4: colour border foreground is 16, not 0..15"},
        Damage{"GridBackgroundOutOfRange", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b[GridByte(4, 0, 6)] = 8; }); },
               "level 4: colour filler background is 8, not 0..7"},
        Damage{"GridTwoBlanksInEnd", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b[EndCell(1, 7, 7)] = '+'; }); },
               "level 1: END has 2 '+'s, not exactly one"},
        Damage{"GridNoBlankInEnd", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b[EndCell(1, 5, 5)] = ' '; }); },
               "level 1: END has 0 '+'s"},
        Damage{"GridStartLacksALetter", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b[StartCell(1, 1, 4)] = ' '; }); },
               "level 1: START lacks END's 1 x 'R'"},
        Damage{"GridStartHasAnExtraLetter", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b[StartCell(8, 1, 7)] = 'Q'; }); },
               "level 8: START has what END has not: 1 x 'Q'"},
        Damage{"ScoreboardMissing", [] { fs::remove("TSSCR.DAT"); }, "TSSCR.DAT: missing"},
        Damage{"ScoreboardShort", [] { Patch("TSSCR.DAT", [](Bytes& b) { b.resize(989 * 25); }); },
               "TSSCR.DAT: 24725 bytes, not 24750"},
        Damage{"ScoreboardLengthByte", [] { Patch("TSSCR.DAT", [](Bytes& b) { b[41 * 25 + 3] = 16; }); },
               "TSSCR.DAT: entry 42 (level 5): a length byte beyond its field"},
        Damage{"ScoreboardLevelField", [] { Patch("TSSCR.DAT", [](Bytes& b) { b[7 * 25 + 1] = 'x'; }); },
               "TSSCR.DAT: entry 8 (level 1): level field 'x1'"},
        Damage{"BestScoresMissing", [] { fs::remove("TSBEST.DAT"); }, "TSBEST.DAT: missing"},
        Damage{"BestScoresLong", [] { Patch("TSBEST.DAT", [](Bytes& b) { b.push_back(0); }); },
               "TSBEST.DAT: 199 bytes, not one record of 198"},
        Damage{"TableIndexMissing", [] { fs::remove("TSDESC.IDX"); }, "TSDESC.IDX: missing"},
        Damage{"TableFreeListNamesARecordInUse",
               [] {
                 Patch("TSDESC.DAT", [](Bytes& b) {
                   b[0] = 1;
                   b[1] = b[2] = b[3] = 0;
                   b[4] = 1;
                 });
               },
               "TSDESC.DAT: record 1, named by key"},
        Damage{"TableKeyWithoutLineDigit",
               [] { WriteTable({{"CAT0", Str("a line")}, {"CAT1", Str("a cat")}}); },
               "TSDESC.IDX: key \"CAT0\" is not a word of 2..7 letters and a line digit"},
        Damage{"TableLineWithAControlByte",
               [] { WriteTable({{"CAT1", Bytes{'a', 7, 'b'}}}); },
               "TSDESC.DAT: line 1 of CAT (key CAT1) is not 1 to 40 characters"},
        Damage{"MoveFileOfNoLevel", [] { TempDir::Write("TSMOVE09.DAT", {1}); },
               "TSMOVE09.DAT: move file of level 9, which does not exist"},
        Damage{"MoveFileParked", [] { TempDir::Write("tsmove03.tmp", {1}); },
               "tsmove03.tmp: parked by an interrupted Swap"},
        // A journal that belongs to other files than the table's.
        Damage{"TableJournalOfOtherFiles",
               [] {
                 WriteAndDie(4);
                 Patch("TSDESC.IDX", [](Bytes& b) { b.resize(b.size() + 4096, 0); });
               },
               "TSDESC.JNL: TSDESC.IDX is"},
        Damage{"IntentRecordLeft", [] { TempDir::Write("TSLEVELS.JNL", {'x'}); },
               "TSLEVELS.JNL: left by an interrupted run"}),
    [](const testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

TEST(FilesToolCheck, AnEmptyJournalAndAMoveFileOfALevelAreNoProblem) {
  TempDir dir;
  MakeDemo();
  TempDir::Write("TSDESC.JNL", {});
  TempDir::Write("TSMOVE08.DAT", {1, 2});
  const ProgramEnd end = Tool("check --words /dev/null");
  EXPECT_EQ(end.status, 0) << end.out;
}

// A finished write leaves its entry voided in the journal, and an entry cut
// short by a kill was never applied: neither holds anything to undo, so the
// table is read as it stands.
// A reading command reads the table as the next start of the editor will
// leave it, says so when a journal holds committed changes, and changes no
// file: not the journal, not the table.
TEST(FilesToolCheck, TheTableIsReadAsTheNextStartWillMakeItAndNothingIsWritten) {
  struct Case {
    int killBefore;  // the change before which the writer was killed; 0: after its write
    bool zebra;      // the line is there as read
    bool told;       // the tool says the journal holds committed changes (in place or not)
  };
  // The writer makes the journal (1), writes its header (2), appends the
  // entry (3: the commit point), then writes in place (4 on).
  // 5: the data file written in place, the index not yet.
  for (const Case c :
       {Case{3, false, false}, Case{4, true, true}, Case{5, true, true}, Case{0, true, true}}) {
    TempDir dir;
    MakeDemo();
    WriteAndDie(c.killBefore);
    std::map<std::string, Bytes> before;
    for (const char* name : {"TSDESC.DAT", "TSDESC.IDX", "TSDESC.JNL"}) before[name] = TempDir::Read(name);
    for (const char* command : {"words", "check --words /dev/null", "export -", "list 1"}) {
      const ProgramEnd end = Tool(command);
      EXPECT_EQ(end.status, 0) << command << " after a kill before " << c.killBefore << ": " << end.err;
      if (std::string(command) != "list 1") {
        EXPECT_EQ(end.out.find("ZEBRA") != std::string::npos || end.out.find("Zebra") != std::string::npos,
                  c.zebra)
            << command << " after a kill before " << c.killBefore << ": " << end.out;
      }
      EXPECT_EQ(end.err.find("makes whole") != std::string::npos, c.told) << command << ": " << end.err;
      for (const auto& [name, bytes] : before) EXPECT_EQ(TempDir::Read(name), bytes) << name << " after " << command;
      EXPECT_FALSE(TempDir::Exists("TACCESS.ERR"));
    }
  }
}

// Readers beside a writer at work: a child stores one word's nine lines
// again and again, each batch with its own number in every line, while the
// tool reads. Every read shows the lines of one batch, never a mix, and
// says that an editor is at work when the child holds the directory's lock.
TEST(FilesToolWords, AReaderBesideAWriterSeesWholeBatchesOnly) {
  TempDir dir;
  MakeDemo();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    platform::DirLock lock;
    long holder = 0;
    if (platform::TakeDirLock(lock, ".", holder) != 0) std::_Exit(3);
    store::StoreStartUp();
    store::Table t;
    store::TAOpen(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
    if (write(fds[1], "r", 1) != 1) std::_Exit(4);
    store::SetTableSync(false);  // many batches a second: a reader meets them mid-way
    for (int batch = 1; batch <= 20000; ++batch) {
      app::DescriptionLines lines;
      for (int i = 1; i <= 9; ++i) lines[i] = platform::CountedStr<40>("batch " + std::to_string(batch));
      app::StoreDescriptionLines(t, platform::CountedStr<7>("ZEBRA"), lines);
    }
    store::TAClose(t);
    std::_Exit(0);
  }
  close(fds[1]);
  char ready = 0;
  ASSERT_EQ(read(fds[0], &ready, 1), 1);
  int reads = 0, told = 0;
  for (int status = 0; waitpid(child, &status, WNOHANG) == 0 && reads < 60; ++reads) {
    const ProgramEnd end = Tool("words");
    ASSERT_EQ(end.status, 0) << end.err;
    if (end.err.find("an editor is at work") != std::string::npos) ++told;
    std::set<std::string> batches;
    std::istringstream in(end.out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ZEBRA", 0) == 0) batches.insert(line.substr(9));
    EXPECT_LE(batches.size(), 1u) << end.out;
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(told, reads);
}

// A header whose padding bytes are not zero is read, never rewritten.
TEST(FilesToolCheck, ReadingLeavesAHeaderWithOddPaddingAsItIs) {
  TempDir dir;
  MakeDemo();
  Patch("TSDESC.DAT", [](Bytes& b) { b[30] = 0x55; });
  Patch("TSDESC.IDX", [](Bytes& b) { b[200] = 0x66; });
  const Bytes data = TempDir::Read("TSDESC.DAT"), index = TempDir::Read("TSDESC.IDX");
  for (const char* command : {"check --words /dev/null", "words", "export -", "list"}) {
    Tool(command);
    EXPECT_EQ(TempDir::Read("TSDESC.DAT"), data) << command;
    EXPECT_EQ(TempDir::Read("TSDESC.IDX"), index) << command;
    EXPECT_FALSE(TempDir::Exists("TSDESC.JNL")) << command;
  }
}

TEST(FilesToolCheck, WarningsFailOnlyWithStrict) {
  TempDir dir;
  ASSERT_EQ(Tool("init").status, 0);
  // WREN loses its description and ZEBRA, which no level has, gets one.
  std::string set = Text(kDemo);
  const std::size_t wren = set.find("word WREN");
  set = set.substr(0, wren) + "word ZEBRA\n1 Striped.\n";
  std::ofstream("set.txt") << set;
  ASSERT_EQ(Tool("import set.txt").status, 0);
  // Level 2's START becomes its END.
  Patch("TSGRIDS.DAT", [](Bytes& b) {
    std::copy(b.begin() + GridByte(2, 8, 0), b.begin() + GridByte(2, 15, 0),
              b.begin() + GridByte(2, 1, 0));
  });
  std::ofstream("list.txt") << "cow\nTee\nwren\n";

  const ProgramEnd lax = Tool("check --words list.txt");
  EXPECT_EQ(lax.status, 0) << lax.out;
  for (const char* says :
       {"warning: TSGRIDS.DAT: level 2: START is the same as END",
        "warning: TSGRIDS.DAT: level 1: word WREN has no description",
        "warning: TSGRIDS.DAT: level 1: word CAT is not in list.txt",
        "warning: TSDESC.DAT: word ZEBRA is described, but no level's END has it"})
    EXPECT_NE(lax.out.find(says), std::string::npos) << says << "\n" << lax.out;
  for (const char* listed : {"word COW is not", "word TEE is not", "word WREN is not"})
    EXPECT_EQ(lax.out.find(listed), std::string::npos) << "listed words pass: " << listed;
  EXPECT_EQ(Tool("check --strict --words list.txt").status, 1);
  EXPECT_EQ(Tool("check --words nosuch.txt").status, 2);
}

TEST(FilesToolCheck, ALevelWithoutAWordIsWarnedAbout) {
  TempDir dir;
  ASSERT_EQ(Tool("init").status, 0);
  std::ofstream("one.txt") << "tessarin-levels 1\nlevel 1\ncolours 14 11 2 0 0 0\nend start\n"
                              "A.B.... B......\n+...... .......\n....... ..+....\n....... .......\n"
                              "....... .......\n....... ......A\n....... .......\n";
  ASSERT_EQ(Tool("import one.txt").status, 0);
  const ProgramEnd end = Tool("check --words /dev/null");
  EXPECT_NE(end.out.find("warning: TSGRIDS.DAT: level 1: END has no word"), std::string::npos)
      << end.out;
}

TEST(FilesToolCheck, HugeSparseFilesAreJudgedByTheirSizeWithoutReadingThem) {
  TempDir dir;
  MakeDemo();
  // 150 GB each, made sparse: a reader that read them whole would run out
  // of memory or time, and a 32-bit size would wrap.
  for (const char* name : {"TSGRIDS.DAT", "TSSCR.DAT", "TSBEST.DAT"})
    ASSERT_EQ(truncate(name, 150LL * 1000 * 1000 * 1000), 0) << name;
  const ProgramEnd end = Tool("check --words /dev/null");
  EXPECT_EQ(end.status, 1);
  for (const char* says : {"TSGRIDS.DAT: holds 1250000000 levels, at most 99",
                           "TSSCR.DAT: 150000000000 bytes, not 24750",
                           "TSBEST.DAT: 150000000000 bytes, not one record of 198"})
    EXPECT_NE(end.out.find(says), std::string::npos) << says << "\n" << end.out.substr(0, 2000);
  EXPECT_EQ(Tool("export -").status, 1) << "a grid of too many levels is not exported";
}

// One file of a sound set made a sparse 150 GiB file: every reading command
// judges it from its length and header, with sizes and record counts past 32
// bits, and stops with a line that names it. The scoreboard is no part of a
// level set, so list and export go on without it.
struct SparseFile {
  const char* name;
  const char* says;  // part of check's problem line
  int listStatus;    // of list and of export
};

void PrintTo(const SparseFile& f, std::ostream* os) { *os << f.name; }

class FilesToolSparseFile : public testing::TestWithParam<SparseFile> {};

TEST_P(FilesToolSparseFile, IsJudgedWithoutBeingRead) {
  TempDir dir;
  MakeDemo();
  ASSERT_EQ(truncate(GetParam().name, 150LL << 30), 0);
  const ProgramEnd check = Tool("check --words /dev/null");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find(GetParam().says), std::string::npos) << check.out.substr(0, 2000);
  for (const char* command : {"list", "export out.txt"}) {
    const ProgramEnd end = Tool(command);
    EXPECT_EQ(end.status, GetParam().listStatus) << command << "\n" << end.err;
    if (GetParam().listStatus != 0) {
      EXPECT_NE(end.err.find(GetParam().says), std::string::npos) << command << "\n" << end.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachFile, FilesToolSparseFile,
    testing::Values(
        SparseFile{"TSDESC.DAT",
                   "TSDESC.DAT: 161061273600 bytes, 2982616177 records of 54: a sound "
                   "table has at most 1419862; the file is not read",
                   1},
        SparseFile{"TSDESC.IDX",
                   "TSDESC.IDX: 161061273600 bytes, 581448641 records of 277: a sound "
                   "table has at most 88747; the file is not read",
                   1},
        SparseFile{"TSGRIDS.DAT", "TSGRIDS.DAT: holds 1342177280 levels, at most 99", 1},
        SparseFile{"TSSCR.DAT", "TSSCR.DAT: 161061273600 bytes, not 24750", 0}),
    [](const testing::TestParamInfo<SparseFile>& row) {
      std::string name = row.param.name;
      name.erase(name.find('.'), 1);
      return name;
    });

TEST(FilesToolList, ShowsColoursByNameBothLayoutsAndTheWordsWithTheirLines) {
  TempDir dir;
  MakeDemo();
  const ProgramEnd one = Tool("list 1");
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* says :
       {"Level 1\n", "letter foreground: 14 yellow", "border foreground: 11 light cyan",
        "  C A T . . . .   . E T C . . W\n", "  . . . . + . .   . . . . . . .\n",
        "    CAT      1 A small furry pet that purrs and\n", "             2 chases mice.\n",
        "    TEE      1 The little peg"})
    EXPECT_NE(one.out.find(says), std::string::npos) << says << "\n" << one.out;
  EXPECT_EQ(one.out.find("Level 2"), std::string::npos);

  const ProgramEnd all = Tool("list");
  EXPECT_NE(all.out.find("Level 8\n"), std::string::npos);
  EXPECT_NE(all.out.find("\n8 levels\n"), std::string::npos) << all.out;
  const ProgramEnd absent = Tool("list 9");
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("level 9 does not exist; the file holds 8 levels"), std::string::npos);
}

TEST(FilesToolWords, ListsLinesInKeyOrderAndTheMissingAndUnusedWords) {
  TempDir dir;
  WriteTable({{"DOG1", Str("barks")}, {"CAT2", Str("second")}, {"CAT1", Str("a small cat")}});
  const ProgramEnd lines = Tool("words");
  ASSERT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, "CAT1     a small cat\nCAT2     second\nDOG1     barks\n3 lines\n");

  // One level with CAT and ART: CAT described, ART not, DOG unused.
  std::ofstream("set.txt") << "tessarin-levels 1\nlevel 1\ncolours 14 11 2 0 0 0\nend start\n"
                              "CAT.... +TAC...\n.R..... .R.....\n.T....+ .T.....\n....... .......\n"
                              "....... .......\n....... .......\n....... .......\n"
                              "word CAT\n1 a small cat\n2 second\nword DOG\n1 barks\n";
  ASSERT_EQ(Tool("init").status, 0);
  ASSERT_EQ(Tool("import set.txt").status, 0) << Tool("import set.txt").err;
  const ProgramEnd missing = Tool("words --missing");
  EXPECT_EQ(missing.out, "ART      level 1\n1 word without a description\n");
  const ProgramEnd unused = Tool("words --unused");
  EXPECT_EQ(unused.out, "DOG\n1 word described that no level uses\n");
}

TEST(FilesToolRoundTrip, ExportThenImportGivesBackTheSameBytesAndText) {
  TempDir dir;
  fs::create_directory("a");
  fs::create_directory("b");
  ASSERT_EQ(Tool("-C a import '" + kDemo + "'").status, 0);
  const ProgramEnd text = Tool("-C a export -");
  ASSERT_EQ(text.status, 0) << text.err;
  std::ofstream("a.txt") << text.out;
  ASSERT_EQ(Tool("-C b import a.txt").status, 0);
  EXPECT_EQ(TempDir::Read("a/TSGRIDS.DAT"), TempDir::Read("b/TSGRIDS.DAT"));
  EXPECT_EQ(TempDir::Read("a/TSGRIDS.DAT").size(), 8u * 120);
  EXPECT_EQ(Tool("-C a words").out, Tool("-C b words").out);
  EXPECT_EQ(Tool("-C b export -").out, text.out) << "export of an imported file is the same text";
  // And the text is the demo file less its comments.
  std::istringstream demo(Text(kDemo));
  std::string uncommented;
  for (std::string l; std::getline(demo, l);)
    if (l.empty() || l[0] != '#') uncommented += l + "\n";
  EXPECT_EQ(text.out, uncommented);
}

TEST(FilesToolImport, MakesTheTableHoldExactlyTheTextsDescriptions) {
  TempDir dir;
  MakeDemo();
  const std::string set = Text(kDemo);
  // CAT loses line 2, APE is gone and a new word comes in.
  std::string changed = set;
  changed.replace(changed.find("2 chases mice.\n"), 15, "");
  const std::size_t ape = changed.find("word APE");
  changed.erase(ape, changed.find("word BEE") - ape);
  changed += "\nword YAK\n3 A shaggy ox.\n";
  std::ofstream("changed.txt") << changed;
  ASSERT_EQ(Tool("import changed.txt").status, 0);
  const std::string lines = Tool("words").out;
  EXPECT_NE(lines.find("CAT1     A small furry pet"), std::string::npos);
  EXPECT_EQ(lines.find("CAT2"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("APE"), std::string::npos) << lines;
  EXPECT_NE(lines.find("YAK3     A shaggy ox."), std::string::npos) << lines;
}

struct BadImport {
  const char* name;
  std::function<void(std::string&)> change;  // of the demo text
  const char* says;                           // part of the error, with the line number
};

void PrintTo(const BadImport& b, std::ostream* os) { *os << b.name; }

class FilesToolBadImport : public testing::TestWithParam<BadImport> {};

TEST_P(FilesToolBadImport, WritesNothingAndNamesTheLine) {
  TempDir dir;
  MakeDemo();
  TempDir::Write("TSMOVE02.DAT", {9});
  std::string text = Text(kDemo);
  GetParam().change(text);
  std::ofstream("bad.txt") << text;
  const auto before = Snapshot();
  const ProgramEnd end = Tool("import bad.txt");
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.err.find(GetParam().says), std::string::npos) << end.err;
  EXPECT_NE(end.err.find("nothing written"), std::string::npos) << end.err;
  EXPECT_EQ(Snapshot(), before) << "every file as it was, no temporary file left";
  const ProgramEnd piped = Tool("import - <bad.txt");
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(Snapshot(), before);
}

void ReplaceLine(std::string& text, int line, const std::string& with) {
  std::size_t from = 0;
  for (int n = 1; n < line; ++n) from = text.find('\n', from) + 1;
  text.replace(from, text.find('\n', from) - from, with);
}

INSTANTIATE_TEST_SUITE_P(
    EachFault, FilesToolBadImport,
    testing::Values(
        BadImport{"ForeignCell", [](std::string& s) { ReplaceLine(s, 9, "CAt....  .ETC..W"); },
                  "bad.txt:9: END row 1 column 3"},
        BadImport{"StartDiffersFromEnd", [](std::string& s) { ReplaceLine(s, 20, "STARE..  E.D+..Z"); },
                  "bad.txt:17: level 2: START"},
        BadImport{"LevelMissing", [](std::string& s) { ReplaceLine(s, 28, "level 4"); },
                  "bad.txt:28: level 4 where level 3 comes next"},
        BadImport{"DescriptionTooLong",
                  [](std::string& s) { s += "\nword ZEBRA\n1 " + std::string(41, 'z') + "\n"; },
                  "1 to 40 characters"},
        BadImport{"ErrorsFarApart",
                  [](std::string& s) {
                    ReplaceLine(s, 4, "tessarin-levels 3");
                    s += "word Q\n";
                  },
                  "bad.txt:4: version 3"},
        BadImport{"MoveFileOfALevelTheTextLacks",
                  [](std::string& s) { s = "tessarin-levels 1\n" + s.substr(s.find("word ANT")); },
                  "TSMOVE02.DAT: move file of level 2, which does not exist"}),
    [](const testing::TestParamInfo<BadImport>& p) { return std::string(p.param.name); });

TEST(FilesToolImport, RefusesATableWithOneFileMissingAndAMissingInput) {
  TempDir dir;
  MakeDemo();
  fs::remove("TSDESC.IDX");
  const auto before = Snapshot();
  const ProgramEnd end = Tool("import '" + kDemo + "'");
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.err.find("TSDESC.IDX: missing"), std::string::npos) << end.err;
  EXPECT_EQ(Snapshot(), before);
  const ProgramEnd none = Tool("import nosuch.txt");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("nosuch.txt: cannot be read"), std::string::npos) << none.err;
}

TEST(FilesToolLock, WritingCommandsRefuseWhileAnotherProgramHoldsTheDirectory) {
  TempDir dir;
  MakeDemo();
  fs::remove("TSSCR.DAT");
  const auto before = Snapshot();
  platform::DirLock lock;  // as an editor working here holds it
  long holder = 0;
  ASSERT_EQ(platform::TakeDirLock(lock, ".", holder), platform::kFileOk);
  for (const std::string& args : {std::string("init"), "import '" + kDemo + "'"}) {
    const ProgramEnd end = Tool(args);
    EXPECT_EQ(end.status, 1) << args;
    EXPECT_NE(end.err.find("in use by another program"), std::string::npos) << args << end.err;
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Tool("list 1").status, 0) << "reading commands run beside an editor";
  EXPECT_NE(Tool("check --words /dev/null").out.find("TSSCR.DAT: missing"), std::string::npos);
  platform::ReleaseDirLock(lock);
  EXPECT_EQ(Tool("init").status, 0);
}

}  // namespace
