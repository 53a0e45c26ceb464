// The journal: a table changed through it holds, after a close, the very
// bytes it held before the journal existed; a committed batch that a kill
// cut short is carried out by the next open, an uncommitted one leaves no
// trace; a journal is never applied to other files; a reader sees what an
// open would make without writing; a directory that refuses the journal
// leaves the table working without one.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file_trace.h"
#include "store/journal.h"
#include "store/table.h"
#include "store/tree_check.h"
#include "tests/store/store_fixture.h"
#include "tests/store/table_ops.h"
#include "tests/support/child_process.h"

namespace {

using namespace store_test;
using testing_support::TempDir;

constexpr const char* kDat = "J.DAT";
constexpr const char* kIdx = "J.IDX";
constexpr const char* kJnl = "J.JNL";
using ::testing::ExitedWithCode;

uint64_t Fnv1a(const Bytes& b) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

class JournalTest : public StoreTest {
 protected:
  void RunAllOps() {
    store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
    ASSERT_TRUE(store::Store().StoreOk);
    for (const TableOp& op : MixedTableOps()) RunTableOp(t, op);
    store::TAClose(t);
  }
  store::Table t;
};

// Digests of the two files that the store wrote for the mixed list before it
// had a journal.
TEST_F(JournalTest, FilesHoldTheSameBytesAsBeforeTheJournal) {
  RunAllOps();
  const Bytes data = TempDir::Read(kDat), index = TempDir::Read(kIdx);
  EXPECT_EQ(data.size(), 12474u);
  EXPECT_EQ(index.size(), 6094u);
  EXPECT_EQ(Fnv1a(data), 15155750714981166845ull);
  EXPECT_EQ(Fnv1a(index), 4555695202598000262ull);
}

TEST_F(JournalTest, ADirectoryThatRefusesTheJournalLeavesTheTableWorkingWithout) {
  // The first file TACreate makes is the journal.
  platform::InjectFileFault(platform::FileOp::Create, 1, platform::kAccessDenied);
  RunAllOps();
  EXPECT_FALSE(TempDir::Exists(kJnl));
  EXPECT_EQ(Fnv1a(TempDir::Read(kDat)), 15155750714981166845ull);
  EXPECT_EQ(Fnv1a(TempDir::Read(kIdx)), 4555695202598000262ull);
}

TEST_F(JournalTest, NamedFromTheDataFileWithTheExtensionJnl) {
  EXPECT_EQ(store::JournalName("TSDESC.DAT"), "TSDESC.JNL");
  EXPECT_EQ(store::JournalName("dir.x/TSDESC"), "dir.x/TSDESC.JNL");
  EXPECT_EQ(store::JournalName("a.b.DAT"), "a.b.JNL");
}

// A table of three keys, closed; then a delete whose journal entry is
// committed and whose writes in place were never made, as a kill right
// after the commit point leaves it. `after` holds the files as the same
// delete leaves them when nothing stops it.
class LeftoverJournalTest : public JournalTest {
 protected:
  void SetUp() override {
    store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
    for (const char* k : {"CAT1", "DOG1", "COW1"}) RunTableOp(t, {OpKind::Write, k, k});
    store::TAClose(t);
    data = TempDir::Read(kDat);
    index = TempDir::Read(kIdx);
    testing_support::ChildEnd clean = testing_support::RunInChild(
        [&] {
          store::StoreStartUp();
          store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
          RunTableOp(t, {OpKind::Delete, "DOG1", ""});
          store::TAClose(t);
        },
        10);
    ASSERT_TRUE(clean.exited) << clean.Describe();
    after = {TempDir::Read(kDat), TempDir::Read(kIdx)};
    TempDir::Write(kDat, data);
    TempDir::Write(kIdx, index);
    testing_support::ChildEnd end = testing_support::RunInChild(
        [&] {
          store::StoreStartUp();
          store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
          // The journal is made, its header written, the entry appended:
          // the next change would be the first write in place.
          platform::ArmKillBeforeChange(4);
          RunTableOp(t, {OpKind::Delete, "DOG1", ""});
        },
        10);
    ASSERT_EQ(end.signal, SIGKILL) << end.Describe();
    journal = TempDir::Read(kJnl);
    ASSERT_FALSE(journal.empty());
    ASSERT_EQ(TempDir::Read(kDat), data) << "the kill came after a write in place";
    ASSERT_EQ(TempDir::Read(kIdx), index) << "the kill came after a write in place";
  }
  bool HoldsDog() {
    store::TableKey key("DOG1");
    uint8_t rec[kOpsRecSize];
    store::TARead(t, rec, key, true);
    return store::Status().StoreOk;
  }
  Bytes data, index, journal;
  std::pair<Bytes, Bytes> after;
};

TEST_F(LeftoverJournalTest, OpenCarriesOutACommittedEntry) {
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  ASSERT_TRUE(store::Status().StoreOk);
  EXPECT_FALSE(HoldsDog());
  EXPECT_FALSE(TempDir::Exists(kJnl)) << "a replayed journal goes";
  store::TAClose(t);
  EXPECT_EQ(TempDir::Read(kDat), after.first);
  EXPECT_EQ(TempDir::Read(kIdx), after.second);
}

// Replaying twice gives the same files: a kill during the replay is
// replayed again.
TEST_F(LeftoverJournalTest, ReplayOverFilesThatHoldPartOfItIsTheSame) {
  TempDir::Write(kIdx, after.second);  // the index page went, the data did not
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  ASSERT_TRUE(store::Status().StoreOk);
  store::TAClose(t);
  EXPECT_EQ(TempDir::Read(kDat), after.first);
  EXPECT_EQ(TempDir::Read(kIdx), after.second);
}

TEST_F(LeftoverJournalTest, ATornEntryIsNoCommit) {
  // The entry's end, short of the zeros that a growing journal carries past
  // it (and of a checksum byte that happens to be zero: still inside it).
  std::size_t end = journal.size();
  while (end > 0 && journal[end - 1] == 0) --end;
  const std::size_t header = end - 1;  // an upper bound; cuts below reach into the entry
  for (std::size_t cut : {end - 1, end - 20, header / 2 + 60, std::size_t{10}}) {
    TempDir::Write(kDat, data);
    TempDir::Write(kIdx, index);
    TempDir::Write(kJnl, Bytes(journal.begin(), journal.begin() + static_cast<long>(cut)));
    store::StoreStartUp();
    store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
    ASSERT_TRUE(store::Status().StoreOk) << "cut at " << cut;
    EXPECT_TRUE(HoldsDog()) << "cut at " << cut;
    EXPECT_EQ(TempDir::Read(kDat), data) << "cut at " << cut;
    store::TAClose(t);
  }
  // A flipped byte in the entry fails its checksum the same way.
  Bytes flipped = journal;
  flipped[end - 30] ^= 0x55;
  TempDir::Write(kJnl, flipped);
  store::StoreStartUp();
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  EXPECT_TRUE(HoldsDog());
  store::TAClose(t);
}

// Bytes after the last entry are stale: they end the journal.
TEST_F(LeftoverJournalTest, BytesAfterTheLastEntryTakeNoPart) {
  Bytes longer = journal;
  longer.insert(longer.end(), 300, 0x5A);
  TempDir::Write(kJnl, longer);
  store::StoreStartUp();
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  EXPECT_FALSE(HoldsDog());
  store::TAClose(t);
  EXPECT_EQ(TempDir::Read(kDat), after.first);
  EXPECT_EQ(TempDir::Read(kIdx), after.second);
}

// A journal is never applied to files it was not written for: another
// table's files, or sizes of another table, stop the open with every file
// as it was.
TEST_F(LeftoverJournalTest, AJournalOfOtherFilesIsRefusedAndKept) {
  EXPECT_EXIT(store::TAOpen(t, kDat, 40, kIdx, 8), ExitedWithCode(1),
              "^1012: Journal belongs to other files than the table's\n");
  // A bigger table in the same place.
  store::Table other;
  store::TACreate(other, "O.DAT", kOpsRecSize, "O.IDX", 8);
  for (int i = 0; i < 300; ++i) RunTableOp(other, {OpKind::Write, "K" + std::to_string(1000 + i), "x"});
  store::TAClose(other);
  const Bytes otherData = TempDir::Read("O.DAT"), otherIndex = TempDir::Read("O.IDX");
  TempDir::Write(kDat, otherData);
  TempDir::Write(kIdx, otherIndex);
  EXPECT_EXIT(store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8), ExitedWithCode(1),
              "^1012: Journal belongs to other files than the table's\n");
  EXPECT_EQ(TempDir::Read(kDat), otherData);
  EXPECT_EQ(TempDir::Read(kIdx), otherIndex);
  EXPECT_EQ(TempDir::Read(kJnl), journal) << "kept: it may belong to files put back later";
}

// A reader sees the committed delete without making it: every file stays
// byte for byte as it was.
TEST_F(LeftoverJournalTest, AReaderSeesTheCommittedChangeAndWritesNothing) {
  platform::SetFilesReadOnly(true);
  std::string why;
  EXPECT_EQ(store::BeginTableView(kDat, kOpsRecSize, kIdx, 8, why), store::TableView::kReplayed) << why;
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  ASSERT_TRUE(store::Status().StoreOk);
  std::vector<std::string> keys;
  uint8_t rec[kOpsRecSize];
  store::TableKey key;
  for (store::TANext(t, rec, key); store::Status().StoreOk; store::TANext(t, rec, key)) keys.push_back(key.Str());
  EXPECT_EQ(keys, (std::vector<std::string>{"CAT1", "COW1"}));
  EXPECT_FALSE(HoldsDog());
  store::TAClose(t);
  store::EndTableView();
  platform::SetFilesReadOnly(false);
  EXPECT_EQ(TempDir::Read(kDat), data);
  EXPECT_EQ(TempDir::Read(kIdx), index);
  EXPECT_EQ(TempDir::Read(kJnl), journal);
  EXPECT_FALSE(TempDir::Exists("TACCESS.ERR"));
  EXPECT_TRUE(store::TableJournalPending(kDat, kOpsRecSize, kIdx, 8));
}

// Lengths an entry may not give (negative, past what a table's files can
// hold, or short of its own writes) make it no entry: nothing is applied,
// no file grows.
TEST_F(JournalTest, AnEntryWithImpossibleLengthsIsNoEntry) {
  store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
  RunTableOp(t, {OpKind::Write, "CAT1", "a cat"});
  store::TAClose(t);
  const Bytes data = TempDir::Read(kDat), index = TempDir::Read(kIdx);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  for (int64_t bad : {int64_t{-1}, int64_t{1} << 40, int64_t{2}, static_cast<int64_t>(data.size()) + 4096}) {
    store::Journal j;
    j.name = kJnl;
    platform::RecFile files[2];
    ASSERT_EQ(platform::FileOpen(files[0], kDat, kOpsRecSize), 0);
    ASSERT_EQ(platform::FileOpen(files[1], kIdx, 277), 0);
    store::JournalFiles jf;
    jf.file[0] = &files[0];
    jf.file[1] = &files[1];
    jf.recordSize[0] = kOpsRecSize;
    jf.recordSize[1] = 277;
    int code = 0;
    ASSERT_TRUE(store::StartJournal(j, jf, code)) << code;
    const int64_t lengths[2] = {bad, static_cast<int64_t>(index.size())};
    ASSERT_EQ(store::AppendEntry(j, {{0, 8, bytes, 4}}, lengths), 0);
    platform::FileClose(j.file);
    for (auto& f : files) platform::FileClose(f);
    EXPECT_FALSE(store::TableJournalPending(kDat, kOpsRecSize, kIdx, 8)) << bad;
    store::StoreStartUp();
    store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
    EXPECT_TRUE(store::Status().StoreOk) << bad;
    store::TAClose(t);
    EXPECT_EQ(TempDir::Read(kDat), data) << bad;
    EXPECT_EQ(TempDir::Read(kIdx), index) << bad;
  }
}

// A journal's name that holds a link or a FIFO is refused, never followed
// nor waited on: the file a link leads to stays as it was.
TEST_F(JournalTest, AJournalThatIsALinkOrAFifoIsRefusedUntouched) {
  store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
  RunTableOp(t, {OpKind::Write, "CAT1", "a cat"});
  store::TAClose(t);
  TempDir::Write("ELSEWHERE", Bytes(100, 0x42));
  ASSERT_EQ(symlink("ELSEWHERE", kJnl), 0);
  EXPECT_EXIT(store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8), ExitedWithCode(1),
              "^1011: Journal of an interrupted operation cannot be applied\n");
  EXPECT_EQ(TempDir::Read("ELSEWHERE"), Bytes(100, 0x42));
  std::remove(kJnl);
  ASSERT_EQ(mkfifo(kJnl, 0600), 0);
  EXPECT_EXIT(
      {
        alarm(5);
        store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
      },
      ExitedWithCode(1), "^1011: Journal of an interrupted operation cannot be applied\n");
}

// A batch is one change: killed before any of its file changes, the table
// holds all of its operations or none, and what it reported done is there.
TEST_F(JournalTest, ABatchIsWholeAfterAKillAtEveryChange) {
  store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
  for (const char* k : {"CAT1", "CAT2", "CAT3", "DOG1"}) RunTableOp(t, {OpKind::Write, k, "old"});
  store::TAClose(t);
  const Bytes data = TempDir::Read(kDat), index = TempDir::Read(kIdx);
  const std::vector<TableOp> batch = {{OpKind::Write, "CAT1", "new"}, {OpKind::Delete, "CAT2", ""},
                                      {OpKind::Write, "CAT4", "new"}, {OpKind::Write, "CAT5", "new"},
                                      {OpKind::Delete, "DOG1", ""}};
  auto lines = [&] {
    std::vector<std::string> seen;
    uint8_t rec[kOpsRecSize];
    store::TableKey key;
    for (store::TANext(t, rec, key); store::Status().StoreOk; store::TANext(t, rec, key))
      seen.push_back(key.Str() + "=" + std::string(reinterpret_cast<char*>(rec), 3));
    return seen;
  };
  const std::vector<std::string> before = {"CAT1=old", "CAT2=old", "CAT3=old", "DOG1=old"};
  const std::vector<std::string> whole = {"CAT1=new", "CAT3=old", "CAT4=new", "CAT5=new"};
  for (int n = 1;; ++n) {
    TempDir::Write(kDat, data);
    TempDir::Write(kIdx, index);
    std::remove(kJnl);
    testing_support::ChildEnd end = testing_support::RunInChild(
        [&] {
          store::StoreStartUp();
          store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
          platform::ArmKillBeforeChange(n);
          store::TABegin(t);
          for (const TableOp& op : batch) RunTableOp(t, op);
          store::TACommit(t);
          std::_Exit(7);
        },
        10);
    store::StoreStartUp();
    store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
    ASSERT_TRUE(store::Status().StoreOk) << n;
    const std::vector<std::string> seen = lines();
    EXPECT_TRUE(seen == before || seen == whole) << "killed before change " << n;
    if (end.exited) {
      EXPECT_EQ(seen, whole) << "the commit returned";
    }
    store::TAClose(t);
    EXPECT_TRUE(store::CheckTableFiles(kDat, kOpsRecSize, kIdx, 8).empty()) << n;
    if (end.exited) {
      EXPECT_EQ(end.status, 7);
      break;
    }
    ASSERT_LT(n, 100);
  }
}

// What a batch writes goes in as few writes as its places allow: the new
// records of each file side by side in one, and the journal grown in steps,
// not by every entry (an entry over bytes the journal holds needs no call,
// and its flush no length).
TEST_F(JournalTest, NewRecordsGoInOneWriteAndTheJournalGrowsInSteps) {
  store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
  RunTableOp(t, {OpKind::Write, "A0", "first"});
  ASSERT_TRUE(store::Status().StoreOk);
  struct stat st{};
  ASSERT_EQ(::stat(kDat, &st), 0);
  int64_t dataEnd = st.st_size;
  ASSERT_EQ(::stat(kJnl, &st), 0);
  int64_t journalEnd = st.st_size;
  platform::StartFileTrace();
  constexpr int kBatches = 20;
  for (int b = 0; b < kBatches; ++b) {
    store::TABegin(t);
    for (int k = 0; k < 9; ++k) RunTableOp(t, {OpKind::Write, "W" + std::to_string(100 * b + 10 + k), "line"});
    store::TACommit(t);
    ASSERT_TRUE(store::Status().StoreOk) << b;
  }
  platform::StopFileTrace();
  auto named = [](const platform::TraceEvent& e, const char* name) {
    return e.Path.size() > std::strlen(name) && e.Path.compare(e.Path.size() - std::strlen(name), std::string::npos, name) == 0 &&
           e.Path[e.Path.size() - std::strlen(name) - 1] == '/';
  };
  int dataGrowths = 0, journalWrites = 0, journalGrowths = 0;
  for (const platform::TraceEvent& e : platform::FileTrace()) {
    if (e.Kind != platform::TraceKind::Write) continue;
    const int64_t end = e.Offset + static_cast<int64_t>(e.Bytes.size());
    if (named(e, "J.DAT") && end > dataEnd) {
      ++dataGrowths;
      EXPECT_EQ(e.Offset, dataEnd) << "a batch's new records in one write";
      EXPECT_EQ(e.Bytes.size(), 9u * kOpsRecSize);
      dataEnd = end;
    }
    if (named(e, "J.JNL")) {
      ++journalWrites;
      if (end > journalEnd) ++journalGrowths;
      journalEnd = std::max(journalEnd, end);
    }
  }
  EXPECT_EQ(dataGrowths, kBatches);
  EXPECT_GE(journalWrites, kBatches);
  EXPECT_EQ(journalGrowths, 0) << "the journal grew with its entries";
  store::TAClose(t);
  EXPECT_TRUE(store::CheckTableFiles(kDat, kOpsRecSize, kIdx, 8).empty());
}

// The writer's lock outlives its commit: a reader in the same program, and
// one in another once the writer sleeps, still get in.
TEST_F(JournalTest, AViewAfterTheProgramsOwnCommitsDoesNotWaitForItsLock) {
  store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
  for (const char* k : {"CAT1", "CAT2", "CAT3"}) RunTableOp(t, {OpKind::Write, k, "new"});
  ASSERT_TRUE(store::Status().StoreOk);
  const testing_support::ChildEnd end = testing_support::RunInChild(
      [] {
        std::string why;
        if (store::BeginTableView(kDat, kOpsRecSize, kIdx, 8, why) == store::TableView::kRefused) std::_Exit(3);
        store::EndTableView();
      },
      10);
  EXPECT_TRUE(end.exited && end.status == 0) << end.Describe();
  store::TAClose(t);
}

// TACreate over an existing table, killed before each of its changes: the
// old table or the new empty one, never a mix; the same for missing files.
TEST_F(JournalTest, CreateIsWholeOrNothing) {
  for (bool existing : {true, false}) {
    if (existing) {
      store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
      RunTableOp(t, {OpKind::Write, "CAT1", "a cat"});
      store::TAClose(t);
    }
    const Bytes data = existing ? TempDir::Read(kDat) : Bytes{};
    const Bytes index = existing ? TempDir::Read(kIdx) : Bytes{};
    for (int n = 1;; ++n) {
      if (existing) {
        TempDir::Write(kDat, data);
        TempDir::Write(kIdx, index);
      } else {
        std::remove(kDat);
        std::remove(kIdx);
      }
      testing_support::ChildEnd end = testing_support::RunInChild(
          [&] {
            store::StoreStartUp();
            platform::ArmKillBeforeChange(n);
            store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
            std::_Exit(7);
          },
          10);
      store::StoreStartUp();
      // The open rolls back; with no files it fails, as it did before.
      store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
      if (store::Status().StoreOk) store::TAClose(t);
      std::remove(kJnl);
      const bool old = existing ? TempDir::Read(kDat) == data && TempDir::Read(kIdx) == index
                                : !TempDir::Exists(kDat) && !TempDir::Exists(kIdx);
      const bool made = TempDir::Exists(kDat) && TempDir::Read(kDat).size() == kOpsRecSize &&
                        TempDir::Exists(kIdx) && TempDir::Read(kIdx).size() == 277;
      EXPECT_TRUE(old || made) << "existing " << existing << ", killed before change " << n;
      if (end.exited) {
        EXPECT_EQ(end.status, 7);
        EXPECT_GT(n, 3);
        break;
      }
    }
  }
}

store::Table g_hooked;
void CloseHookedTable() { store::TAClose(g_hooked); }

// An insert that would need a sixth level stops with both files as they
// were before it. Ascending keys fill the tree as thinly as it goes and
// always land in the rightmost leaf: when the rightmost path of five levels
// is full, the next key would need a sixth (after about 118,000 keys).
TEST_F(JournalTest, InsertNeedingASixthLevelStopsWithTheFilesAsBefore) {
  store::TACreate(g_hooked, kDat, kOpsRecSize, kIdx, 8);
  uint8_t rec[kOpsRecSize] = {};
  char name[16];
  auto rightmostPathFull = [&] {
    int depth = 0;
    bool full = true;
    for (int32_t p = g_hooked.index.Root; p != 0; ++depth) {
      const store::Page& page = store::FetchPage(g_hooked.index, p);
      full = full && page.ItemCount == store::ItemsPerPage;
      p = store::ChildAt(page, page.ItemCount);
    }
    return depth == store::MaxLevels && full;
  };
  int n = 0;
  for (; !rightmostPathFull(); ++n) {
    std::snprintf(name, sizeof name, "K%07d", n);
    store::TableKey key(name);
    store::TAWrite(g_hooked, rec, key);
  }
  store::TAClose(g_hooked);
  const Bytes data = TempDir::Read(kDat), index = TempDir::Read(kIdx);
  EXPECT_EXIT(
      {
        store::StoreStartUp();
        store::SetFatalHook(CloseHookedTable);
        store::TAOpen(g_hooked, kDat, kOpsRecSize, kIdx, 8);
        std::snprintf(name, sizeof name, "K%07d", n);
        store::TableKey key(name);
        store::TAWrite(g_hooked, rec, key);
      },
      ExitedWithCode(1), "^1013: Insertion would give the index more than MaxLevels levels\n");
  EXPECT_EQ(TempDir::Read(kDat), data);
  EXPECT_EQ(TempDir::Read(kIdx), index);
  EXPECT_GT(n, 100000);
}

}  // namespace

namespace {

// Past several checkpoints, each of which hashes again only the blocks
// written since the one before: the header still describes the files
// exactly, so a kill after the last commit is replayed, never refused.
TEST_F(JournalTest, CheckpointsKeepTheHeaderTrueToTheFiles) {
  testing_support::ChildEnd end = testing_support::RunInChild(
      [&] {
        store::StoreStartUp();
        store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
        int checkpoints = 0;
        uint64_t generation = 0;
        for (int i = 0; i < 25000; ++i) {
          const std::string key = "K" + std::to_string((i * 7919) % 4001);
          RunTableOp(t, {i % 5 == 4 ? OpKind::Delete : OpKind::Write, key, "v" + std::to_string(i)});
          if (t.journal.generation != generation) ++checkpoints, generation = t.journal.generation;
        }
        RunTableOp(t, {OpKind::Write, "LAST", "last"});
        std::_Exit(checkpoints >= 4 ? 7 : 8);  // no close: the journal stays
      },
      60);
  ASSERT_TRUE(end.exited) << end.Describe();
  ASSERT_EQ(end.status, 7) << "too few checkpoints to show anything";
  const std::string names[store::kJournalFiles] = {kDat, kIdx, ""};
  const uint16_t sizes[store::kJournalFiles] = {kOpsRecSize, store::PageRecordSize(8), 1};
  store::JournalReplay replay;
  EXPECT_EQ(store::ReadJournal(kJnl, names, sizes, replay), store::JournalState::kCommitted) << replay.why;
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  ASSERT_TRUE(store::Status().StoreOk);
  store::TableKey key("LAST");
  uint8_t rec[kOpsRecSize];
  store::TARead(t, rec, key, true);
  EXPECT_TRUE(store::Status().StoreOk);
  store::TAClose(t);
  EXPECT_TRUE(store::CheckTableFiles(kDat, kOpsRecSize, kIdx, 8).empty());
}

}  // namespace
