// The undo log: a noted batch leaves a record that takes the files back
// byte for byte and forward again; the record and the batch are one change
// through the journal, whatever kill cuts them; a log that is not the
// journal's, or not a regular file, never stops the table; the log keeps to
// its bound and keeps the newest records.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/table.h"
#include "store/undo_log.h"
#include "tests/store/store_fixture.h"
#include "tests/store/table_ops.h"
#include "tests/support/child_process.h"

namespace {

using namespace store_test;
using testing_support::TempDir;

constexpr const char* kDat = "U.DAT";
constexpr const char* kIdx = "U.IDX";
constexpr const char* kJnl = "U.JNL";
constexpr const char* kLog = "U.LOG";

class UndoLogTest : public StoreTest {
 protected:
  void SetUp() override {
    TempDir::Write(kLog, {});
    store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
    for (int i = 0; i < 40; ++i) RunTableOp(t, {OpKind::Write, "KEY" + std::to_string(100 + i), "old"});
    store::TAClose(t);
  }
  void Open() {
    store::TAUseUndoLog(t, kLog);
    store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
    ASSERT_TRUE(store::Status().StoreOk);
  }
  void NotedBatch(const std::vector<TableOp>& ops, const std::string& note) {
    store::TABegin(t);
    store::TANoteUndo(t, note);
    for (const TableOp& op : ops) RunTableOp(t, op);
    store::TACommit(t);
  }
  std::vector<store::UndoRecord> Records() {
    std::vector<store::UndoRecord> records;
    std::string problem;
    EXPECT_TRUE(store::ReadUndoLog(kLog, records, problem)) << problem;
    return records;
  }
  store::Table t;
};

std::vector<TableOp> Inserts(int from, int count) {
  std::vector<TableOp> ops;
  for (int i = from; i < from + count; ++i) ops.push_back({OpKind::Write, "NEW" + std::to_string(1000 + i), "new"});
  return ops;
}

TEST_F(UndoLogTest, ARecordTakesTheFilesBackByteForByteAndForwardAgain) {
  const struct {
    const char* what;
    std::vector<TableOp> ops;
  } cases[] = {
      {"overwrites", {{OpKind::Write, "KEY105", "new"}, {OpKind::Update, "KEY120", "new"}}},
      {"inserts that split pages", Inserts(0, 60)},
      {"deletes that merge pages", {{OpKind::Delete, "KEY100", ""}, {OpKind::Delete, "KEY101", ""},
                                    {OpKind::Delete, "KEY102", ""}, {OpKind::Delete, "KEY103", ""},
                                    {OpKind::Delete, "KEY104", ""}, {OpKind::Delete, "KEY106", ""}}},
      {"a key deleted and written again", {{OpKind::Delete, "KEY110", ""}, {OpKind::Write, "KEY110", "again"},
                                           {OpKind::Write, "ZZZ1", "new"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes data = TempDir::Read(kDat), index = TempDir::Read(kIdx);
    Open();
    NotedBatch(c.ops, c.what);
    store::TAClose(t);
    Bytes files[2] = {TempDir::Read(kDat), TempDir::Read(kIdx)};
    const Bytes after[2] = {files[0], files[1]};
    const std::vector<store::UndoRecord> records = Records();
    ASSERT_FALSE(records.empty());
    const store::UndoRecord& r = records.back();
    EXPECT_EQ(r.note, c.what);
    std::vector<uint8_t>* view[2] = {&files[0], &files[1]};
    ASSERT_TRUE(store::ApplyUndoRecord(r, false, view));
    EXPECT_EQ(files[0], data);
    EXPECT_EQ(files[1], index);
    // Backwards twice finds the files as the batch found them, not left them.
    EXPECT_FALSE(store::ApplyUndoRecord(r, false, view));
    EXPECT_EQ(files[0], data);
    ASSERT_TRUE(store::ApplyUndoRecord(r, true, view));
    EXPECT_EQ(files[0], after[0]);
    EXPECT_EQ(files[1], after[1]);
  }
}

// A log is data from the folder: records that would write outside the
// files or grow them past their writes are refused, and bytes that are no
// record end the reading with a problem.
TEST_F(UndoLogTest, ARecordFromElsewhereNeverWritesOutsideTheFiles) {
  const Bytes data = TempDir::Read(kDat), index = TempDir::Read(kIdx);
  const auto size = [](const Bytes& b) { return static_cast<int64_t>(b.size()); };
  auto record = [&](int64_t offset, int64_t lengthAfter) {
    store::UndoRecord r;
    r.lengthBefore[0] = r.lengthAfter[0] = size(data);
    r.lengthBefore[1] = size(index);
    r.lengthAfter[1] = lengthAfter;
    store::UndoWrite w;
    w.file = 1;
    w.offset = offset;
    w.after = Bytes(16, 0xAB);
    r.writes.push_back(w);
    return r;
  };
  const struct {
    const char* what;
    store::UndoRecord r;
    bool readable;  // the log's reading takes it as a record
  } cases[] = {
      {"a write past both lengths", record(size(index) + 64, size(index) + 16), true},
      {"a length past every write", record(size(index), int64_t{1} << 40), true},
      {"a write before the file", record(-8, size(index) + 16), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes files[2] = {data, index};
    std::vector<uint8_t>* view[2] = {&files[0], &files[1]};
    EXPECT_FALSE(store::ApplyUndoRecord(c.r, true, view));
    EXPECT_EQ(files[1], index);
    // Written to a log and read back, it is still refused.
    TempDir::Write(kLog, store::EncodeUndoRecord(c.r));
    std::vector<store::UndoRecord> read;
    std::string problem;
    EXPECT_EQ(store::ReadUndoLog(kLog, read, problem), c.readable) << problem;
    if (c.readable) {
      ASSERT_EQ(read.size(), 1u);
      EXPECT_FALSE(store::ApplyUndoRecord(read[0], true, view));
    }
  }
  for (const Bytes& bytes : {Bytes{'x'}, Bytes(100, 0)}) {
    TempDir::Write(kLog, bytes);
    std::vector<store::UndoRecord> records;
    std::string problem;
    EXPECT_FALSE(store::ReadUndoLog(kLog, records, problem));
    EXPECT_NE(problem.find("damaged at byte 0"), std::string::npos) << problem;
  }
}

TEST_F(UndoLogTest, OnlyNotedBatchesThatChangeSomethingAreRecorded) {
  Open();
  RunTableOp(t, {OpKind::Write, "KEY100", "plain"});
  NotedBatch({{OpKind::Write, "KEY101", "old"}}, "changes nothing");
  NotedBatch({{OpKind::Write, "KEY101", "new"}}, "changes one");
  store::TAClose(t);
  const std::vector<store::UndoRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].note, "changes one");
}

// Killed before every file change of a noted batch: the table and its log
// are both as before or both as after, and the record takes the table back.
TEST_F(UndoLogTest, TheBatchAndItsRecordAreOneChangeWhateverKillCutsThem) {
  const Bytes data = TempDir::Read(kDat), index = TempDir::Read(kIdx);
  const std::vector<TableOp> batch = Inserts(0, 30);
  for (int n = 1;; ++n) {
    TempDir::Write(kDat, data);
    TempDir::Write(kIdx, index);
    TempDir::Write(kLog, {});
    std::remove(kJnl);
    testing_support::ChildEnd end = testing_support::RunInChild(
        [&] {
          store::StoreStartUp();
          Open();
          platform::ArmKillBeforeChange(n);
          NotedBatch(batch, "thirty");
          std::_Exit(7);
        },
        10);
    store::StoreStartUp();
    Open();
    store::TAClose(t);
    const std::vector<store::UndoRecord> records = Records();
    Bytes files[2] = {TempDir::Read(kDat), TempDir::Read(kIdx)};
    if (records.empty()) {
      EXPECT_FALSE(end.exited) << "the commit returned without its record";
      EXPECT_EQ(files[0], data) << "killed before change " << n;
      EXPECT_EQ(files[1], index) << "killed before change " << n;
    } else {
      ASSERT_EQ(records.size(), 1u) << n;
      std::vector<uint8_t>* view[2] = {&files[0], &files[1]};
      ASSERT_TRUE(store::ApplyUndoRecord(records[0], false, view)) << "killed before change " << n;
      EXPECT_EQ(files[0], data) << n;
      EXPECT_EQ(files[1], index) << n;
    }
    if (end.exited) {
      EXPECT_EQ(end.status, 7);
      break;
    }
    ASSERT_LT(n, 100);
  }
}

// The journal holds a committed noted batch; then the log is replaced by
// another file, or by a link. The table is made whole all the same, and the
// other file is not written.
TEST_F(UndoLogTest, ALogThatIsNotTheJournalsIsLeftAloneAndTheTableStillReplayed) {
  for (bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "a link" : "another file");
    TempDir::Write(kLog, {});
    testing_support::ChildEnd end = testing_support::RunInChild(
        [&] {
          store::StoreStartUp();
          Open();
          NotedBatch(Inserts(0, 5), "five");
          std::_Exit(7);  // no close: the journal stays
        },
        10);
    ASSERT_TRUE(end.exited && end.status == 7) << end.Describe();
    ASSERT_TRUE(TempDir::Exists(kJnl));
    // Longer than anything the journal's entries would make of the log.
    const Bytes other(200000, 'x');
    std::remove(kLog);
    if (asLink) {
      TempDir::Write("ELSEWHERE", other);
      ASSERT_EQ(::symlink("ELSEWHERE", kLog), 0);
    } else {
      TempDir::Write(kLog, other);
    }
    Open();
    store::TableKey key("NEW1004");
    uint8_t rec[kOpsRecSize];
    store::TARead(t, rec, key, true);
    EXPECT_TRUE(store::Status().StoreOk) << "the committed batch was replayed";
    EXPECT_EQ(store::TAUndoLogInUse(t), !asLink);
    store::TAClose(t);
    EXPECT_EQ(TempDir::Read(asLink ? "ELSEWHERE" : kLog), other);
    std::remove(kLog);
    std::remove("ELSEWHERE");
    store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
    for (int i = 0; i < 5; ++i) RunTableOp(t, {OpKind::Delete, "NEW" + std::to_string(1000 + i), ""});
    store::TAClose(t);
  }
}

// A reader (the tool's listing) sees a committed noted batch that a kill
// left in the journal, and writes neither the table nor the log.
TEST_F(UndoLogTest, AReaderSeesACommittedNotedBatchAndWritesNothing) {
  testing_support::ChildEnd end = testing_support::RunInChild(
      [&] {
        store::StoreStartUp();
        Open();
        NotedBatch(Inserts(0, 5), "five");
        std::_Exit(7);
      },
      10);
  ASSERT_TRUE(end.exited && end.status == 7) << end.Describe();
  const Bytes data = TempDir::Read(kDat), log = TempDir::Read(kLog), journal = TempDir::Read(kJnl);
  platform::SetFilesReadOnly(true);
  std::string why;
  EXPECT_EQ(store::BeginTableView(kDat, kOpsRecSize, kIdx, 8, why), store::TableView::kReplayed) << why;
  store::Table reader;
  store::TAOpen(reader, kDat, kOpsRecSize, kIdx, 8);
  store::TableKey key("NEW1004");
  uint8_t rec[kOpsRecSize];
  store::TARead(reader, rec, key, true);
  EXPECT_TRUE(store::Status().StoreOk);
  store::TAClose(reader);
  store::EndTableView();
  platform::SetFilesReadOnly(false);
  EXPECT_EQ(TempDir::Read(kDat), data);
  EXPECT_EQ(TempDir::Read(kLog), log);
  EXPECT_EQ(TempDir::Read(kJnl), journal);
}

TEST_F(UndoLogTest, TheLogKeepsToItsBoundWithTheNewestRecords) {
  Open();
  int batches = 0;
  int64_t longest = 0;
  for (; batches < 5000; ++batches) {
    std::vector<TableOp> ops;
    for (int i = 0; i < 40; ++i)
      ops.push_back({OpKind::Write, "KEY" + std::to_string(100 + i), "v" + std::to_string(batches)});
    NotedBatch(ops, std::to_string(batches));
    const auto size = static_cast<int64_t>(std::filesystem::file_size(kLog));
    longest = std::max(longest, size);
    if (size < longest) break;
  }
  ASSERT_LT(batches, 5000) << "the log never dropped a record";
  EXPECT_LE(longest, store::kUndoLogBytes);
  store::TAClose(t);
  const std::vector<store::UndoRecord> records = Records();
  ASSERT_GT(records.size(), 100u);
  // The newest records, in order, take the files back one batch at a time.
  EXPECT_EQ(records.back().note, std::to_string(batches));
  Bytes files[2] = {TempDir::Read(kDat), TempDir::Read(kIdx)};
  std::vector<uint8_t>* view[2] = {&files[0], &files[1]};
  for (std::size_t i = records.size(); i-- > records.size() - 100;)
    ASSERT_TRUE(store::ApplyUndoRecord(records[i], false, view)) << records[i].note;
}

}  // namespace
