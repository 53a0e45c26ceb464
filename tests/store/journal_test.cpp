// The rollback journal: a table changed through it holds, after a close, the
// very bytes it held before the journal existed; an interrupted operation is
// rolled back by the next open; a directory that refuses the journal leaves
// the table working without one.
#include <cstdint>
#include <cstring>
#include <string>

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

// A table of three keys, closed; then one write whose journal entry is kept
// as the kill before the first in-place write would have left it.
class LeftoverJournalTest : public JournalTest {
 protected:
  void SetUp() override {
    store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
    for (const char* k : {"CAT1", "DOG1", "COW1"}) RunTableOp(t, {OpKind::Write, k, k});
    store::TAClose(t);
    data = TempDir::Read(kDat);
    index = TempDir::Read(kIdx);
    testing_support::ChildEnd end = testing_support::RunInChild(
        [&] {
          store::StoreStartUp();
          store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
          // The journal is made, its entry written, then the index page goes first.
          platform::ArmKillBeforeChange(4);
          RunTableOp(t, {OpKind::Delete, "DOG1", ""});
        },
        10);
    ASSERT_EQ(end.signal, SIGKILL) << end.Describe();
    journal = TempDir::Read(kJnl);
    ASSERT_FALSE(journal.empty());
    ASSERT_NE(TempDir::Read(kIdx), index) << "the kill came after a write in place";
  }
  Bytes data, index, journal;
};

TEST_F(LeftoverJournalTest, OpenRollsBackACompleteEntry) {
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  ASSERT_TRUE(store::Status().StoreOk);
  EXPECT_EQ(TempDir::Read(kDat), data);
  EXPECT_EQ(TempDir::Read(kIdx), index);
  EXPECT_TRUE(TempDir::Read(kJnl).empty());
  store::TAClose(t);
  EXPECT_FALSE(TempDir::Exists(kJnl)) << "an empty journal goes at close";
}

TEST_F(LeftoverJournalTest, ATornEntryIsIgnored) {
  const Bytes damaged = TempDir::Read(kDat);
  for (std::size_t cut : {journal.size() - 1, journal.size() / 2, std::size_t{10}}) {
    TempDir::Write(kDat, damaged);
    TempDir::Write(kJnl, Bytes(journal.begin(), journal.begin() + static_cast<long>(cut)));
    store::StoreStartUp();
    // Left as it is, the table's torn change is then refused, not used.
    EXPECT_EXIT(store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8), ExitedWithCode(1),
                "^1025: ");
    EXPECT_EQ(TempDir::Read(kDat), damaged) << "cut at " << cut;
    EXPECT_TRUE(TempDir::Read(kJnl).empty());
  }
  // A flipped byte fails the checksum the same way.
  Bytes flipped = journal;
  flipped[40] ^= 0x55;
  TempDir::Write(kDat, damaged);
  TempDir::Write(kJnl, flipped);
  store::StoreStartUp();
  EXPECT_EXIT(store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8), ExitedWithCode(1), "^1025: ");
  EXPECT_EQ(TempDir::Read(kDat), damaged);
}

// The journal keeps its length from entry to entry, so an entry may be
// followed by bytes of a longer one before it: they take no part.
TEST_F(LeftoverJournalTest, BytesAfterTheEntryAreLeftOvers) {
  Bytes longer = journal;
  longer.insert(longer.end(), 300, 0x5A);
  TempDir::Write(kJnl, longer);
  store::StoreStartUp();
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  EXPECT_EQ(TempDir::Read(kDat), data);
  EXPECT_EQ(TempDir::Read(kIdx), index);
  store::TAClose(t);
}

// A finished operation voids its entry where it stands; a process killed
// after it leaves that journal, which the next open finds empty.
TEST_F(JournalTest, AFinishedOperationLeavesItsEntryVoided) {
  store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
  RunTableOp(t, {OpKind::Write, "CAT1", "a cat"});
  store::TAClose(t);
  testing_support::ChildEnd end = testing_support::RunInChild(
      [&] {
        store::StoreStartUp();
        store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
        RunTableOp(t, {OpKind::Write, "DOG1", "a dog"});
        std::_Exit(0);
      },
      10);
  ASSERT_TRUE(end.exited) << end.Describe();
  const Bytes left = TempDir::Read(kJnl);
  ASSERT_GE(left.size(), 48u) << "the journal keeps its length";
  EXPECT_EQ(Bytes(left.begin(), left.begin() + 8), Bytes(8, 0));
  EXPECT_FALSE(store::TableJournalPending(kDat));
  const Bytes data = TempDir::Read(kDat), index = TempDir::Read(kIdx);
  store::StoreStartUp();
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  EXPECT_EQ(TempDir::Read(kDat), data);
  EXPECT_EQ(TempDir::Read(kIdx), index);
  store::TableKey key("DOG1");
  uint8_t rec[kOpsRecSize];
  store::TARead(t, rec, key, true);
  EXPECT_TRUE(store::Status().StoreOk);
  store::TAClose(t);
  EXPECT_FALSE(TempDir::Exists(kJnl));
}

TEST_F(LeftoverJournalTest, AnEntryThatCannotBeAppliedStops) {
  EXPECT_EXIT(store::TAOpen(t, kDat, 40, kIdx, 8), ExitedWithCode(1),
              "^1012: Journal belongs to a table of another record or page size\n");
  std::remove(kIdx);
  EXPECT_EXIT(store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8), ExitedWithCode(1),
              "^1011: Journal of an interrupted operation cannot be applied\n");
  EXPECT_EQ(TempDir::Read(kJnl), journal) << "kept for a later try";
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
