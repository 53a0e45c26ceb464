#include "store/tree_check.h"

#include <functional>

#include "tests/store/store_fixture.h"

namespace {

using namespace store_test;
using testing_support::TempDir;

constexpr uint16_t kRecSize = 54;
constexpr std::size_t kPage = 277;

class TreeCheckTest : public StoreTest {
 protected:
  // A three-level table whose files both hold free records.
  void SetUp() override {
    store::Table t;
    store::TACreate(t, "C.DAT", kRecSize, "C.IDX", 8);
    uint8_t rec[kRecSize] = {};
    for (int i = 0; i < 400; ++i) {
      store::TableKey k("K" + std::to_string(1000 + i));
      store::TAWrite(t, rec, k);
    }
    for (int i = 0; i < 400; i += 3) {
      store::TableKey k("K" + std::to_string(1000 + i));
      store::TADelete(t, k);
    }
    store::TAClose(t);
    data = TempDir::Read("C.DAT");
    index = TempDir::Read("C.IDX");
    root = Int32At(index, 8);
    ASSERT_GT(Int32At(index, 4), 0) << "index pages were freed";
    ASSERT_GT(Int32At(data, 4), 0) << "data records were freed";
    ASSERT_NE(Int32At(index, root * kPage + 1), 0);
    ASSERT_NE(Int32At(index, Int32At(index, root * kPage + 1) * kPage + 1), 0) << "three levels";
  }
  std::vector<std::string> Check() {
    TempDir::Write("C.DAT", data);
    TempDir::Write("C.IDX", index);
    return store::CheckTableFiles("C.DAT", kRecSize, "C.IDX", 8);
  }
  // The first leaf, reached through the first children.
  int32_t FirstLeaf() {
    int32_t p = root;
    while (Int32At(index, p * kPage + 1) != 0) p = Int32At(index, p * kPage + 1);
    return p;
  }
  Bytes data, index;
  int32_t root = 0;
};

TEST_F(TreeCheckTest, SoundTableHasNoProblems) { EXPECT_EQ(Check(), std::vector<std::string>{}); }

TEST_F(TreeCheckTest, EachBrokenRuleIsReported) {
  const std::size_t leafItem1 = 0;  // offsets inside the first leaf
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* expected;  // words of the problem that must be listed
  };
  const Case cases[] = {
      {"keys out of order",
       [&] {
         std::size_t at = FirstLeaf() * kPage + 5;
         for (std::size_t i = 0; i < 17; ++i) std::swap(index[at + i], index[at + 17 + i]);
       },
       "out of order"},
      {"a leaf with 7 items", [&] { index[FirstLeaf() * kPage] = 7; }, "holds 7 items, outside 8..16"},
      {"leaves at two depths",
       [&] { Put32(index, root * kPage + 1, FirstLeaf()); }, "a leaf at depth"},
      {"a page outside tree and free list", [&] { index.resize(index.size() + kPage, 0); },
       "neither in the tree nor on the free list"},
      {"index FreeCount wrong", [&] { Put32(index, 4, Int32At(index, 4) + 1); }, "FreeCount"},
      {"data free list cycle",
       [&] { int32_t head = Int32At(data, 0); Put32(data, head * kRecSize, head); }, "twice"},
      {"data free list leaves the file", [&] { Put32(data, 0, 5000); }, "outside records"},
      {"key names a free record",
       [&] { Put32(index, FirstLeaf() * kPage + 5 + leafItem1, Int32At(data, 0)); },
       "on the data free list"},
      {"two keys name one record",
       [&] {
         std::size_t at = FirstLeaf() * kPage + 5;
         Put32(index, at + 17, Int32At(index, at));
       },
       "named by another key too"},
      {"record in use that no key names",
       [&] { data.resize(data.size() + kRecSize, 0); }, "in use but no key names it"},
      {"leaf item with a child", [&] { Put32(index, FirstLeaf() * kPage + 5 + 4, 1); }, "has a child"},
      {"key longer than the key length", [&] { index[FirstLeaf() * kPage + 5 + 8] = 9; }, "characters"},
      {"root on the free list", [&] { Put32(index, 0, root); }, "in the tree and on the free list"},
  };
  const Bytes soundData = data, soundIndex = index;
  for (const auto& c : cases) {
    data = soundData;
    index = soundIndex;
    c.damage();
    std::vector<std::string> problems = Check();
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_FALSE(problems.empty()) << c.name;
    EXPECT_NE(all.find(c.expected), std::string::npos) << c.name << ":\n" << all;
  }
}

TEST_F(TreeCheckTest, WrongRecordSizeStopsTheCheckEarly) {
  std::vector<std::string> problems = store::CheckTableFiles("C.DAT", 40, "C.IDX", 8);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("record size 54"), std::string::npos) << problems[0];
  problems = store::CheckTableFiles("NONE.DAT", kRecSize, "C.IDX", 8);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("cannot be read"), std::string::npos);
  for (uint16_t size : {0, 2, 55}) {
    problems = store::CheckTableFiles("C.DAT", size, "C.IDX", 8);
    ASSERT_EQ(problems.size(), 1u) << size;
    EXPECT_NE(problems[0].find("record size " + std::to_string(size) + " is outside 14..54"),
              std::string::npos)
        << problems[0];
  }
}

}  // namespace
