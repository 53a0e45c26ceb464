// The companion tool run as a program on real files in a temporary
// directory: every command, a table of damaged files that `check` must
// catch (one row per rule), imports that must write nothing, and the round
// trip of the demo level set.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "app/description_lines.h"
#include "platform/dir_lock.h"
#include "store/store_state.h"
#include "store/table.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_program.h"
#include "tests/tools/tool_fixture.h"

namespace {

using tool_tests::kDemo;
using tool_tests::Tool;
using tool_tests::Snapshot;
using tool_tests::MakeDemo;
using tool_tests::kOneLevel;

namespace fs = std::filesystem;
using testing_support::TempDir;
using tool_tests::ProgramEnd;
using Bytes = std::vector<uint8_t>;



// A missing file reads as an empty string, so a later search in the text fails the test instead of
// throwing.
std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}



// Makes a table from nothing but these key and text pairs, stored in the order given. A record is
// 54 bytes: the length byte, then the text, so a text may have at most 53 bytes. Neither keys nor
// characters are checked here, which lets the tests store lines that check must refuse.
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
        // Armed after the open, so the count starts with the changes of TAWrite and not with any
        // made while opening the table.
        if (killBefore > 0) platform::ArmKillBeforeChange(killBefore);
        uint8_t rec[54] = {5, 'Z', 'e', 'b', 'r', 'a'};
        store::TableKey k("ZEBRA1");
        store::TAWrite(t, rec, k);
        // _Exit runs no destructors and no exit handlers, so nothing closes the table and the
        // journal stays as the write left it.
        std::_Exit(0);
      },
      10);
}

// The grid file's byte of level n, record k (0 colours, 1..7 START columns,
// 8..14 END columns), byte b (0 the length byte).
std::size_t GridByte(int level, int record, int byte) {
  // A level is 15 records of 8 bytes, 120 in all, and levels count from 1. GridByte(2, 5, 0) is
  // 120 + 40 + 0 = 160.
  return static_cast<std::size_t>((level - 1) * 120 + record * 8 + byte);
}
// END and START cells of level n, column c, row r.
std::size_t EndCell(int level, int c, int r) { return GridByte(level, 8 + c - 1, r); }
// A record holds one column, with rows 1 to 7 in its bytes 1 to 7. StartCell(1, 1, 4) is byte 8 +
// 4 = 12, and EndCell(1, 7, 7) is 14 * 8 + 7 = 119, the last byte of level 1.
std::size_t StartCell(int level, int c, int r) { return GridByte(level, 1 + c - 1, r); }

void Patch(const std::string& name, const std::function<void(Bytes&)>& change) {
  Bytes b = TempDir::Read(name);
  change(b);
  TempDir::Write(name, b);
}

TEST(FilesToolUsage, WrongUsageIsOneLineThatSaysWhyAndEndsWithTwo) {
  TempDir dir;
  struct Case {
    const char* args;
    const char* says;
  };
  // Usage is judged before the directory is entered: a and b do not exist, yet -C a -C b list ends
  // with 2, where a well-formed command in a directory that is not there ends with 1.
  for (const Case& c : {Case{"", "no command"}, Case{"frobnicate", "unknown command 'frobnicate'"},
                        Case{"-C", "-C needs a directory"}, Case{"-x list", "unknown option '-x'"},
                        Case{"-C a -C b list", "-C is given twice"},
                        Case{"init now", "no arguments"},
                        Case{"check --fast", "'--fast'"}, Case{"check --words", "needs a file"},
                        Case{"list 0", "not a level number"}, Case{"list 100", "not a level"},
                        Case{"list 1 2", "at most one"}, Case{"words --all", "'--all'"},
                        Case{"export", "one file name"}, Case{"import a b", "one file name"},
                        Case{"import --merge a", "'--merge'"}}) {
    const ProgramEnd end = Tool(c.args);
    EXPECT_EQ(end.status, 2) << c.args;
    EXPECT_EQ(end.err.rfind("tessarin-files: ", 0), 0u) << c.args << ": " << end.err;
    EXPECT_NE(end.err.find(c.says), std::string::npos) << c.args << ": " << end.err;
    EXPECT_NE(end.err.find("; see 'tessarin-files --help'\n"), std::string::npos) << end.err;
    EXPECT_EQ(std::count(end.err.begin(), end.err.end(), '\n'), 1) << c.args << ": " << end.err;
  }
  EXPECT_TRUE(fs::is_empty(dir.Path())) << "wrong usage touches no file";

  // Help comes whatever stands around it, and lists every command.
  for (const char* args : {"--help", "-h", "-C nowhere --help", "--help -C nowhere", "import -h"}) {
    const ProgramEnd help = Tool(args);
    EXPECT_EQ(help.status, 0) << args << help.err;
    // The line end and the two spaces before each command tie the match to the start of a help
    // line, so a mention inside a sentence does not count.
    for (const char* command : {"init", "check [--strict]", "list [N]", "words [--missing",
                                "export FILE", "import [--dry-run] [--add] FILE"})
      EXPECT_NE(help.out.find("\n  " + std::string(command)), std::string::npos) << args << command;
  }
  const ProgramEnd version = Tool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tessarin-files ", 0), 0u) << version.out;
}

TEST(FilesToolInit, CreatesTheScoreFilesOnlyWhereMissingAndNeverOverwrites) {
  TempDir dir;
  ASSERT_EQ(Tool("init").status, 0);
  const Bytes scores = TempDir::Read("TSSCR.DAT");
  // 99 levels with ten entries each make 990, and an entry is 25 bytes: 3 for the level, 16 for
  // the name and 6 for the score, each field led by its length byte.
  ASSERT_EQ(scores.size(), 990u * 25);
  // Entry 0 belongs to level 1, entry 989 to level 99; the name is padded
  // with zero bytes, as the editor pads it.
  EXPECT_EQ(std::string(scores.begin(), scores.begin() + 3), "\x02" "01");
  // The literal is in two parts because \x takes every hex digit that follows it: in one piece,
  // the 99 would become part of the escape.
  EXPECT_EQ(std::string(scores.begin() + 989 * 25, scores.begin() + 989 * 25 + 3), "\x02" "99");
  EXPECT_EQ(std::string(scores.begin() + 3, scores.begin() + 10), "\x06Noname");
  EXPECT_EQ(std::string(scores.begin() + 19, scores.begin() + 25), "\x05" "10000");
  const Bytes best = TempDir::Read("TSBEST.DAT");
  ASSERT_EQ(best.size(), 198u);
  // Two bytes a level, low byte first: 9999 is 0x270F, stored as 0F 27. The shift binds tighter
  // than the |, so no brackets are needed.
  for (std::size_t i = 0; i < best.size(); i += 2) EXPECT_EQ(best[i] | best[i + 1] << 8, 9999);
  EXPECT_EQ(Snapshot().size(), 2u) << "nothing but the two files";

  // Three bytes are no valid file of best scores, yet init leaves them: it goes by whether a file
  // is there, not by what it holds.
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
  // The unnamed stream is closed at the end of the statement, so the text is written out before
  // the tool starts. The file lies beside work, not in it, which shows that the input path too is
  // taken from the starting directory.
  std::ofstream("set.txt") << Text(kDemo);
  ASSERT_EQ(Tool("-C work import set.txt").status, 0);
  ASSERT_EQ(Tool("-C work export out.txt").status, 0);
  EXPECT_TRUE(fs::exists("out.txt")) << "the output path is taken from the starting directory";
  // The command line is well formed, so a directory that cannot be entered ends with 1 and not
  // with the 2 of wrong usage.
  const ProgramEnd missing = Tool("-C nowhere check");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nowhere"), std::string::npos) << missing.err;
}

TEST(FilesToolCheck, TheDemoSetIsSoundAndEveryWordIsInTheSystemWordList) {
  TempDir dir;
  MakeDemo();
  // --strict turns a word missing from the word list into a failure, so the test has a meaning
  // only with the system's list in place.
  if (!fs::exists("/usr/share/dict/words")) GTEST_SKIP() << "no system word list";
  const ProgramEnd end = Tool("check --strict");
  EXPECT_EQ(end.status, 0) << end.out;
  EXPECT_NE(end.out.find("0 problems, 0 warnings"), std::string::npos) << end.out;
}

// One row of the table: apply runs in a directory that holds the sound demo set and breaks one
// thing in it. name becomes the end of the test's name, so it may hold letters, digits and
// underscores and must differ from row to row.
struct Damage {
  const char* name;
  std::function<void()> apply;
  const char* says;  // part of the problem line
};

// GoogleTest finds PrintTo through the type of its argument and shows the name in messages;
// without it the row would be printed as raw bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class FilesToolCheckCatches : public testing::TestWithParam<Damage> {};

TEST_P(FilesToolCheckCatches, OneDamagedFile) {
  TempDir dir;
  MakeDemo();
  GetParam().apply();
  // Taken after the damage, so the comparison at the end measures what check did and not what
  // apply did.
  const auto before = Snapshot();
  const ProgramEnd end = Tool("check --words /dev/null");
  EXPECT_EQ(end.status, 1) << end.out;
  EXPECT_NE(end.out.find(GetParam().says), std::string::npos) << end.out;
  EXPECT_EQ(end.out.find("0 problems"), std::string::npos) << end.out;
  // A check only reads: a pending journal is not rolled back, nothing is mended.
  EXPECT_EQ(Snapshot(), before);
}

// The numbers in the expected lines follow from the damage. Entry 42 starts at byte 41 * 25 and
// belongs to level 41 / 10 + 1 = 5; its name has 15 characters at most, so 16 is too long a
// length. Cutting the scoreboard to 989 entries leaves 989 * 25 = 24725 bytes.
INSTANTIATE_TEST_SUITE_P(
    EachRule, FilesToolCheckCatches,
    testing::Values(
        Damage{"GridNotWholeLevels", [] { Patch("TSGRIDS.DAT", [](Bytes& b) { b.resize(b.size() + 8, 7); }); },
               "TSGRIDS.DAT: 8 bytes after the last whole level"},
        Damage{"GridOverNinetyNineLevels",
               [] {
                 Patch("TSGRIDS.DAT", [](Bytes& b) {
                   // A copy, because a vector may not be given its own elements to insert by
                   // iterator: the insert may move the storage. The loop stops at 12000 bytes,
                   // which is 100 levels, one more than may be.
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
               "level 3: END row 7 column 7 holds '\\x1b'"},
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
                   // Bytes 0 to 3 now read as 1, low byte first, so the free list in the header
                   // starts at record 1 while a key still names that record.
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
                 // Killed before change 4, the writer leaves a committed entry in the journal and
                 // the table files untouched.
                 WriteAndDie(4);
                 // The index then grows by 4096 bytes, so it is no longer the file the entry was
                 // made for.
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
  // The demo has eight levels, so level 8 is the last that may have a move file; one for level 9
  // is a row in the damage table above.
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
    // Before change 3 the entry is not yet in the journal, so the line is lost and nothing is
    // said. From change 4 on it is committed: the reader shows the line whether no table file, one
    // of them or both have been written.
    WriteAndDie(c.killBefore);
    std::map<std::string, Bytes> before;
    for (const char* name : {"TSDESC.DAT", "TSDESC.IDX", "TSDESC.JNL"}) before[name] = TempDir::Read(name);
    for (const char* command : {"words", "check --words /dev/null", "export -", "list 1"}) {
      const ProgramEnd end = Tool(command);
      EXPECT_EQ(end.status, 0) << command << " after a kill before " << c.killBefore << ": " << end.err;
      // No level has the word ZEBRA, so list 1 does not show it and is left out of this check.
      if (std::string(command) != "list 1") {
        EXPECT_EQ(end.out.find("ZEBRA") != std::string::npos || end.out.find("Zebra") != std::string::npos,
                  c.zebra)
            << command << " after a kill before " << c.killBefore << ": " << end.out;
      }
      // The notice goes to the error stream, which keeps the text of export - on standard output
      // free of it.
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
  // ready carries one byte from the child once it holds the lock and has the table open. go
  // carries none: the child takes its closing as the sign to end.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    // Without this the child would hold a write end of go itself, and its read at the end would
    // never see the pipe close.
    close(go[1]);
    platform::DirLock lock;
    long holder = 0;
    if (platform::TakeDirLock(lock, ".", holder) != 0) std::_Exit(3);
    store::StoreStartUp();
    store::Table t;
    store::TAOpen(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
    if (write(ready[1], "r", 1) != 1) std::_Exit(4);
    store::SetTableSync(false);  // many batches a second: a reader meets them mid-way
    for (int batch = 1; batch <= 20000; ++batch) {
      app::DescriptionLines lines;
      // All nine lines carry the number of the batch, so lines from two batches in one reading can
      // be told apart.
      for (int i = 1; i <= 9; ++i) lines[i] = platform::CountedStr<40>("batch " + std::to_string(batch));
      app::StoreDescriptionLines(t, platform::CountedStr<7>("ZEBRA"), lines);
    }
    store::TAClose(t);
    // The lock is held until the reader is done.
    char end = 0;
    // read blocks while the parent keeps go open and returns 0 once it is closed, which ends the
    // loop.
    while (read(go[0], &end, 1) > 0) {
    }
    // _Exit keeps the forked copy from running on into the test framework and from destroying its
    // copy of dir, whose directory the parent still uses.
    std::_Exit(0);
  }
  // The parent drops its copy of the child's end; otherwise a child that died early would leave
  // the read below waiting for good.
  close(ready[1]);
  close(go[0]);
  char up = 0;
  ASSERT_EQ(read(ready[0], &up, 1), 1);
  constexpr int kReads = 30;
  int told = 0;
  for (int r = 0; r < kReads; ++r) {
    const ProgramEnd end = Tool("words");
    ASSERT_EQ(end.status, 0) << end.err;
    if (end.err.find("an editor is at work") != std::string::npos) ++told;
    // The key column is nine characters wide, so substr(9) leaves "batch 7" of the line "ZEBRA3
    // batch 7". Nine lines of one batch thus give one element in the set.
    std::set<std::string> batches;
    std::istringstream in(end.out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ZEBRA", 0) == 0) batches.insert(line.substr(9));
    // None is allowed as well: the child reports ready before it stores its first batch.
    EXPECT_LE(batches.size(), 1u) << end.out;
  }
  // This must come before waitpid, as the child waits for go to close before it ends.
  close(go[1]);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child takes the lock before it reports ready and keeps it until go closes, so each of the
  // 30 readings meets it.
  EXPECT_EQ(told, kReads);
}

// A header whose padding bytes are not zero is read, never rewritten.
// A table file planted as a FIFO is refused, never waited on: a read-only
// open of a FIFO would wait for a writer that never comes.
TEST(FilesToolCheck, ATableFileThatIsAFifoIsRefusedWithoutAWait) {
  TempDir dir;
  MakeDemo();
  std::remove("TSDESC.DAT");
  ASSERT_EQ(mkfifo("TSDESC.DAT", 0600), 0);
  for (const char* command : {"check --words /dev/null", "words", "list", "export -"}) {
    // timeout ends a wait with 124.
    const int raw = std::system(("timeout 10 '" + tool_tests::ProgramPath("tessarin-files") + "' " +
                                 command + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << command;
    // timeout passes on the command's own status, so 1 means that the tool itself refused the file
    // in time.
    EXPECT_EQ(WEXITSTATUS(raw), 1) << command;
  }
}

TEST(FilesToolCheck, ReadingLeavesAHeaderWithOddPaddingAsItIs) {
  TempDir dir;
  MakeDemo();
  // Byte 30 lies in the 54-byte header record of the data file and byte 200 in the 277-byte first
  // page of the index, both ahead of any line or key.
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
  // The score files have to exist, because check counts a missing one as a problem and this test
  // is about warnings alone.
  ASSERT_EQ(Tool("init").status, 0);
  // WREN loses its description and ZEBRA, which no level has, gets one.
  std::string set = Text(kDemo);
  const std::size_t wren = set.find("word WREN");
  set = set.substr(0, wren) + "word ZEBRA\n1 Striped.\n";
  std::ofstream("set.txt") << set;
  ASSERT_EQ(Tool("import set.txt").status, 0);
  // Level 2's START becomes its END.
  Patch("TSGRIDS.DAT", [](Bytes& b) {
    // END's seven records, bytes 184 to 239 of the file, go over START's at 128 to 183. The
    // letters still match, so this is no problem, just a warning. GridByte(2, 15, 0) is one past
    // the last record and serves as the end.
    std::copy(b.begin() + GridByte(2, 8, 0), b.begin() + GridByte(2, 15, 0),
              b.begin() + GridByte(2, 1, 0));
  });
  // Lower and mixed case, to show that the list is matched without regard to it. CAT is left out
  // and so gets its warning.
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
  // A word list that cannot be read ends with 2, which keeps it apart from the 1 of a set with
  // problems.
  EXPECT_EQ(Tool("check --words nosuch.txt").status, 2);
}

TEST(FilesToolCheck, ALevelWithoutAWordIsWarnedAbout) {
  TempDir dir;
  ASSERT_EQ(Tool("init").status, 0);
  // END's A and B have an empty cell between them, so no two letters touch and there is no word to
  // find. START holds the same two letters, which keeps the level importable.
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
  // 150,000,000,000 bytes are 1,250,000,000 levels of 120. The byte count is far past
  // 4,294,967,295, the largest number of 32 bits.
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
  // 150 times 2^30 is 161,061,273,600; the LL makes the shift 64 bits wide, as a 32-bit int would
  // overflow. truncate makes the file longer without writing data, and the new part reads as
  // zeros.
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

// The counts are the length divided by the record size, rounded down: 161,061,273,600 / 54 =
// 2,982,616,177 and / 277 = 581,448,641, while 120 divides it evenly into 1,342,177,280 levels.
// The first of these is too large for a signed 32-bit number.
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
      // GoogleTest takes no dot in a test name, so TSDESC.DAT becomes TSDESCDAT. The extension is
      // kept to tell it from TSDESC.IDX.
      std::string name = row.param.name;
      name.erase(name.find('.'), 1);
      return name;
    });

TEST(FilesToolList, ShowsColoursByNameBothLayoutsAndTheWordsWithTheirLines) {
  TempDir dir;
  MakeDemo();
  const ProgramEnd one = Tool("list 1");
  ASSERT_EQ(one.status, 0) << one.err;
  // Each grid row shows END on the left and START on the right. The second one is row 5, with
  // END's + in column 5.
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
  // 9 is a valid level number, so asking for it is no wrong usage: it fails with 1 because this
  // file stops at 8. list 100 ends with 2.
  const ProgramEnd absent = Tool("list 9");
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("level 9 does not exist; the file holds 8 levels"), std::string::npos);
}

TEST(FilesToolWords, ListsLinesInKeyOrderAndTheMissingAndUnusedWords) {
  TempDir dir;
  // Stored out of order, so the sorted listing below comes from the keys and not from the order of
  // writing. There is no grid file yet, and plain words does without it.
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
  // The second import in the message runs only if the first fails, as GoogleTest evaluates what is
  // streamed to an assertion on failure.
  ASSERT_EQ(Tool("import set.txt").status, 0) << Tool("import set.txt").err;
  // CAT stands in row 1 and ART in column 2, sharing the A, so words are read both across and
  // down.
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
  // Blank lines are kept, so the export must have them in the same places. getline strips the line
  // end, which is put back for each line.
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
  // 15 is the length of the line with its line end, so the line goes without leaving an empty one.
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


// An empty level with the one + that END must have. There is no line end at its close, so the
// tests add one, and some swap the number in its first line.
const char* const kSecondLevel =
    "level 2\ncolours 1 2 3 4 5 6\nend start\n+...... +......\n....... .......\n"
    "....... .......\n....... .......\n....... .......\n....... .......\n....... .......";

// Gives kOneLevel with one line exchanged. Lines count from 1, as in the tool's messages, and the
// new text may hold a line end, which turns the line into two and moves the rest down by one.
std::string WithLine(int line, const std::string& with) {
  std::istringstream in(kOneLevel);
  std::string text;
  int n = 0;
  for (std::string l; std::getline(in, l);) text += (++n == line ? with : l) + "\n";
  return text;
}
std::string FirstLines(int lines) {
  std::istringstream in(kOneLevel);
  std::string text;
  std::string l;
  for (int n = 0; n < lines && std::getline(in, l); ++n) text += l + "\n";
  return text;
}

// error starts with the line number, followed by the column where there is one: "bad.txt:" and
// "1:17: version 2" join to "bad.txt:1:17: version 2".
struct BadText {
  const char* name;
  std::string text;
  const char* error;  // the one error line, after "bad.txt:"
};

void PrintTo(const BadText& b, std::ostream* os) { *os << b.name; }

class FilesToolBadText : public testing::TestWithParam<BadText> {};

// Each rule broken once gives one error, on the line and column that hold
// the fault, and the directory stays byte for byte as it was.
TEST_P(FilesToolBadText, GivesOneErrorWhereTheFaultIsAndWritesNothing) {
  TempDir dir;
  MakeDemo();
  TempDir::Write("bad.txt", Str(GetParam().text));
  const auto before = Snapshot();
  // By name, from standard input, and with --add: the text is judged the same way in all three,
  // and the messages differ just in the source they name.
  for (const char* how : {"import bad.txt", "import - <bad.txt", "import --add bad.txt"}) {
    const ProgramEnd end = Tool(how);
    EXPECT_EQ(end.status, 1) << how;
    const std::string source = std::string(how).find('<') != std::string::npos
                                   ? "(standard input):" : "bad.txt:";
    // The whole error output is compared, so a second error or a repeated one would fail the row.
    EXPECT_EQ(end.err, source + GetParam().error + "\ntessarin-files: " +
                           (source == "bad.txt:" ? "bad.txt" : "(standard input)") +
                           ": 1 error; nothing written\n")
        << how;
    EXPECT_EQ(Snapshot(), before) << how << ": every file as it was, no temporary file left";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachRule, FilesToolBadText,
    testing::Values(
        BadText{"Empty", "", "1: the text holds no 'tessarin-levels 1' line: not a level set"},
        BadText{"NoMagic", WithLine(1, "levels 1"),
                "1:1: expected 'tessarin-levels 1' as the first line: not a level set"},
        BadText{"OtherVersion", WithLine(1, "tessarin-levels 2"),
                "1:17: version 2 of the format is not known; this is 1"},
        BadText{"ByteOrderMark", WithLine(1, "\xEF\xBB\xBFtessarin-levels 1"),
                "1:1: the text starts with a UTF-8 byte order mark (EF BB BF); save it without one"},
        BadText{"LevelOutOfOrder", WithLine(3, "level 2"),
                "3:7: level 2 where level 1 comes next: levels are numbered 1, 2, ... in order"},
        BadText{"ColoursMissing", WithLine(4, "colors 1 2 3 4 5 6"),
                "4: expected 'colours' and six numbers"},
        BadText{"ColourNotANumber", WithLine(4, "colours 14 11 x 0 0 0"),
                "4:15: colour 'x' is not a number"},
        BadText{"ForegroundOutOfRange", WithLine(4, "colours 16 11 2 0 0 0"),
                "4:9: colour letter foreground is 16, not 0..15"},
        BadText{"BackgroundOutOfRange", WithLine(4, "colours 14 11 2 0 8 0"),
                "4:19: colour border background is 8, not 0..7"},
        BadText{"NoHeading", WithLine(5, "END START"),
                "5:1: expected the heading 'end start' of the layouts"},
        BadText{"ShortRow", WithLine(7, "A.....  .A....."),
                "7: expected row 2 of the layouts: seven END cells, spaces, seven START cells"},
        BadText{"ForeignEndCell", WithLine(7, "a......  .A....."),
                "7:1: END row 2 column 1: 'a' is not a cell (A-Z, '.' or '+')"},
        BadText{"ForeignStartCell", WithLine(7, "A......  .A...\x1b."),
                "7:15: START row 2 column 6: '\\x1b' is not a cell (A-Z, '.' or '+')"},
        BadText{"TwoBlanks", WithLine(9, "+......  +......"),
                "9:1: level 1: END row 4 column 1 is a second '+': END has exactly one"},
        BadText{"NoBlank", WithLine(8, "R......  C......"), "3: level 1: END has 0 '+'s, not exactly one"},
        BadText{"StartLacksALetter", WithLine(10, ".......  ......."),
                "3: level 1: START lacks END's 1 x 'R'"},
        BadText{"StartHasALetterTooMany", WithLine(12, ".......  ......Z"),
                "12:16: level 1: START row 7 column 7 holds 'Z': START has what END has not"},
        BadText{"EndsInsideALevel", FirstLines(9), "9: the text ends inside level 1"},
        BadText{"RowsCutShort", FirstLines(9) + "\n" + std::string(kOneLevel).substr(std::string(kOneLevel).find("word")),
                "11: level 1 has 4 of its 7 rows"},
        BadText{"UnknownLine", WithLine(13, "levle 2"),
                "13:1: expected 'level N' or 'word WORD', not 'levle'"},
        BadText{"WordOfADigit", WithLine(14, "word C4T"),
                "14:6: expected 'word' and a word of 2 to 7 letters A-Z"},
        BadText{"WordTooLong", WithLine(14, "word CATERPILLAR"),
                "14:6: expected 'word' and a word of 2 to 7 letters A-Z"},
        BadText{"LineNumberZero", WithLine(15, "0 A small furry pet"),
                "15:1: expected a line number 1 to 9, one space and the text"},
        BadText{"NoSpaceAfterNumber", WithLine(15, "1A small furry pet"),
                "15:1: expected a line number 1 to 9, one space and the text"},
        BadText{"LineWithoutText", WithLine(15, "1 "),
                "15:3: line 1 of CAT has no text: a line holds 1 to 40 characters"},
        BadText{"LineTooLong", WithLine(15, "1 " + std::string(41, 'z')),
                "15:43: line 1 of CAT is 41 characters, at most 40"},
        BadText{"LineOfTilde", WithLine(15, "1 ~"),
                "15:3: line 1 of CAT: '~' is not a character a line may hold (codes 32..125)"},
        BadText{"LineWithADash", WithLine(15, "1 a \xE2\x80\x94 b"),
                "15:5: line 1 of CAT: '\\xe2' is not a character a line may hold (codes 32..125)"},
        BadText{"LineTwice", WithLine(16, "1 again"), "16:1: line 1 of CAT is given twice"},
        BadText{"WordTwice", std::string(kOneLevel) + "word CAT\n1 again\n",
                "17:6: word CAT is given twice"},
        BadText{"WordWithoutLines", std::string(kOneLevel) + "word DOG\n", "17: word DOG has no lines"},
        BadText{"LevelAfterWords", std::string(kOneLevel) + kSecondLevel + "\n",
                "17: a level after the words: levels come first"},
        // A line left out or given twice is one fault; what follows is read
        // in step again.
        BadText{"LevelLineTwice", WithLine(3, "level 1\nlevel 1"),
                "4: expected 'colours' and six numbers"},
        BadText{"HeadingLeftOut", WithLine(5, ""),
                "6:1: expected the heading 'end start' of the layouts"},
        BadText{"RowTwice", WithLine(7, "A......  .A.....\nA......  .A....."),
                "13: level 1 has more than 7 rows"},
        BadText{"LevelNumberMistyped",
                FirstLines(13) + std::regex_replace(kSecondLevel, std::regex("level 2"), "level 9") +
                    "\n" + std::regex_replace(kSecondLevel, std::regex("level 2"), "level 3") + "\n",
                "14:7: level 9 where level 2 comes next: levels are numbered 1, 2, ... in order"},
        BadText{"WordLineLeftOut", std::string(kOneLevel) + "1 barks\n3 loudly\n",
                "17:1: line 1 of CAT is given twice"}),
    [](const testing::TestParamInfo<BadText>& p) { return std::string(p.param.name); });

TEST(FilesToolImport, RefusesMoveFilesOfLevelsTheTextLacks) {
  TempDir dir;
  MakeDemo();
  // one.txt has level 1 alone, so a plain import would remove level 2 and leave this move file
  // without its level.
  TempDir::Write("TSMOVE02.DAT", {9});
  TempDir::Write("one.txt", Str(kOneLevel));
  const auto before = Snapshot();
  const ProgramEnd end = Tool("import one.txt");
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.err.find("TSMOVE02.DAT: move file of level 2, which does not exist"),
            std::string::npos) << end.err;
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Tool("import --add one.txt").status, 0) << "with --add level 2 stays";
}

TEST(FilesToolImport, RefusesATableWithOneFileMissingAndAMissingInput) {
  TempDir dir;
  MakeDemo();
  // A table is two files. With both absent import makes a new one, but with one of them gone it
  // refuses and leaves the other as it is.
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

// A text of `lines` description lines: words AA, AB, ... in key order, nine
// lines each, the order in which a tree fills its pages least.
std::string TextOfLines(int lines) {
  std::string text = "tessarin-levels 1\n";
  for (int w = 0; lines > 0; ++w) {
    std::string word = "AAAA";
    // Writes w in base 26 with four letters, last letter first: 0 gives AAAA, 1 AAAB and 26 AABA.
    // Equal lengths make the order of counting the order of the keys.
    for (int i = 3, n = w; i >= 0; --i, n /= 26) word[i] = static_cast<char>('A' + n % 26);
    text += "word " + word + "\n";
    // Counts lines down and stops at 0, so the last word may get fewer than nine: 118096 lines are
    // 13121 full words and one with 7.
    for (int d = 1; d <= 9 && lines > 0; ++d, --lines) text += std::to_string(d) + " x\n";
  }
  return text;
}

TEST(FilesToolImport, MoreLinesThanTheIndexCanTakeAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  MakeDemo();
  const auto before = Snapshot();
  // 118,096 lines fit an index of five levels in any order; one more may not.
  TempDir::Write("fits.txt", Str(TextOfLines(118096)));
  TempDir::Write("over.txt", Str(TextOfLines(118097)));
  // A dry run applies the limit too, so both sides of it can be tried with the directory
  // unchanged.
  const ProgramEnd fits = Tool("import --dry-run fits.txt");
  EXPECT_EQ(fits.status, 0) << fits.err;
  // With --add the demo's 59 lines count too.
  for (const auto& [how, lines] : {std::pair{"import over.txt", 118097},
                                   {"import --dry-run over.txt", 118097},
                                   {"import --add over.txt", 118097 + 59}}) {
    const ProgramEnd over = Tool(how);
    EXPECT_EQ(over.status, 1) << how;
    EXPECT_NE(over.err.find("TSDESC.IDX: " + std::to_string(lines) +
                            " description lines would need an index of more than 5 levels; it "
                            "takes at most 118096"),
              std::string::npos)
        << how << ": " << over.err;
    EXPECT_NE(over.err.find("nothing written"), std::string::npos) << over.err;
  }
  // Both texts were written after the snapshot, so they have to go before the comparison.
  fs::remove("fits.txt");
  fs::remove("over.txt");
  EXPECT_EQ(Snapshot(), before) << "no temporary file, report or journal left";
}

TEST(FilesToolImport, DryRunSaysWhatWouldChangeAndWritesNothing) {
  TempDir dir;
  MakeDemo();
  // The demo's level 1 with CAT's lines changed, a new word, the rest gone.
  std::string text = Text(kDemo);
  text = text.substr(0, text.find("\nlevel 2\n")) + "\n";
  text += "word CAT\n1 Another cat.\nword YAK\n1 A shaggy ox.\n";
  TempDir::Write("one.txt", Str(text));
  const auto before = Snapshot();
  const ProgramEnd replace = Tool("import --dry-run one.txt");
  ASSERT_EQ(replace.status, 0) << replace.err;
  // The demo has 39 described words: CAT changes, the other 38 are dropped, and YAK is new. Levels
  // 2 to 8 are the 7 removed.
  for (const char* says : {"level 2: removed\n", "level 8: removed\n", "word CAT: changed\n",
                           "word YAK: described\n", "word WREN: dropped\n",
                           "0 levels added, 7 removed, 0 changed; 1 word described, 1 changed, "
                           "38 dropped; nothing written (--dry-run)\n"})
    EXPECT_NE(replace.out.find(says), std::string::npos) << says << "\n" << replace.out;
  EXPECT_EQ(replace.out.find("level 1:"), std::string::npos) << "level 1 is the same";

  const ProgramEnd add = Tool("import --dry-run --add one.txt");
  ASSERT_EQ(add.status, 0) << add.err;
  // The text's level 1 goes in behind the eight there are and becomes level 9. Here the whole
  // output is compared, so an unexpected line would fail.
  EXPECT_EQ(add.out, "level 9: added\nword CAT: changed\nword YAK: described\n"
                     "1 level added, 0 removed, 0 changed; 1 word described, 1 changed, "
                     "0 dropped; nothing written (--dry-run)\n");
  EXPECT_EQ(Snapshot(), before);

  // And the import does what the dry run said.
  ASSERT_EQ(Tool("import --add one.txt").status, 0);
  const ProgramEnd list = Tool("list");
  EXPECT_NE(list.out.find("\n9 levels\n"), std::string::npos) << list.out;
  EXPECT_EQ(TempDir::Read("TSGRIDS.DAT").size(), 9u * 120);
  const Bytes grid = TempDir::Read("TSGRIDS.DAT");
  // Bytes 0 to 119 are level 1 and bytes 960 to 1079 level 9.
  EXPECT_TRUE(std::equal(grid.begin(), grid.begin() + 120, grid.begin() + 8 * 120))
      << "level 9 is the text's level, the demo's level 1";
  EXPECT_TRUE(std::equal(before.at("TSGRIDS.DAT").begin(), before.at("TSGRIDS.DAT").end(),
                         grid.begin()))
      << "levels 1 to 8 as they were";
  const std::string words = Tool("words").out;
  // WREN is not in the text; with --add its lines stay.
  for (const char* says : {"CAT1     Another cat.\n", "YAK1     A shaggy ox.\n", "WREN1    "})
    EXPECT_NE(words.find(says), std::string::npos) << says << "\n" << words;
  EXPECT_EQ(words.find("CAT2"), std::string::npos) << "CAT takes the text's lines alone";
  EXPECT_EQ(Tool("import --dry-run --add one.txt").out,
            "level 10: added\n1 level added, 0 removed, 0 changed; 0 words described, 0 changed, "
            "0 dropped; nothing written (--dry-run)\n")
      << "the same text again adds its level once more and changes no word";
}

TEST(FilesToolImport, AddRefusesMoreThanNinetyNineLevels) {
  TempDir dir;
  MakeDemo();
  std::string text = "tessarin-levels 1\n";
  // substr(8) drops the line "level 2" with its line end, 8 characters, and a running number takes
  // its place. 92 levels behind the demo's 8 make 100, one too many.
  for (int n = 1; n <= 92; ++n) text += "level " + std::to_string(n) + "\n" + std::string(kSecondLevel).substr(8) + "\n";
  TempDir::Write("many.txt", Str(text));
  const auto before = Snapshot();
  const ProgramEnd end = Tool("import --add many.txt");
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.err.find("TSGRIDS.DAT: would hold 100 levels, at most 99"), std::string::npos)
      << end.err;
  EXPECT_EQ(Snapshot(), before);
}

TEST(FilesToolExport, WhereThereIsNoGridFileTheTargetIsLeftAndTheDirectoryNamed) {
  TempDir dir;
  fs::create_directory("empty");
  // The target holds a text of its own, which must outlive an export that has nothing to write.
  TempDir::Write("mine.txt", Str(Text(kDemo)));
  for (const char* args : {"-C empty export mine.txt", "-C empty export -", "-C empty list",
                           "-C empty list 1", "-C empty words", "-C empty words --missing"}) {
    const ProgramEnd end = Tool(args);
    EXPECT_EQ(end.status, 1) << args;
    EXPECT_EQ(end.out, "") << args;
    EXPECT_NE(end.err.find("TSGRIDS.DAT: missing in " + fs::canonical("empty").string() +
                           ": no level set here"),
              std::string::npos)
        << args << ": " << end.err;
  }
  EXPECT_EQ(Text("mine.txt"), Text(kDemo));
  EXPECT_TRUE(fs::is_empty("empty"));
  const ProgramEnd check = Tool("-C empty check");
  EXPECT_EQ(check.status, 1);
  // check reports the missing grid as a finding on standard output, where the commands above use
  // the error stream.
  EXPECT_NE(check.out.find("TSGRIDS.DAT: missing in"), std::string::npos) << check.out;
}

TEST(FilesToolExport, ReplacesItsTargetWhole) {
  TempDir dir;
  MakeDemo();
  TempDir::Write("out.txt", Bytes(100000, 'x'));  // longer than the text
  ASSERT_EQ(Tool("export out.txt").status, 0);
  EXPECT_EQ(Text("out.txt"), Tool("export -").out);
  int files = 0;
  // Counts the names that start with a dot, other than .tessarin; the iterator itself leaves out
  // the entries for the directory and its parent.
  for (const auto& e : fs::directory_iterator("."))
    files += e.path().filename().string()[0] == '.' && e.path().filename() != ".tessarin";
  EXPECT_EQ(files, 0) << "no temporary file left";
}

TEST(FilesToolExport, ABrokenTableStillGivesTheLevelsAndNamesWhatCannotBeRead) {
  TempDir dir;
  MakeDemo();
  const std::string whole = Tool("export -").out;
  fs::remove("TSDESC.IDX");
  const auto before = Snapshot();
  const ProgramEnd end = Tool("export -");
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.out, whole.substr(0, whole.find("\nword "))) << "every level, no word";
  EXPECT_NE(end.err.find("TSDESC.IDX: missing"), std::string::npos) << end.err;
  EXPECT_NE(end.err.find("the descriptions cannot be read"), std::string::npos) << end.err;

  // Whether a word has a description is unknown without the index, so list names the words and
  // says nothing of a lack, and check gives no such warning.
  const ProgramEnd list = Tool("list 1");
  EXPECT_EQ(list.status, 1);
  EXPECT_NE(list.out.find("  Words: 4\n    CAT\n    WREN\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("no description"), std::string::npos) << list.out;
  const ProgramEnd check = Tool("check --words /dev/null");
  EXPECT_EQ(check.out.find("has no description"), std::string::npos) << check.out;
  EXPECT_EQ(Snapshot(), before);

  // One unreadable line among sound ones: it is named, the rest exported.
  WriteTable({{"CAT1", Str("a cat")}, {"CAT2", Bytes{'a', 7}}});
  // The status is 1 although the sound line came out: an export that had to leave something out
  // does not count as a success.
  const ProgramEnd line = Tool("export -");
  EXPECT_EQ(line.status, 1);
  EXPECT_NE(line.out.find("word CAT\n1 a cat\n"), std::string::npos) << line.out;
  EXPECT_NE(line.err.find("line 2 of CAT (key CAT2)"), std::string::npos) << line.err;
}

TEST(FilesToolOutput, BytesFromTheFilesAreEscapedAndEveryProblemIsOneLine) {
  TempDir dir;
  MakeDemo();
  // A line end and an escape in level 1's END, where CAT and its C stand.
  Patch("TSGRIDS.DAT", [](Bytes& b) {
    // These cells held C and A. END now lacks them while START still has both, which explains the
    // second expected line.
    b[EndCell(1, 1, 1)] = 0x0A;
    b[EndCell(1, 2, 1)] = 0x1B;
  });
  const ProgramEnd check = Tool("check --words /dev/null");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out.find('\x1b'), std::string::npos);
  // Had the line end from the cell come out raw, its message would break in two and the second
  // part would start with none of these.
  std::istringstream lines(check.out);
  for (std::string l; std::getline(lines, l);)
    EXPECT_TRUE(l.rfind("TSGRIDS.DAT: ", 0) == 0 || l.rfind("warning: ", 0) == 0 ||
                l.find(" problems, ") != std::string::npos)
        << "a line broken apart: '" << l << "'";
  for (const char* says : {"TSGRIDS.DAT: level 1: END row 1 column 1 holds '\\x0a'",
                           "TSGRIDS.DAT: level 1: START has what END has not: 1 x 'A', 1 x 'C'",
                           "level 1: word \\x0a\\x1bT is not in /dev/null"})
    EXPECT_NE(check.out.find(says), std::string::npos) << says << "\n" << check.out;

  // The store's checker lines name the index and show its keys as text.
  WriteTable({{"CAT1", Str("a cat")}});
  // An index page is 277 bytes and the header takes the first, so page 1 starts at byte 277, with
  // its number of items.
  Patch("TSDESC.IDX", [](Bytes& b) { b[277 + 0] = 0; });  // page 1 holds no item
  const ProgramEnd table = Tool("check --words /dev/null");
  EXPECT_NE(table.out.find("\nTSDESC.IDX: page 1 holds 0 items"), std::string::npos) << table.out;
}

TEST(FilesToolOutput, AnOutputThatCannotBeWrittenFailsEveryCommand) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  MakeDemo();
  for (const char* args : {"export -", "check --words /dev/null", "words", "list",
                           "words --missing", "--help"}) {
    // Run by hand: RunProgram sends standard output to a file of its own.
    const std::string command = "'" + tool_tests::ProgramPath("tessarin-files") + "' " + args +
                                " >/dev/full 2>err.txt";
    // /dev/full takes no data: writes to it fail with the error for a full disk. Since output may
    // wait in a buffer, a command can learn of the failure as late as the final flush.
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << args;
    EXPECT_NE(Text("err.txt").find("standard output: cannot be written: No space left on device"),
              std::string::npos)
        << args << ": " << Text("err.txt");
  }
}

TEST(FilesToolLock, WritingCommandsRefuseWhileAnotherProgramHoldsTheDirectory) {
  TempDir dir;
  MakeDemo();
  // With this file gone init has something to write, so its refusal comes from the lock, and the
  // snapshot shows that the file was not made.
  fs::remove("TSSCR.DAT");
  const auto before = Snapshot();
  platform::DirLock lock;  // as an editor working here holds it
  long holder = 0;
  // The tool runs as a child process, so the lock held by this process counts as another
  // program's.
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
  // The same command as before succeeds once the lock is released, which shows that the lock alone
  // was in its way.
  EXPECT_EQ(Tool("init").status, 0);
}

}  // namespace
