/*
 * Runs short scripts of calls on a table of 54-byte records and 8-character keys and compares the
 * outcome with values written out by hand. Create makes the empty table, Write asserts success,
 * and Read turns a missing key into "-". Table calls report through one shared StoreOk flag, so it
 * has to be looked at before the next call. Partial reads and TANext also hand back the key they
 * reached in the caller's TableKey, which is why tests inspect it afterwards. Several tests end by
 * checking the files themselves.
 */
#include "store/table.h"

#include <cstring>

#include "store/tree_check.h"
#include "tests/store/store_fixture.h"

namespace {

using namespace store_test;
using store::Table;
using store::TableKey;
using testing_support::TempDir;

constexpr uint16_t kRecSize = 54;

// The text must be shorter than 54 bytes: it is copied whole, and Text reads up to the first zero.
struct Rec {
  uint8_t bytes[kRecSize] = {};
  explicit Rec(std::string_view text = "") { std::memcpy(bytes, text.data(), text.size()); }
  std::string Text() const { return reinterpret_cast<const char*>(bytes); }
};

class TableTest : public StoreTest {
 protected:
  void Create() {
    store::TACreate(t, "T.DAT", kRecSize, "T.IDX", 8);
    ASSERT_TRUE(store::Store().StoreOk);
  }
  void Write(const std::string& key, const std::string& text) {
    TableKey k(key);
    Rec r(text);
    store::TAWrite(t, r.bytes, k);
    ASSERT_TRUE(store::Store().StoreOk) << key;
  }
  // Exact read: the record's text, or "-" when the key is missing.
  std::string Read(const std::string& key) {
    TableKey k(key);
    Rec r;
    store::TARead(t, r.bytes, k, true);
    return store::Store().StoreOk ? r.Text() : "-";
  }
  Table t;
};

TEST_F(TableTest, OpenOfAMissingDataFileTriesNoIndex) {
  // An index of 277 zero bytes, one page for 8-character keys, is present, so an index file found
  // open afterwards would show that it was tried.
  TempDir::Write("T.IDX", Bytes(277, 0));
  store::TAOpen(t, "T.DAT", kRecSize, "T.IDX", 8);
  EXPECT_FALSE(store::Store().StoreOk);
  EXPECT_EQ(store::Store().errorCode, 2);
  EXPECT_FALSE(t.index.file.file.IsOpen());
  EXPECT_FALSE(TempDir::Exists("TACCESS.ERR"));
  EXPECT_EQ(store::Store().TraceDepth, 0);
}

TEST_F(TableTest, CreateThatCannotMakeTheDataFileMakesNoIndex) {
  store::TACreate(t, "NODIR/T.DAT", kRecSize, "T.IDX", 8);
  EXPECT_FALSE(store::Store().StoreOk);
  EXPECT_FALSE(TempDir::Exists("T.IDX"));
}

TEST_F(TableTest, WriteInsertsThenOverwritesInPlace) {
  Create();
  Write("CAT1", "a cat");
  EXPECT_EQ(Read("CAT1"), "a cat");
  TableKey k("CAT1");
  Rec other("other");
  store::TAInsert(t, other.bytes, k);
  EXPECT_FALSE(store::Store().StoreOk) << "insert of a present key";
  EXPECT_EQ(Read("CAT1"), "a cat");
  Write("CAT1", "a feline");
  EXPECT_EQ(Read("CAT1"), "a feline");
  // Record 0 is the header, so one stored row makes a count of 2; a second record for CAT1 would
  // make it 3.
  EXPECT_EQ(t.data.RecordCount, 2) << "overwritten, not added";
  store::TAClose(t);
  EXPECT_TRUE(store::CheckTableFiles("T.DAT", kRecSize, "T.IDX", 8).empty());
}

TEST_F(TableTest, UpdateAndDeleteOfMissingKeysChangeNothing) {
  Create();
  Write("DOG1", "dog");
  TableKey k("CAT1");
  Rec r("x");
  store::TAUpdate(t, r.bytes, k);
  EXPECT_FALSE(store::Store().StoreOk);
  store::TADelete(t, k);
  EXPECT_FALSE(store::Store().StoreOk);
  EXPECT_EQ(Read("DOG1"), "dog");
  // A delete that finds no key must not put a record on the free list.
  EXPECT_EQ(t.data.FreeCount, 0);
}

TEST_F(TableTest, DeleteFreesTheRecordForTheNextWrite) {
  Create();
  Write("A1", "a");
  Write("B1", "b");
  Write("C1", "c");
  TableKey k("B1");
  store::TADelete(t, k);
  EXPECT_TRUE(store::Store().StoreOk);
  EXPECT_EQ(Read("B1"), "-");
  Write("D1", "d");
  // A1, B1 and C1 took records 1 to 3; deleting B1 frees record 2, which D1 takes instead of a new
  // record 4.
  EXPECT_EQ(store::Store().TableRecordRef, 2) << "the freed record is reused";
  EXPECT_EQ(Read("D1"), "d");
  EXPECT_EQ(Read("A1"), "a");
  EXPECT_EQ(Read("C1"), "c");
}

TEST_F(TableTest, LongKeysAreShortenedToTheKeyLength) {
  Create();
  TableKey k("ABCDEFGHIJ");
  Rec r("long");
  store::TAWrite(t, r.bytes, k);
  EXPECT_EQ(k.View(), "ABCDEFGH");
  // Differs from the written key only past the eighth character, so both shorten to ABCDEFGH and
  // reach the same record.
  TableKey q("ABCDEFGHXY");
  Rec got;
  store::TARead(t, got.bytes, q, true);
  EXPECT_TRUE(store::Store().StoreOk);
  EXPECT_EQ(q.View(), "ABCDEFGH");
  EXPECT_EQ(got.Text(), "long");

  // A partial text is not shortened first: cut to eight characters it would equal the stored key
  // and succeed.
  TableKey partial("ABCDEFGHIJ");
  store::TARead(t, got.bytes, partial, false);
  EXPECT_FALSE(store::Store().StoreOk) << "a partial key longer than the key length never matches";
}

TEST_F(TableTest, PartialReadAndNextWalkTheKeysInOrder) {
  Create();
  Write("DOG1", "dog one");
  Write("CAT2", "cat two");
  Write("CAT1", "cat one");
  Write("BAT1", "bat");
  Rec r;
  TableKey k("CAT");
  store::TARead(t, r.bytes, k, false);
  ASSERT_TRUE(store::Store().StoreOk);
  EXPECT_EQ(k.View(), "CAT1");
  EXPECT_EQ(r.Text(), "cat one");
  std::vector<std::string> walked;
  for (;;) {
    // The walk goes on from the position the read left in the table, at CAT1; k only receives the
    // keys.
    store::TANext(t, r.bytes, k);
    if (!store::Store().StoreOk) break;
    walked.push_back(k.Str() + "=" + r.Text());
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"CAT2=cat two", "DOG1=dog one"}));
  EXPECT_EQ(k.View(), "DOG1") << "the key stays when the walk ends";

  const std::tuple<const char*, bool, const char*> partials[] = {
      {"AT", true, "BAT1"},     // found key holds the text somewhere
      {"CAX", false, "DOG1"},   // next key does not hold it
      {"DOG1", true, "DOG1"},   // exact match
      {"ZZZ", false, "ZZZ"},    // nothing at or above
  };
  for (const auto& [key, ok, after] : partials) {
    TableKey p(key);
    store::TARead(t, r.bytes, p, false);
    EXPECT_EQ(store::Store().StoreOk, ok) << key;
    EXPECT_EQ(p.View(), after) << key;
  }
}

TEST_F(TableTest, ChangesReachTheFilesAtTheEndOfEachOperation) {
  Create();
  for (int i = 0; i < 40; ++i) Write("K" + std::to_string(100 + i), "v" + std::to_string(i));
  TableKey gone("K105");
  store::TADelete(t, gone);
  // Without a close, the files on disk already hold a sound, complete table.
  EXPECT_TRUE(store::CheckTableFiles("T.DAT", kRecSize, "T.IDX", 8).empty());
  // Copied while t is still open, so a change held only in memory would be missing from the copy.
  std::filesystem::copy_file("T.DAT", "COPY.DAT");
  std::filesystem::copy_file("T.IDX", "COPY.IDX");
  Table copy;
  store::TAOpen(copy, "COPY.DAT", kRecSize, "COPY.IDX", 8);
  ASSERT_TRUE(store::Store().StoreOk);
  Rec r;
  TableKey k("K139");
  store::TARead(copy, r.bytes, k, true);
  EXPECT_TRUE(store::Store().StoreOk);
  EXPECT_EQ(r.Text(), "v39");
  k = "K105";
  store::TARead(copy, r.bytes, k, true);
  EXPECT_FALSE(store::Store().StoreOk);
  store::TAClose(copy);
  store::TAClose(t);
}

TEST_F(TableTest, ReopenedTableKeepsEverything) {
  Create();
  // 300 keys are more than the 288 that two levels of 16-item pages can hold, so the reopened
  // index has at least three. W1001, read further down, falls in the gap between W1000 and W1007.
  for (int i = 0; i < 300; ++i) Write("W" + std::to_string(1000 + i * 7), std::to_string(i));
  store::TAClose(t);
  store::TAOpen(t, "T.DAT", kRecSize, "T.IDX", 8);
  ASSERT_TRUE(store::Store().StoreOk);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(Read("W" + std::to_string(1000 + i * 7)), std::to_string(i));
  EXPECT_EQ(Read("W1001"), "-");
  EXPECT_TRUE(store::CheckTable(t).empty());
  store::TAClose(t);
}

TEST_F(TableTest, TraceDepthIsZeroAfterEveryOperation) {
  Create();
  Rec r("x");
  TableKey k("K1");
  // The order matters: the write stores K1, so the insert fails as a duplicate; the second delete
  // fails because the first removed the key; the last open fails on a missing file. Trace depth is
  // thus checked after failures as well as successes.
  const std::function<void()> ops[] = {
      [&] { store::TAWrite(t, r.bytes, k); },   [&] { store::TAInsert(t, r.bytes, k); },
      [&] { store::TAUpdate(t, r.bytes, k); },  [&] { store::TARead(t, r.bytes, k, true); },
      [&] { store::TARead(t, r.bytes, k, false); }, [&] { store::TANext(t, r.bytes, k); },
      [&] { store::TANext(t, r.bytes, k); },    [&] { store::TADelete(t, k); },
      [&] { store::TADelete(t, k); },           [&] { store::TAClose(t); },
      [&] { store::TAOpen(t, "T.DAT", kRecSize, "T.IDX", 8); },
      [&] { store::TAOpen(t, "NONE.DAT", kRecSize, "T.IDX", 8); },
  };
  for (const auto& op : ops) {
    op();
    EXPECT_EQ(store::Store().TraceDepth, 0);
  }
}

}  // namespace
