/*
 * Builds real table files, damages chosen bytes and checks that opening the table and listing its
 * problems report the same fault. MakeTable writes the files, SetUp reads them into the vectors
 * data and index, tests alter those, and WriteFiles puts them back on disk for CheckTableFiles or
 * TAOpen to judge; a changed vector has no effect until it is written. The listing returns lines
 * of text, while an open that meets such a fault ends the process and so is run in a child
 * process. Further tests cover a data file over a megabyte, runs of stray records and unusable
 * arguments.
 */
#include "store/tree_check.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "tests/store/store_fixture.h"

namespace {

using namespace store_test;
using testing_support::TempDir;

constexpr uint16_t kRecSize = 54;
// An index page for 8-character keys has a count byte, a four-byte first child and 16 items: 5 +
// 16 * 17 = 277. An item is a four-byte record number, a four-byte child, a length byte and 8 key
// bytes, 17 in all.
constexpr std::size_t kPage = 277;
constexpr std::size_t kItem = 17;

// A table of `keys` keys, prefix and a number from `first` on, every third
// deleted again: both files then hold free records. In one batch or a
// commit each.
void MakeTable(const char* data, const char* index, const std::string& prefix, int first, int keys, bool batch) {
  store::Table t;
  store::TACreate(t, data, kRecSize, index, 8);
  uint8_t rec[kRecSize] = {};
  if (batch) store::TABegin(t);
  for (int i = 0; i < keys; ++i) {
    store::TableKey k(prefix + std::to_string(first + i));
    store::TAWrite(t, rec, k);
  }
  // Deleting starts after the last write, so the freed records stay on the free list instead of
  // being reused. Of 400 keys, 134 go.
  for (int i = 0; i < keys; i += 3) {
    store::TableKey k(prefix + std::to_string(first + i));
    store::TADelete(t, k);
  }
  if (batch) store::TACommit(t);
  store::TAClose(t);
}

class TreeCheckTest : public StoreTest {
 protected:
  // A three-level table whose files both hold free records.
  void SetUp() override {
    // 266 keys remain, few enough for two levels of full pages (16 + 17 * 16 = 288), so the checks
    // below confirm the shape instead of taking it for granted.
    MakeTable("C.DAT", "C.IDX", "K", 1000, 400, false);
    soundData = data = TempDir::Read("C.DAT");
    soundIndex = index = TempDir::Read("C.IDX");
    root = Int32At(index, 8);
    ASSERT_GT(Int32At(index, 4), 0) << "index pages were freed";
    ASSERT_GT(Int32At(data, 4), 0) << "data records were freed";
    ASSERT_NE(FirstChild(root), 0);
    ASSERT_NE(FirstChild(FirstChild(root)), 0) << "three levels";
  }
  // A failed ASSERT leaves a test before it clears its overlay, and one still set could reach into
  // the next test.
  void TearDown() override { platform::ClearReadOverlays(); }
  void WriteFiles() {
    TempDir::Write("C.DAT", data);
    TempDir::Write("C.IDX", index);
  }
  std::vector<std::string> Check() {
    WriteFiles();
    return store::CheckTableFiles("C.DAT", kRecSize, "C.IDX", 8);
  }
  // Page 0 is the header, so a page's number times 277 is its offset, and a child of 0 means there
  // is none: the page is a leaf.
  int32_t FirstChild(int32_t page) const { return Int32At(index, page * kPage + 1); }
  // The first leaf, reached through the first children.
  int32_t FirstLeaf() const {
    int32_t p = root;
    while (FirstChild(p) != 0) p = FirstChild(p);
    return p;
  }
  // Items count from 1: item 3 of page 2 starts at 2 * 277 + 5 + 2 * 17 = 593.
  std::size_t ItemAt(int32_t page, int i) const { return page * kPage + 5 + (i - 1) * kItem; }
  int32_t Pages() const { return static_cast<int32_t>(index.size() / kPage); }

  // A page written byte by byte: the keys, each with its record and child.
  struct RawEntry {
    int32_t ref, child;
    std::string key;
  };
  // The page must already lie within the vector, as at() throws beyond its end. Items past the new
  // count keep their old bytes, which carry no meaning.
  void PutPage(int32_t page, int32_t firstChild, const std::vector<RawEntry>& items) {
    index.at(page * kPage) = static_cast<uint8_t>(items.size());
    Put32(index, page * kPage + 1, firstChild);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::size_t at = ItemAt(page, static_cast<int>(i) + 1);
      Put32(index, at, items[i].ref);
      Put32(index, at + 4, items[i].child);
      index.at(at + 8) = static_cast<uint8_t>(items[i].key.size());
      std::copy(items[i].key.begin(), items[i].key.end(), index.begin() + static_cast<long>(at + 9));
    }
  }

  // Data records in use that none of `pages` names.
  std::vector<int32_t> RecordsNotNamedBy(const std::vector<int32_t>& pages) const {
    std::set<int32_t> taken;
    // Each free record begins with the number of the next one, and -1 ends the list. The list must
    // still be sound here: a cycle would keep this loop running.
    for (int32_t n = Int32At(data, 0); n != -1; n = Int32At(data, n * kRecSize)) taken.insert(n);
    for (int32_t p : pages)
      for (const RawItem& item : PageOf(index, p).items) taken.insert(item.ref);
    std::vector<int32_t> out;
    for (int32_t n = 1; n < static_cast<int32_t>(data.size() / kRecSize); ++n)
      if (!taken.count(n)) out.push_back(n);
    return out;
  }

  // The sound copies are not changed after SetUp, so each damage can start from them.
  Bytes soundData, soundIndex, data, index;
  int32_t root = 0;
};

TEST_F(TreeCheckTest, SoundTableHasNoProblemsAndOpens) {
  EXPECT_EQ(Check(), std::vector<std::string>{});
  store::Table t;
  store::TAOpen(t, "C.DAT", kRecSize, "C.IDX", 8);
  EXPECT_TRUE(store::Status().StoreOk);
  store::TAClose(t);
}

// One damage of a real table's bytes for each fault: the open stops at it
// with its error number and names the file it is in, and the listing gives
// it as its first line, naming the same file, with the same number.
struct Damage {
  const char* name;
  std::function<void()> apply;
  uint16_t code;
  const char* file;  // the file the fault is reported against
  const char* says;  // words of the listed line
  int64_t indexLength = 0;  // when set, the index file is then made this long (sparse)
};

class TreeCheckCasesTest : public TreeCheckTest {
 protected:
  // The damages are functions run later, on restored vectors, so positions such as FirstLeaf are
  // worked out at that moment. The record count is taken here, while data is still sound.
  std::vector<Damage> Cases() {
    auto swapItems = [this](int32_t page, int a, int b) {
      std::swap_ranges(index.begin() + static_cast<long>(ItemAt(page, a)),
                       index.begin() + static_cast<long>(ItemAt(page, a) + kItem),
                       index.begin() + static_cast<long>(ItemAt(page, b)));
    };
    // Points the first key of the first leaf at another record. Its former record is then named by
    // no key, which is a further fault, but the bad reference has to be the one listed first.
    auto leafRef = [this](int32_t ref) { Put32(index, ItemAt(FirstLeaf(), 1), ref); };
    const int32_t records = static_cast<int32_t>(data.size() / kRecSize);
    return {
        {"a leaf of 7 items", [=, this] { index[FirstLeaf() * kPage] = 7; }, 1006, "C.IDX",
         "holds 7 items, outside 8..16"},
        {"a root of 17 items", [=, this] { index[root * kPage] = 17; }, 1006, "C.IDX",
         "holds 17 items, outside 1..16"},
        {"a key of 9 characters", [=, this] { index[ItemAt(FirstLeaf(), 2) + 8] = 9; }, 1007, "C.IDX",
         "has a key of 9 characters"},
        {"a sixth level",
         [=, this] {
           // The first leaf gets children: two new pages of keys below all
           // others, the deeper one leading back to the root.
           const int32_t leaf = FirstLeaf(), x = Pages(), y = x + 1;
           // The new keys need records that are not free and that no page on the way down from the
           // root names; otherwise a free or doubly named record could be reported before the
           // depth.
           const std::vector<int32_t> refs = RecordsNotNamedBy({root, FirstChild(root), leaf});
           // x and y were taken from the old size, so they are the two pages added here; PutPage
           // needs the room to exist.
           index.resize(index.size() + 2 * kPage, 0);
           std::vector<RawEntry> xs, ys;
           // Eight items is the fewest a page other than the root may hold. Keys A0..A7 sort below
           // B0..B7, and these below the K keys, so the order stays right.
           for (int i = 0; i < 8; ++i) {
             xs.push_back({refs.at(i), root, "B" + std::to_string(i)});
             ys.push_back({refs.at(8 + i), root, "A" + std::to_string(i)});
           }
           PutPage(x, y, xs);
           PutPage(y, root, ys);
           // The path is now the root at level 1, its first child at 2, the leaf at 3, x at 4 and
           // y at 5; y's first child, the root again, would be at 6.
           Put32(index, leaf * kPage + 1, x);
           // A page with a first child is no longer a leaf, so its items get children as well.
           for (int i = 1; i <= index[leaf * kPage]; ++i) Put32(index, ItemAt(leaf, i) + 4, root);
         },
         1008, "C.IDX", "lies deeper than 5 levels"},
        {"a key's record past the data file's end", [=, this] { leafRef(records); }, 1009, "C.DAT",
         "lies outside records 1.."},
        {"a key's record 0", [=, this] { leafRef(0); }, 1009, "C.DAT", "record 0, named by key"},
        {"a key's record negative", [=, this] { leafRef(-7); }, 1009, "C.DAT", "record -7, named by key"},
        {"a child past the index file's end", [=, this] { Put32(index, root * kPage + 1, Pages()); },
         1009, "C.IDX", "lies outside pages 1.."},
        {"a root above page 32767", [=, this] { Put32(index, 8, 40000); }, 1010, "C.IDX",
         "page 40000 is above the last usable page 32767"},
        {"data free list leaves the file", [=, this] { Put32(data, 0, 5000); }, 1016, "C.DAT",
         "free list leads to record 5000, outside records 1.."},
        {"data free list runs in a cycle",
         [=, this] { Put32(data, Int32At(data, 0) * kRecSize, Int32At(data, 0)); }, 1017, "C.DAT",
         "reaches record"},
        {"index FreeCount one too many", [=, this] { Put32(index, 4, Int32At(index, 4) + 1); }, 1018,
         "C.IDX", "FreeCount is"},
        {"a key names a free record", [=, this] { leafRef(Int32At(data, 0)); }, 1019, "C.DAT",
         "is on the free list"},
        {"two keys name one record",
         [=, this] { Put32(index, ItemAt(FirstLeaf(), 2), Int32At(index, ItemAt(FirstLeaf(), 1))); },
         1020, "C.DAT", "is named by another key too"},
        {"two items of a leaf swapped", [=, this] { swapItems(FirstLeaf(), 2, 3); }, 1021, "C.IDX",
         "is out of order"},
        {"a page reached twice",
         [=, this] { Put32(index, ItemAt(root, 1) + 4, FirstChild(root)); }, 1022, "C.IDX",
         "is reached twice in the tree"},
        {"leaves at two depths", [=, this] { Put32(index, root * kPage + 1, FirstLeaf()); }, 1023,
         "C.IDX", "is a leaf at depth 3, others at 2"},
        {"a leaf item with a child", [=, this] { Put32(index, ItemAt(FirstLeaf(), 1) + 4, 1); }, 1024,
         "C.IDX", "of a leaf has a child"},
        {"an index page more", [=, this] { index.resize(index.size() + kPage, 0); }, 1025, "C.IDX",
         "neither in the tree nor on the free list"},
        {"a data record more", [=, this] { data.resize(data.size() + kRecSize, 0xA5); }, 1025, "C.DAT",
         "in use but no key names it"},
        {"10 GB of zeros after the index's last page", [] {}, 1025, "C.IDX",
         "a sound table has at most 88747; the file is not read", int64_t{10} << 30},
        {"a root page in the data file's header", [=, this] { Put32(data, 8, 3); }, 1026, "C.DAT",
         "root page field is 3"},
        {"data file shorter than its header", [=, this] { data.resize(10); }, 1014, "C.DAT",
         "shorter than its header record"},
        {"data header of another record size", [=, this] { data[12] = 40; }, 1003, "C.DAT",
         "header gives record size 40, expected 54"},
    };
  }
  void WriteDamaged(const Damage& c) {
    // Restoring both vectors first keeps one case's damage out of the next.
    data = soundData;
    index = soundIndex;
    c.apply();
    WriteFiles();
    if (c.indexLength != 0) {
      // truncate also lengthens a file: the added bytes read as zeros, and the 10 GB need not be
      // held in the index vector.
      ASSERT_EQ(truncate("C.IDX", c.indexLength), 0);
    }
  }
};

TEST_F(TreeCheckCasesTest, OpenStopsAtEachFaultWithItsCodeAndFile) {
  for (const Damage& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteDamaged(c);
    store::Table t;
    // The open ends its process at a fault, so it runs in a child; the exit status must be 1 and
    // the error output must start with the code.
    EXPECT_EXIT(store::TAOpen(t, "C.DAT", kRecSize, "C.IDX", 8), testing::ExitedWithCode(1),
                "^" + std::to_string(c.code) + ": ");
    const Bytes report = TempDir::Read("TACCESS.ERR");
    const std::string text(report.begin(), report.end());
    EXPECT_NE(text.find(std::string("\r\nFile: ") + c.file + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Error occured in procedure/function "), std::string::npos);
    EXPECT_EQ(TempDir::Read("C.DAT"), data) << "the refused table is left as it was";
    // For the lengthened file the vector holds only the part before the added zeros, and a
    // comparison would have to read all 10 GB back.
    if (c.indexLength == 0) {
      EXPECT_EQ(TempDir::Read("C.IDX"), index);
    }
  }
}

TEST_F(TreeCheckCasesTest, ListingGivesEachFaultFirstWithItsCodeAndFile) {
  for (const Damage& c : Cases()) {
    SCOPED_TRACE(c.name);
    WriteDamaged(c);
    const std::vector<std::string> problems =
        store::CheckTableFiles("C.DAT", kRecSize, "C.IDX", 8);
    ASSERT_FALSE(problems.empty());
    const std::string& first = problems.front();
    EXPECT_EQ(first.rfind(std::string(c.file) + ": ", 0), 0u) << first;
    EXPECT_NE(first.find(c.says), std::string::npos) << first;
    const std::string code = " (error " + std::to_string(c.code) + ")";
    EXPECT_TRUE(first.ends_with(code)) << first;
  }
}

// The listing goes on past the first fault: the rest of the tree is still
// walked, and what a fault cut off shows as records nothing accounts for.
TEST_F(TreeCheckTest, ListingGoesOnPastAFault) {
  const int32_t leaf = FirstLeaf();
  std::swap_ranges(index.begin() + static_cast<long>(leaf * kPage + 5),
                   index.begin() + static_cast<long>(leaf * kPage + 5 + kItem),
                   index.begin() + static_cast<long>(leaf * kPage + 5 + kItem));
  index[leaf * kPage] = 7;                                  // and its last items cut off
  Put32(data, 0, static_cast<int32_t>(data.size() / kRecSize) + 3);  // the data free list leaves
  std::vector<std::string> problems = Check();
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  // The cut items and the free list that can no longer be followed both leave records that no key
  // names, which gives the last of these lines.
  for (const char* says : {"C.DAT: free list leads to record", "holds 7 items, outside 8..16",
                           "is out of order", "in use but no key names"})
    EXPECT_NE(all.find(says), std::string::npos) << says << "\n" << all;
}

// The listing reads the files as an open would see them, a reader's view of
// a change still to be made whole included, not the bytes beneath it.
TEST_F(TreeCheckTest, ListingChecksTheFilesAsAnOpenSeesThem) {
  const std::size_t leaf = static_cast<std::size_t>(FirstLeaf()) * kPage;
  Bytes swapped = index;
  std::swap_ranges(swapped.begin() + static_cast<long>(leaf + 5),
                   swapped.begin() + static_cast<long>(leaf + 5 + kItem),
                   swapped.begin() + static_cast<long>(leaf + 5 + kItem));
  const auto size = static_cast<int64_t>(index.size());
  for (const bool damagedBeneath : {true, false}) {
    SCOPED_TRACE(damagedBeneath ? "damaged on disk, sound in the view" : "sound on disk, damaged in the view");
    TempDir::Write("C.DAT", data);
    TempDir::Write("C.IDX", damagedBeneath ? swapped : index);
    const Bytes& seen = damagedBeneath ? index : swapped;
    ASSERT_EQ(platform::SetReadOverlay("C.IDX", size, size,
                                       {{static_cast<int64_t>(leaf), Slice(seen, leaf, kPage)}}),
              0);
    const std::vector<std::string> problems = store::CheckTableFiles("C.DAT", kRecSize, "C.IDX", 8);
    // No problems are expected exactly when the view is sound, which is when the disk is damaged.
    EXPECT_EQ(problems.empty(), damagedBeneath) << (problems.empty() ? "" : problems.front());
    platform::ClearReadOverlays();
  }
}

// A data file of a megabyte and more lies in memory whole, and its free
// list is followed through the links read in file order: the same faults,
// found by the open and by the listing alike.
class LargeTreeCheckTest : public StoreTest {};

TEST_F(LargeTreeCheckTest, AFreeListInAFileInMemoryWholeIsJudgedAlike) {
  store::Table t;
  // 24000 rows and the header, at 54 bytes each, make 1296054 bytes, over the 1048576 asked for
  // below, and 8000 deletions give the long free list.
  MakeTable("L.DAT", "L.IDX", "L", 100000, 24000, true);
  const Bytes sound = TempDir::Read("L.DAT");
  ASSERT_GE(sound.size(), std::size_t{1} << 20);
  const int32_t head = Int32At(sound, 0), count = Int32At(sound, 4);
  ASSERT_GT(count, 7000);
  const int32_t second = Int32At(sound, static_cast<std::size_t>(head) * kRecSize);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    int code;
    const char* says;
  };
  // Two of the damages change the link in the second free record: back to the head for a cycle, or
  // to 900000, far past the roughly 24000 records.
  const std::vector<Case> cases = {
      {"sound", [](Bytes&) {}, 0, ""},
      {"a cycle", [&](Bytes& d) { Put32(d, static_cast<std::size_t>(second) * kRecSize, head); }, 1017,
       "reaches record"},
      {"leaves the file", [&](Bytes& d) { Put32(d, static_cast<std::size_t>(second) * kRecSize, 900000); }, 1016,
       "free list leads to record 900000"},
      {"one too many", [&](Bytes& d) { Put32(d, 4, count + 1); }, 1018, "FreeCount is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = sound;
    c.damage(data);
    TempDir::Write("L.DAT", data);
    const std::vector<std::string> problems = store::CheckTableFiles("L.DAT", kRecSize, "L.IDX", 8);
    if (c.code == 0) {
      EXPECT_TRUE(problems.empty()) << problems.front();
      store::TAOpen(t, "L.DAT", kRecSize, "L.IDX", 8);
      EXPECT_TRUE(store::Status().StoreOk);
      store::TAClose(t);
      continue;
    }
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find(c.says), std::string::npos) << problems.front();
    EXPECT_TRUE(problems.front().ends_with(" (error " + std::to_string(c.code) + ")")) << problems.front();
    EXPECT_EXIT(store::TAOpen(t, "L.DAT", kRecSize, "L.IDX", 8), testing::ExitedWithCode(1),
                "^" + std::to_string(c.code) + ": ");
  }
}

TEST_F(TreeCheckTest, LeftOverRecordsInARowAreOneLine) {
  data.resize(data.size() + 1000 * kRecSize, 0);
  // Numbering starts with the header as record 0, so the first added record has the old record
  // count as its number.
  const int32_t first = static_cast<int32_t>(soundData.size() / kRecSize);
  EXPECT_EQ(Check(), (std::vector<std::string>{
                         "C.DAT: records " + std::to_string(first) + ".." +
                         std::to_string(first + 999) +
                         " are in use but no key names them (error 1025)"}));
}

TEST_F(TreeCheckTest, WrongRecordSizeStopsTheCheckEarly) {
  WriteFiles();
  // The file has 54-byte records: with a wrong size, record positions would be wrong too, so the
  // one line about the size is all that is listed.
  std::vector<std::string> problems = store::CheckTableFiles("C.DAT", 40, "C.IDX", 8);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("record size 54"), std::string::npos) << problems[0];
  problems = store::CheckTableFiles("NONE.DAT", kRecSize, "C.IDX", 8);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("cannot be read"), std::string::npos);
  // The lower limit of 14 is what the header's fields take: three four-byte numbers and a two-byte
  // record size. 0 and 2 fall below it, and 55 is just above the upper limit.
  for (uint16_t size : {0, 2, 55}) {
    problems = store::CheckTableFiles("C.DAT", size, "C.IDX", 8);
    ASSERT_EQ(problems.size(), 1u) << size;
    EXPECT_NE(problems[0].find("record size " + std::to_string(size) + " is outside 14..54"),
              std::string::npos)
        << problems[0];
  }
}

}  // namespace
