#include "store/fatal.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "store/index_file.h"
#include "store/index_search.h"
#include "store/index_update.h"
#include "store/table.h"
#include "platform/program_stop.h"
#include "tests/store/store_fixture.h"

namespace {

using namespace store_test;
using platform::FileOp;
using store::Table;
using store::TableKey;
using testing::ExitedWithCode;
using testing_support::TempDir;

constexpr uint16_t kRecSize = 54;

Table g_table;

// The application's hook: closes the table, and leaves a mark each time it runs.
void CloseTableHook() {
  std::ofstream("HOOK.TXT", std::ios::app) << "ran\n";
  store::TAClose(g_table);
}

std::vector<std::string> ReportLines() {
  Bytes raw = TempDir::Read("TACCESS.ERR");
  std::string text(raw.begin(), raw.end());
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("<unterminated>" + text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

int HookRuns() {
  std::ifstream in("HOOK.TXT");
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

const std::string kStamp = "Record Store Fatal Error generated at  9:5:3 6/7/2024";

class FatalTest : public StoreTest {
 protected:
  FatalTest() { store::Store().FatalHook = CloseTableHook; }
  void CreateTable(int keys = 0) {
    store::TACreate(g_table, "T.DAT", kRecSize, "T.IDX", 8);
    ASSERT_TRUE(store::Store().StoreOk);
    uint8_t rec[kRecSize] = {};
    for (int i = 0; i < keys; ++i) {
      TableKey k("KEY" + std::to_string(100 + i));
      store::TAWrite(g_table, rec, k);
    }
  }
  ~FatalTest() override {
    platform::ClearFileFaults();  // armed for the child process only
    store::Store().FatalHook = nullptr;
    if (g_table.index.file.file.IsOpen()) store::TAClose(g_table);
  }
};

TEST_F(FatalTest, OtherRecordSizeAtOpenNamesOpenFileOnly) {
  CreateTable();
  store::TAClose(g_table);
  EXPECT_EXIT(store::TAOpen(g_table, "T.DAT", 40, "T.IDX", 8), ExitedWithCode(1),
              "^1003: Data File created with different record size\n"
              "See TACCESS.ERR for more information\n$");
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{
                               kStamp, "", "Error 1003: Data File created with different record size",
                               "", "File: T.DAT", "Record: 0", "",
                               "Error occured in procedure/function OpenFile"}));
  EXPECT_EQ(HookRuns(), 1);
}

TEST_F(FatalTest, FreeListReadFailureThreeLevelsDownNamesTheTableOperation) {
  CreateTable(3);
  TableKey gone("KEY101");
  store::TADelete(g_table, gone);
  ASSERT_EQ(g_table.data.FreeHead, 2);
  // The index pages are in their slots: the next read is the free record's link.
  platform::InjectFileFault(FileOp::Read, 1, 100);
  uint8_t rec[kRecSize] = {};
  TableKey k("NEW");
  EXPECT_EXIT(store::TAWrite(g_table, rec, k), ExitedWithCode(1),
              "^100: Disk read error\nSee TACCESS.ERR for more information\n$");
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{
                               kStamp, "", "Error 100: Disk read error", "", "File: T.DAT",
                               "Record: 2", "", "Error occured in procedure/function GetRec",
                               "As a result from a call to TAWrite"}));
  EXPECT_EQ(HookRuns(), 1);
}

TEST_F(FatalTest, HeaderReadFailureAtOpen) {
  CreateTable(1);
  store::TAClose(g_table);
  platform::InjectFileFault(FileOp::Read, 2, 100);  // the data header reads first, then the index's
  EXPECT_EXIT(store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8), ExitedWithCode(1), "^100: ");
  std::vector<std::string> lines = ReportLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[4], "File: T.IDX");
  EXPECT_EQ(lines[5], "Record: 0");
  EXPECT_EQ(lines[7], "Error occured in procedure/function GetRec");
  EXPECT_EQ(lines[8], "As a result from a call to TAOpen");
}

// The hook closes the table; an index file that could not be opened must not
// be overwritten by that close, damaged or made for another key length.
TEST_F(FatalTest, AnIndexThatFailsToOpenIsLeftAsItWas) {
  CreateTable(1);
  store::TAClose(g_table);
  const Bytes shortFile = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'n', 'd', 'e', 'x'};
  Bytes otherKeyLength;
  {
    store::KeyIndex x;
    store::MakeIndex(x, "K5.IDX", 5);
    for (int i = 0; i < 20; ++i) {
      store::Key k("K" + std::to_string(100 + i));
      store::AddKey(x, i + 1, k);
    }
    store::CloseIndex(x);
    otherKeyLength = TempDir::Read("K5.IDX");
  }
  struct Case {
    const char* what;
    Bytes index;
    const char* report;
  } cases[] = {
      {"shorter than its header", shortFile, "^1014: "},
      {"made with key length 5", otherKeyLength, "^1004: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir::Write("T.IDX", c.index);
    EXPECT_EXIT(store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8), ExitedWithCode(1),
                c.report);
    EXPECT_EQ(TempDir::Read("T.IDX"), c.index);
  }
}

// The first split of a full root writes three pages; when the disk gives out
// in the middle of that, and again while the hook closes the table, the keys
// written before are all still there.
void CloseTableOnAFullDiskHook() {
  platform::InjectFileFault(FileOp::Write, 1, 101);
  store::TAClose(g_table);
}

TEST_F(FatalTest, WritesFailingWhileTheIndexGrowsLeaveTheEarlierKeysWhole) {
  CreateTable(16);
  store::Store().FatalHook = CloseTableOnAFullDiskHook;
  // The data record is written first, then the pages of the split.
  platform::InjectFileFault(FileOp::Write, 3, 101);
  uint8_t rec[kRecSize] = {};
  TableKey k("KEY999");
  EXPECT_EXIT(store::TAWrite(g_table, rec, k), ExitedWithCode(1), "^101: ");
  platform::ClearFileFaults();

  store::TAClose(g_table);
  store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8);
  ASSERT_TRUE(store::Store().StoreOk);
  std::vector<std::string> keys;
  TableKey key;
  for (store::TANext(g_table, rec, key); store::Store().StoreOk; store::TANext(g_table, rec, key))
    keys.push_back(key.Str());
  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) expected.push_back("KEY" + std::to_string(100 + i));
  EXPECT_EQ(keys, expected);
}

TEST_F(FatalTest, WriteBackFailureWhenASlotIsTakenNamesThePage) {
  store::KeyIndex x;
  store::MakeIndex(x, "X.IDX", 8);
  // No page is written until the sixth page needs the slot of the least
  // recently used one, page 1 (touched last by the first split).
  platform::InjectFileFault(FileOp::Write, 1, 101);
  EXPECT_EXIT(
      {
        for (int i = 100; i < 200; ++i) {
          store::Key k("K" + std::to_string(i));
          store::AddKey(x, i, k);
        }
      },
      ExitedWithCode(1), "^101: Disk write error\n");
  std::vector<std::string> lines = ReportLines();
  ASSERT_EQ(lines.size(), 8u) << "two levels: no line naming the outer operation";
  EXPECT_EQ(lines[4], "File: X.IDX");
  EXPECT_EQ(lines[5], "Record: 1");
  EXPECT_EQ(lines[7], "Error occured in procedure/function PutRec");
}

// A write is made where the operation put it, but carried out at the
// commit: the report names the procedure that made it and the table
// operation the application called, and a write that would have grown the
// file leaves both files as they were.
TEST_F(FatalTest, AFailedWriteInPlaceNamesTheTrailThatMadeIt) {
  CreateTable(3);
  store::TAClose(g_table);
  const Bytes data = TempDir::Read("T.DAT"), index = TempDir::Read("T.IDX");
  store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8);
  // The journal's header and the entry go first; the third write is the
  // new record, at the data file's end.
  platform::InjectFileFault(FileOp::Write, 3, 101);
  EXPECT_EXIT(
      {
        uint8_t rec[kRecSize] = {};
        TableKey k("NEWKEY1");
        store::TAWrite(g_table, rec, k);
      },
      ExitedWithCode(1), "^101: Disk write error\n");
  std::vector<std::string> lines = ReportLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[4], "File: T.DAT");
  EXPECT_EQ(lines[5], "Record: 4");
  EXPECT_EQ(lines[7], "Error occured in procedure/function PutRec");
  EXPECT_EQ(lines[8], "As a result from a call to TAWrite");
  store::StoreStartUp();
  store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8);
  ASSERT_TRUE(store::Store().StoreOk);
  store::TAClose(g_table);
  EXPECT_EQ(TempDir::Read("T.DAT"), data);
  EXPECT_EQ(TempDir::Read("T.IDX"), index);
}

TEST_F(FatalTest, CloseFailureIsFatalAndTheHookStillCloses) {
  CreateTable(20);
  platform::InjectFileFault(FileOp::Close, 1, 5);
  EXPECT_EXIT(store::TAClose(g_table), ExitedWithCode(1),
              "^5: File access denied\nSee TACCESS.ERR for more information\n$");
  std::vector<std::string> lines = ReportLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[2], "Error 5: File access denied");
  EXPECT_EQ(lines[4], "File: T.IDX");
  EXPECT_EQ(lines[7], "Error occured in procedure/function CloseFile");
  EXPECT_EQ(lines[8], "As a result from a call to TAClose");
  EXPECT_EQ(HookRuns(), 1);
}

TEST_F(FatalTest, FailureInsideTheHookEndsAtOnceWithoutASecondReport) {
  // The index of g_table is never opened: the hook's close fails on it.
  TempDir::Write("T.DAT", Bytes(20, 0));
  EXPECT_EXIT(store::TAOpen(g_table, "T.DAT", 13, "T.IDX", 8), ExitedWithCode(1),
              "^1001: Record size is too small\nSee TACCESS.ERR for more information\n$");
  EXPECT_EQ(HookRuns(), 1);
  EXPECT_EQ(ReportLines()[2], "Error 1001: Record size is too small");
}

// A report that cannot reach its file goes to stderr after the two lines.
TEST_F(FatalTest, UncreatableReportFileChangesTheSecondLineAndTheReportGoesToStderr) {
  std::filesystem::create_directory("TACCESS.ERR");
  CreateTable(1);
  platform::InjectFileFault(FileOp::Close, 1, 6);
  EXPECT_EXIT(store::TAClose(g_table), ExitedWithCode(1),
              "^6: Invalid file handle\nCould not create error file TACCESS.ERR\n" + kStamp +
                  "\n\nError 6: Invalid file handle\n\nFile: T.IDX\nRecord: 0\n\n"
                  "Error occured in procedure/function CloseFile\n"
                  "As a result from a call to TAClose\n$");
  EXPECT_EQ(HookRuns(), 1);
}

TEST_F(FatalTest, AReportCutShortOnItsWayToTheFileGoesToStderrWhole) {
  CreateTable();
  store::TAClose(g_table);
  platform::InjectFileFault(FileOp::Write, 1, 101);  // the report's first line: a full disk
  EXPECT_EXIT(store::TAOpen(g_table, "T.DAT", 40, "T.IDX", 8), ExitedWithCode(1),
              "^1003: Data File created with different record size\n"
              "See TACCESS.ERR for more information\n" +
                  kStamp +
                  "\n\nError 1003: Data File created with different record size\n\n"
                  "File: T.DAT\nRecord: 0\n\nError occured in procedure/function OpenFile\n$");
}

TEST_F(FatalTest, CodeWithoutTextIsShownAlone) {
  CreateTable(1);
  platform::InjectFileFault(FileOp::Seek, 1, 99);
  uint8_t rec[kRecSize];
  TableKey k("KEY100");
  EXPECT_EXIT(store::TARead(g_table, rec, k, true), ExitedWithCode(1),
              "^99\nSee TACCESS.ERR for more information\n$");
  EXPECT_EQ(ReportLines()[2], "Error 99");
}

TEST_F(FatalTest, StartUpReportNamesNoFile) {
  EXPECT_EXIT(
      {
        store::Store().errorCode = store::kNoMemoryForPageStack;
        store::FatalError("", 0);
      },
      ExitedWithCode(1), "^1005: Not enough memory for page stack\n");
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{
                               kStamp, "", "Error 1005: Not enough memory for page stack", "", "",
                               "Error occured in procedure/function "}));
}

TEST_F(FatalTest, ReportTimeHasNoLeadingZeros) {
  platform::SetClockOverride(platform::ClockReading{23, 59, 0, 31, 12, 1999});
  store::Store().FatalHook = nullptr;
  EXPECT_EXIT(store::FailOn(store::RecordFile{}, 1006, 0), ExitedWithCode(1), "^1006: ");
  EXPECT_EQ(ReportLines()[0], "Record Store Fatal Error generated at  23:59:0 12/31/1999");
}

TEST_F(FatalTest, TableCheckOfAFoundRecordNumberNamesTheTableOperation) {
  CreateTable(3);
  store::TAClose(g_table);
  Bytes b = TempDir::Read("T.IDX");
  const std::size_t item1 = static_cast<std::size_t>(Int32At(b, 8)) * 277 + 5;
  for (int i = 0; i < 4; ++i) b[item1 + i] = 0;  // KEY100 now names the header
  TempDir::Write("T.IDX", b);
  // Opened past the open check, which refuses it (the files one by one).
  store::OpenFile(g_table.data, "T.DAT", kRecSize);
  store::OpenIndex(g_table.index, "T.IDX", 8);
  ASSERT_TRUE(store::Store().StoreOk);
  uint8_t rec[kRecSize];
  TableKey k("KEY100");
  EXPECT_EXIT(store::TARead(g_table, rec, k, true), ExitedWithCode(1),
              "^1009: Record number lies outside the file\n");
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{
                               kStamp, "", "Error 1009: Record number lies outside the file", "",
                               "File: T.DAT", "Record: 0", "",
                               "Error occured in procedure/function TARead"}));
}

// A walk's step to the next item of a leaf reads its record without a fetch;
// a failure there still stops the program, named as the step would name it.
TEST_F(FatalTest, AWalkStepWithinALeafReportsItsFailuresAsAnyRead) {
  struct Case {
    const char* name;
    bool damageRecordNumber;  // KEY101 names the header, else the record's read fails
    std::vector<std::string> tail;
  };
  const Case cases[] = {
      {"read fault", false,
       {"Error 100: Disk read error", "", "File: T.DAT", "Record: 2", "",
        "Error occured in procedure/function GetRec"}},
      {"record number of the header", true,
       {"Error 1009: Record number lies outside the file", "", "File: T.DAT", "Record: 0", "",
        "Error occured in procedure/function TANext"}},
  };
  CreateTable(3);  // one leaf: KEY100..KEY102 with records 1..3
  store::TAClose(g_table);
  const Bytes sound = TempDir::Read("T.IDX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = sound;
    if (c.damageRecordNumber) {
      const std::size_t item2 = static_cast<std::size_t>(Int32At(b, 8)) * 277 + 5 + 17;
      for (int i = 0; i < 4; ++i) b[item2 + i] = 0;
    }
    TempDir::Write("T.IDX", b);
    EXPECT_EXIT(
        {
          // Opened past the open check, which refuses a damaged record number.
          store::OpenFile(g_table.data, "T.DAT", kRecSize);
          store::OpenIndex(g_table.index, "T.IDX", 8);
          uint8_t rec[kRecSize];
          TableKey k("KEY100");
          store::TARead(g_table, rec, k, true);
          if (!store::Store().StoreOk) std::_Exit(3);
          if (!c.damageRecordNumber) platform::InjectFileFault(FileOp::Read, 1, 100);
          store::TANext(g_table, rec, k);
          std::_Exit(4);
        },
        ExitedWithCode(1), "See TACCESS.ERR");
    std::vector<std::string> expected = {kStamp, ""};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(ReportLines(), expected);
  }
}

// As the application reports a mapped file cut short by another program.
void ReportCutFile(const char* fileName, long long) {
  store::FatalFileDamage(std::string(fileName) + " (cut short)", platform::kDiskReadError);
}

// A lookup, and a walk's step within a leaf, copy a record the file's cache
// holds without entering the trace; cut short under them by another
// program, the file's mapping faults, and the report still names the read,
// not the operation before it.
TEST_F(FatalTest, AReadOutOfAMappingCutShortNamesTheRead) {
  CreateTable();
  uint8_t rec[kRecSize] = {};
  store::TABegin(g_table);
  for (int i = 0; i < 21000; ++i) {  // a data file the cache maps: over a megabyte
    TableKey k("KEY" + std::to_string(10000 + i));
    store::TAWrite(g_table, rec, k);
  }
  store::TACommit(g_table);
  store::TAClose(g_table);
  const Bytes data = TempDir::Read("T.DAT");
  for (const bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "walk" : "lookup");
    TempDir::Write("T.DAT", data);  // the case before cut it
    EXPECT_EXIT(
        {
          platform::InstallStopHandlers();
          platform::SetMappedFileFaultReport(ReportCutFile);
          store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8);
          TableKey k("KEY15000");
          store::TARead(g_table, rec, k, true);  // maps the file, and ends in a leaf
          if (!store::Store().StoreOk) std::_Exit(3);
          if (::truncate("T.DAT", 0) != 0) std::_Exit(5);
          if (walk) store::TANext(g_table, rec, k);
          else store::TARead(g_table, rec, k, true);
          std::_Exit(4);
        },
        ExitedWithCode(1), "See TACCESS.ERR");
    const std::vector<std::string> lines = ReportLines();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[4], "File: T.DAT (cut short)");
    EXPECT_EQ(lines.back(), "Error occured in procedure/function GetRec");
  }
}

TEST_F(FatalTest, IndexOfTheWrongShapeIsRefused) {
  store::KeyIndex x;
  EXPECT_EXIT(store::MakeIndex(x, "NINE.IDX", 9), ExitedWithCode(1),
              "^1002: Key length is greater than MaxKeyLen\n");
  EXPECT_TRUE(TempDir::Exists("NINE.IDX")) << "made before the refusal";
  store::MakeIndex(x, "EIGHT.IDX", 8);
  store::CloseIndex(x);
  EXPECT_EXIT(store::OpenIndex(x, "EIGHT.IDX", 7), ExitedWithCode(1),
              "^1004: Index File created with different key or page size\n");
  EXPECT_EQ(ReportLines()[7], "Error occured in procedure/function OpenIndex")
      << "not the header read that returned before the check";
  EXPECT_EXIT(store::OpenIndex(x, "EIGHT.IDX", 9), ExitedWithCode(1), "^1002: ");
}

// A damaged file stops the program before the store reads or writes outside
// its buffers or follows a cycle: at the open, or where the damage is met.
TEST_F(FatalTest, DamagedFilesStopTheProgram) {
  CreateTable(40);  // a root over leaves
  store::TAClose(g_table);
  const Bytes sound = TempDir::Read("T.IDX");
  const int32_t root = Int32At(sound, 8);
  const std::size_t rootAt = static_cast<std::size_t>(root) * 277;
  const std::size_t item1 = rootAt + 5;
  struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    const char* code;
  };
  const Damage cases[] = {
      {"item count 17", [&](Bytes& b) { b[rootAt] = 17; }, "1006"},
      {"item count 0", [&](Bytes& b) { b[rootAt] = 0; }, "1006"},
      {"key of 9 characters", [&](Bytes& b) { b[item1 + 8] = 9; }, "1007"},
      {"child is the page itself", [&](Bytes& b) { Put32(b, rootAt + 1, root); }, "1022"},
      {"child outside the file", [&](Bytes& b) { Put32(b, rootAt + 1, 500); }, "1009"},
      {"negative child", [&](Bytes& b) { Put32(b, rootAt + 1, -3); }, "1009"},
      {"root above 32767", [&](Bytes& b) { Put32(b, 8, 40000); }, "1010"},
      {"record number outside the data file", [&](Bytes& b) { Put32(b, item1, 999); }, "1009"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = sound;
    c.apply(damaged);
    TempDir::Write("T.IDX", damaged);
    EXPECT_EXIT(
        {
          store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8);
          uint8_t rec[kRecSize];
          TableKey k("KEY1");
          store::TARead(g_table, rec, k, false);
          for (int i = 0; i < 100; ++i) store::TANext(g_table, rec, k);
          std::fprintf(stderr, "no stop\n");
          std::_Exit(3);
        },
        ExitedWithCode(1), std::string("^") + c.code + ": ");
  }
}

// The bytes of a page past its item count hold no item: whatever they are,
// they are no damage, and every key is still walked.
TEST_F(FatalTest, BytesPastAPagesItemCountAreNoDamage) {
  CreateTable(40);
  store::TAClose(g_table);
  Bytes index = TempDir::Read("T.IDX");
  const std::size_t rootAt = static_cast<std::size_t>(Int32At(index, 8)) * 277;
  ASSERT_LT(index[rootAt], 16);
  index[rootAt + 5 + 15 * 17 + 8] = 200;  // the last item's key length
  TempDir::Write("T.IDX", index);
  store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8);
  ASSERT_TRUE(store::Store().StoreOk);
  uint8_t rec[kRecSize];
  TableKey k("KEY");
  int walked = 0;
  for (store::TARead(g_table, rec, k, false); store::Store().StoreOk; store::TANext(g_table, rec, k)) ++walked;
  EXPECT_EQ(walked, 40);
}

TEST_F(FatalTest, CycleThroughInsertionAndDeletionIsCaught) {
  CreateTable(300);  // three levels
  store::TAClose(g_table);
  Bytes b = TempDir::Read("T.IDX");
  const int32_t root = Int32At(b, 8);
  // The root's first child now leads back to the root.
  const int32_t child = Int32At(b, root * 277 + 1);
  ASSERT_NE(Int32At(b, child * 277 + 1), 0) << "three levels";
  for (int i = 0; i < 4; ++i) b[child * 277 + 1 + i] = static_cast<uint8_t>(root >> (8 * i));
  TempDir::Write("T.IDX", b);
  EXPECT_EXIT(store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8), ExitedWithCode(1),
              "^1022: Index page is reached twice in the tree\n");
  // Past the open check too (the files opened one by one), a change that
  // meets the cycle stops instead of following it.
  store::OpenFile(g_table.data, "T.DAT", kRecSize);
  store::OpenIndex(g_table.index, "T.IDX", 8);
  uint8_t rec[kRecSize] = {};
  EXPECT_EXIT({ TableKey k("KEY100A"); store::TAWrite(g_table, rec, k); }, ExitedWithCode(1), "^1008: ");
  EXPECT_EXIT({ TableKey k("KEY100"); store::TADelete(g_table, k); }, ExitedWithCode(1), "^1008: ");
}

TEST_F(FatalTest, AWalkThatMeetsAPageASecondTimeStopsInsteadOfRepeatingIt) {
  CreateTable(40);  // a root over leaves
  store::TAClose(g_table);
  Bytes b = TempDir::Read("T.IDX");
  const std::size_t rootAt = static_cast<std::size_t>(Int32At(b, 8)) * 277;
  Put32(b, rootAt + 5 + 4, Int32At(b, rootAt + 1));  // item 1's child: the first leaf again
  TempDir::Write("T.IDX", b);
  EXPECT_EXIT(store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8), ExitedWithCode(1),
              "^1022: ");
  // Opened past that check, the walk itself stops where a key comes again.
  store::OpenFile(g_table.data, "T.DAT", kRecSize);
  store::OpenIndex(g_table.index, "T.IDX", 8);
  EXPECT_EXIT(
      {
        uint8_t rec[kRecSize];
        TableKey k("KEY");
        store::TARead(g_table, rec, k, false);
        for (int i = 0; i < 200; ++i) store::TANext(g_table, rec, k);
        std::fprintf(stderr, "no stop\n");
        std::_Exit(3);
      },
      ExitedWithCode(1), "^1021: ");
}

// TAOpen refuses a table whose free lists or keys could make a later write
// land on a record in use, and changes neither file.
TEST_F(FatalTest, OpenRefusesATableWhoseFreeListsCannotBeTrusted) {
  CreateTable(40);
  for (const char* gone : {"KEY101", "KEY105", "KEY110"}) {
    TableKey k(gone);
    store::TADelete(g_table, k);
  }
  store::TAClose(g_table);
  const Bytes dat = TempDir::Read("T.DAT"), idx = TempDir::Read("T.IDX");
  const int32_t head = Int32At(dat, 0);
  ASSERT_EQ(Int32At(dat, 4), 3);
  int32_t last = head;
  while (Int32At(dat, static_cast<std::size_t>(last) * kRecSize) != -1)
    last = Int32At(dat, static_cast<std::size_t>(last) * kRecSize);
  const std::size_t rootItem1 = static_cast<std::size_t>(Int32At(idx, 8)) * 277 + 5;
  struct Damage {
    const char* name;
    bool index;  // the damage is in T.IDX, else in T.DAT
    std::function<void(Bytes&)> apply;
    const char* says;
  };
  const Damage cases[] = {
      {"head outside the file", false, [](Bytes& b) { Put32(b, 0, 999); },
       "^1016: Free list leads to a record outside the file\n"},
      {"list runs in a cycle", false,
       [&](Bytes& b) { Put32(b, static_cast<std::size_t>(last) * kRecSize, head); },
       "^1017: Free list runs in a cycle\n"},
      {"count too high", false, [](Bytes& b) { Put32(b, 4, 4); }, "^1018: "},
      {"count too low", false, [](Bytes& b) { Put32(b, 4, 2); }, "^1018: "},
      {"a key names a free record", true, [&](Bytes& b) { Put32(b, rootItem1, head); },
       "^1019: A record on the free list is named by the index\n"},
      {"index free list outside the file", true, [](Bytes& b) { Put32(b, 0, 999); }, "^1016: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = c.index ? idx : dat;
    c.apply(damaged);
    TempDir::Write(c.index ? "T.IDX" : "T.DAT", damaged);
    EXPECT_EXIT(store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8), ExitedWithCode(1),
                c.says);
    EXPECT_EQ(TempDir::Read(c.index ? "T.IDX" : "T.DAT"), damaged);
    EXPECT_EQ(TempDir::Read(c.index ? "T.DAT" : "T.IDX"), c.index ? dat : idx);
    TempDir::Write("T.DAT", dat);
    TempDir::Write("T.IDX", idx);
  }
  store::TAOpen(g_table, "T.DAT", kRecSize, "T.IDX", 8);
  EXPECT_TRUE(store::Store().StoreOk) << "the sound files open";
}

}  // namespace
