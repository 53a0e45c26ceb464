// The rollback journal: a table changed through it holds, after a close, the
// very bytes it held before the journal existed; an interrupted operation is
// rolled back by the next open; a directory that refuses the journal leaves
// the table working without one.
#include <cstdint>
#include <string>

#include "store/table.h"
#include "store/tree_check.h"
#include "tests/store/store_fixture.h"
#include "tests/store/table_ops.h"

namespace {

using namespace store_test;
using testing_support::TempDir;

constexpr const char* kDat = "J.DAT";
constexpr const char* kIdx = "J.IDX";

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

}  // namespace
