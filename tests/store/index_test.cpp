/*
 * Checks a B-tree key index from two sides: what its calls return, and the exact bytes they leave
 * in X.IDX. A typical test builds a tree through the fixture's helpers, closes it so that changed
 * pages reach the disk, and compares decoded headers and pages with hand-worked layouts. A page
 * holds at most 16 items, and a page other than the root at least 8; the split, borrow and merge
 * cases sit on those limits. Later tests cover key order, the cursor shared by lookups and walks,
 * and the five page slots kept in the store's global state.
 */
#include <algorithm>
#include <cstring>
#include <map>

#include "store/index_file.h"
#include "store/index_search.h"
#include "store/index_update.h"
#include "tests/store/store_fixture.h"

namespace {

using namespace store_test;
using store::Key;
using store::KeyIndex;
using testing_support::TempDir;

class IndexTest : public StoreTest {
 protected:
  void Make(uint8_t k = 8) { store::MakeIndex(x, "X.IDX", k); }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on with
  // the key missing.
  void Add(const std::string& key, int32_t ref) {
    Key k(key);
    store::AddKey(x, ref, k);
    ASSERT_TRUE(store::Store().StoreOk) << key;
  }
  int32_t Delete(const std::string& key) {
    Key k(key);
    // DeleteKey leaves the reference alone when the key is absent, so a failed delete returns -99,
    // which no test uses as a record number.
    int32_t ref = -99;
    store::DeleteKey(x, ref, k);
    EXPECT_TRUE(store::Store().StoreOk) << key;
    return ref;
  }
  // Closing has to come first, as changed pages may still sit in their slots and the file would be
  // stale. A test must call OpenIndex before it uses x again.
  Bytes Closed() {
    store::CloseIndex(x);
    return TempDir::Read("X.IDX");
  }
  std::vector<std::string> Walk() {
    std::vector<std::string> out;
    // Depth 0 puts the cursor before the first key, so the walk covers the whole index wherever an
    // earlier call left it.
    x.CursorDepth = 0;
    Key k;
    int32_t ref;
    for (;;) {
      store::NextKey(x, ref, k);
      if (!store::Store().StoreOk) return out;
      out.push_back(k.Str());
    }
  }
  KeyIndex x;
};

// The zero keeps byte order equal to number order for 1 to 99: K09 sorts before K10, while K9
// would sort after it.
std::string K(int i) { return (i < 10 ? "K0" : "K") + std::to_string(i); }
// The record number is ten times the key number, so tests must add K(i) with i * 10 for their
// pages to match.
RawItem Item(int i, int32_t child = 0) { return {i * 10, child, K(i)}; }
// Both bounds are included, so Leaf(1, 8) has eight items. Child 0 means no child, both for the
// page's leftmost child and in each item.
RawPage Leaf(int from, int to) {
  RawPage p{0, {}};
  for (int i = from; i <= to; ++i) p.items.push_back(Item(i));
  return p;
}

TEST_F(IndexTest, NewIndexFileIsOneHeaderPage) {
  Make();
  // Little-endian fields: free list head -1 (empty), free count 0, root 0 (no tree), then the page
  // size 0x0115 = 277. That size is 5 bytes of page head plus 16 items of 17 bytes: record number
  // 4, child 4, key length 1, key 8.
  Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x01};
  expected.resize(277, 0);
  EXPECT_EQ(TempDir::Read("X.IDX"), expected);
  EXPECT_EQ(Closed(), expected);
}

TEST_F(IndexTest, FirstKeyMakesPageOneTheRoot) {
  Make();
  Add("CAT1", 7);
  EXPECT_EQ(x.Root, 1);
  Bytes file = Closed();
  EXPECT_EQ(file.size(), 2u * 277);
  EXPECT_EQ(HeaderOf(file), (RawHeader{-1, 0, 1, 277}));
  EXPECT_EQ(PageOf(file, 1), (RawPage{0, {{7, 0, "CAT1"}}}));
}

TEST_F(IndexTest, SeventeenthKeySplitsTheRoot) {
  Make();
  for (int i = 1; i <= 16; ++i) Add(K(i), i * 10);
  EXPECT_EQ(x.Root, 1) << "sixteen keys fit in the root";
  // Seventeen keys are one too many: K09, the middle one, goes up, and eight stay on each side.
  // The old root remains page 1, the right half becomes page 2 and the new root page 3, with page
  // 1 as its leftmost child.
  Add(K(17), 170);
  Bytes file = Closed();
  EXPECT_EQ(HeaderOf(file), (RawHeader{-1, 0, 3, 277}));
  EXPECT_EQ(PageOf(file, 1), Leaf(1, 8));
  EXPECT_EQ(PageOf(file, 2), Leaf(10, 17));
  EXPECT_EQ(PageOf(file, 3), (RawPage{1, {Item(9, 2)}}));
}

TEST_F(IndexTest, NewKeyGoesUpWhenItIsTheMiddleOne) {
  Make();
  for (int i = 1; i <= 17; ++i)
    if (i != 9) Add(K(i), i * 10);
  Add(K(9), 90);
  Bytes file = Closed();
  EXPECT_EQ(PageOf(file, 1), Leaf(1, 8));
  EXPECT_EQ(PageOf(file, 2), Leaf(10, 17));
  EXPECT_EQ(PageOf(file, 3), (RawPage{1, {Item(9, 2)}}));
}

TEST_F(IndexTest, PresentKeyIsRefusedAndNothingChanges) {
  Make();
  for (int i = 1; i <= 17; ++i) Add(K(i), i * 10);
  Bytes before = Closed();
  store::OpenIndex(x, "X.IDX", 8);
  Key k(K(12));
  // The different record number would show up in the bytes if the refused add replaced the stored
  // 120.
  store::AddKey(x, 999, k);
  EXPECT_FALSE(store::Store().StoreOk);
  EXPECT_EQ(Closed(), before);
}

TEST_F(IndexTest, MergeDropsTheRootAndFreesBothPages) {
  Make();
  for (int i = 1; i <= 17; ++i) Add(K(i), i * 10);
  // The left leaf falls to 7 items and its sibling has just 8, none to spare. Together with the
  // separator that makes 7 + 1 + 8 = 16, exactly one full page.
  EXPECT_EQ(Delete(K(1)), 10);
  EXPECT_EQ(x.Root, 1) << "the tree is one level lower";
  Bytes file = Closed();
  // Page 2 was released by the merge, then root page 3: the list is 3, 2.
  EXPECT_EQ(HeaderOf(file), (RawHeader{3, 2, 1, 277}));
  // A free page's first four bytes hold the number of the next free page, and -1 ends the list.
  EXPECT_EQ(Int32At(file, 3 * 277), 2);
  EXPECT_EQ(Int32At(file, 2 * 277), -1);
  EXPECT_EQ(PageOf(file, 1), Leaf(2, 17)) << "the separator came down between the halves";

  // The next split takes the page released last for the new page, then the other for the root.
  store::OpenIndex(x, "X.IDX", 8);
  // Page 1 is full with K02 to K17, so K18 splits it around K10.
  Add(K(18), 180);
  file = Closed();
  EXPECT_EQ(HeaderOf(file), (RawHeader{-1, 0, 2, 277}));
  EXPECT_EQ(PageOf(file, 1), Leaf(2, 9));
  EXPECT_EQ(PageOf(file, 3), Leaf(11, 18));
  EXPECT_EQ(PageOf(file, 2), (RawPage{1, {Item(10, 3)}}));
}

TEST_F(IndexTest, ChildBorrowsFromItsRightSibling) {
  Make();
  for (int i = 1; i <= 21; ++i) Add(K(i), i * 10);  // leaves 1..8 and 10..21
  // The leaves now hold 7 and 12 items. K09 comes down and K10 moves over, which gives 9 and 10,
  // and K11 goes up as the new separator.
  Delete(K(1));
  Bytes file = Closed();
  EXPECT_EQ(PageOf(file, 1), Leaf(2, 10)) << "7 items and 2 taken: the separator and one more";
  EXPECT_EQ(PageOf(file, 2), Leaf(12, 21));
  EXPECT_EQ(PageOf(file, 3), (RawPage{1, {Item(11, 2)}}));
  EXPECT_EQ(HeaderOf(file).freeCount, 0);
}

TEST_F(IndexTest, LastChildBorrowsFromItsLeftSibling) {
  Make();
  for (int i = 1; i <= 17; ++i) Add(K(i), i * 10);
  for (int i = 1; i <= 4; ++i) Add(K(i) + "A", i * 10 + 1);  // the left leaf now holds 12
  // The right leaf drops to 7 items and has no right sibling, so it takes from the left one: K09
  // comes down, K08 moves over and K07 replaces the separator.
  Delete(K(17));
  Bytes file = Closed();
  // Left leaf K01 K01A K02 K02A K03 K03A K04 K04A K05 K06 | K07 up | K08 over.
  RawPage left{0, {}};
  for (int i = 1; i <= 4; ++i) left.items.push_back(Item(i)), left.items.push_back({i * 10 + 1, 0, K(i) + "A"});
  left.items.push_back(Item(5));
  left.items.push_back(Item(6));
  EXPECT_EQ(PageOf(file, 1), left);
  RawPage right = Leaf(8, 16);
  EXPECT_EQ(PageOf(file, 2), right);
  EXPECT_EQ(PageOf(file, 3), (RawPage{1, {Item(7, 2)}}));
}

TEST_F(IndexTest, LastChildMergesIntoItsLeftSibling) {
  Make();
  for (int i = 1; i <= 17; ++i) Add(K(i), i * 10);
  // Here the left leaf has only its minimum of 8, so 8 + 1 + 7 items merge into page 1. Pages 2
  // and 3 are freed in that order, as when the first child merges.
  Delete(K(17));
  Bytes file = Closed();
  EXPECT_EQ(HeaderOf(file), (RawHeader{3, 2, 1, 277}));
  EXPECT_EQ(PageOf(file, 1), Leaf(1, 16));
}

TEST_F(IndexTest, DeletedInnerKeyIsReplacedByItsPredecessor) {
  Make();
  for (int i = 1; i <= 20; ++i) Add(K(i), i * 10);
  // With ten items the left leaf can give up K08 and still hold nine, so no borrow or merge
  // follows to blur the result.
  for (int i = 1; i <= 2; ++i) Add(K(i) + "A", i * 10 + 1);  // left leaf holds 10
  EXPECT_EQ(Delete(K(9)), 90) << "the deleted key's own record number";
  Bytes file = Closed();
  // K08 brings its own record number 80 but takes over the deleted item's child, page 2.
  EXPECT_EQ(PageOf(file, 3), (RawPage{1, {Item(8, 2)}}));
  EXPECT_EQ(PageOf(file, 1).items.size(), 9u);
  EXPECT_EQ(PageOf(file, 1).items.back(), Item(7));
}

TEST_F(IndexTest, DeletingFromALargeLeafClosesTheGapOnly) {
  Make();
  for (int i = 1; i <= 12; ++i) Add(K(i), i * 10);
  // The only page is the root leaf, so no sibling is involved and the other eleven items keep
  // their order.
  Delete(K(5));
  Bytes file = Closed();
  RawPage p = Leaf(1, 12);
  p.items.erase(p.items.begin() + 4);
  EXPECT_EQ(PageOf(file, 1), p);
}

TEST_F(IndexTest, DeletingTheLastKeyEmptiesTheIndex) {
  Make();
  Add("ONLY", 5);
  EXPECT_EQ(Delete("ONLY"), 5);
  EXPECT_EQ(x.Root, 0);
  Bytes file = Closed();
  // The emptied root goes on the free list as its single entry, and root 0 marks the tree as empty
  // again.
  EXPECT_EQ(HeaderOf(file), (RawHeader{1, 1, 0, 277}));
  store::OpenIndex(x, "X.IDX", 8);
  EXPECT_TRUE(Walk().empty());
  Add("NEXT", 6);
  EXPECT_EQ(x.Root, 1) << "the freed page is taken again";
}

TEST_F(IndexTest, MissingKeyDeleteLeavesTheReferenceAlone) {
  Make();
  Add("A", 1);
  Key k("B");
  int32_t ref = 42;
  store::DeleteKey(x, ref, k);
  EXPECT_FALSE(store::Store().StoreOk);
  EXPECT_EQ(ref, 42);
}

TEST_F(IndexTest, ShorterKeyLengthPacksItemsCloser) {
  Make(5);
  Add("ABCDEFG", 3);  // kept as ABCDE
  Add("AB", 4);
  Bytes file = Closed();
  // An item takes 4 + 4 + 1 + 5 = 14 bytes here, so a page is 5 + 16 * 14 = 229 bytes. PageOf
  // needs the key length to step by that size.
  EXPECT_EQ(file.size(), 2u * 229);
  EXPECT_EQ(HeaderOf(file).recordSize, 229);
  EXPECT_EQ(PageOf(file, 1, 5), (RawPage{0, {{4, 0, "AB"}, {3, 0, "ABCDE"}}}));
  EXPECT_EQ(file[229 + 5 + 14 + 8], 5) << "item 2 lies 14 bytes after item 1";

  store::OpenIndex(x, "X.IDX", 5);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"AB", "ABCDE"}));
  store::CloseIndex(x);
}

TEST_F(IndexTest, KeysOrderByUnsignedBytesWithPrefixesFirst) {
  // The last pair fails if characters are compared as signed, since 0x80 would then be negative.
  // CAT1 precedes CATS1 because the digit 1 is below S, although the key is shorter.
  const std::pair<std::string, std::string> smaller[] = {
      {"A", "AA"}, {"AA", "AB"}, {"AB", "B"}, {"B", "a"}, {"Z9", "a"}, {"CAT1", "CATS1"},
      {"", "A"},   {"z", "\x80"},
  };
  for (const auto& [a, b] : smaller) {
    EXPECT_EQ(store::CompareKeys(Key(a), Key(b)), -1) << a << " < " << b;
    EXPECT_EQ(store::CompareKeys(Key(b), Key(a)), 1) << b << " > " << a;
  }
  EXPECT_EQ(store::CompareKeys(Key("SAME"), Key("SAME")), 0);
}

// Keys built with junk past their length, which the order must not see.
Key KeyWithJunk(const std::string& text, uint8_t junk) {
  Key k;
  // The fill must precede Assign, or it would overwrite the text instead of lying behind it.
  std::memset(k.chars, junk, sizeof k.chars);
  k.Assign(text);
  return k;
}

// An independent, byte-by-byte model of the order, with the same -1, 0 and 1 results as
// CompareKeys. The casts matter where char is signed: 0x80 must sort above 0x7f.
int ByteOrder(const Key& a, const Key& b) {
  const std::string_view x = a.View(), y = b.View();
  const bool less = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                 [](char c, char d) {
                                                   return static_cast<uint8_t>(c) < static_cast<uint8_t>(d);
                                                 });
  return less ? -1 : x == y ? 0 : 1;
}

TEST_F(IndexTest, KeysCompareAsTheirBytesWhateverLiesPastTheirLength) {
  const std::string texts[] = {"",         "A",        "AB",       "ABCDEFGH", "ABCDEFGG",
                               "ABCDEFG",  "\x7f",     "\x80",     "\xff",     "\xff\xff\xff\xff\xff\xff\xff\xff",
                               "A\x80",    "A\x7f",    "ZZZZZZZ1", "ZZZZZZZ\x81", "\x01"};
  // Junk 0x41 is the letter A, so an empty key and the key A then hold identical characters and
  // only their lengths tell them apart.
  const uint8_t junks[] = {0x00, 0x41, 0x80, 0xff};
  for (const std::string& a : texts)
    for (const std::string& b : texts)
      for (uint8_t ja : junks)
        for (uint8_t jb : junks) {
          const Key ka = KeyWithJunk(a, ja), kb = KeyWithJunk(b, jb);
          EXPECT_EQ(store::CompareKeys(ka, kb), ByteOrder(ka, kb))
              << testing::PrintToString(a) << " vs " << testing::PrintToString(b) << " junk "
              << int(ja) << "/" << int(jb);
        }
}

TEST_F(IndexTest, SearchFindsAndWalksAsTheCursorSays) {
  Make();
  Key k;
  int32_t ref = 77;
  // Empty index: nothing found, arguments kept.
  k = "Q";
  store::FindKey(x, ref, k);
  EXPECT_FALSE(store::Store().StoreOk);
  store::SearchKey(x, ref, k);
  EXPECT_FALSE(store::Store().StoreOk);
  store::NextKey(x, ref, k);
  EXPECT_FALSE(store::Store().StoreOk);
  EXPECT_EQ(ref, 77);
  EXPECT_EQ(k.View(), "Q");

  Add("AA", 1);
  Add("ABC", 2);
  k = "AB";
  // SearchKey accepts the next greater key when there is no exact match and writes it back into k;
  // FindKey below wants the exact key.
  store::SearchKey(x, ref, k);
  EXPECT_TRUE(store::Store().StoreOk);
  EXPECT_EQ(k.View(), "ABC");
  EXPECT_EQ(ref, 2);
  k = "AB";
  store::FindKey(x, ref, k);
  EXPECT_FALSE(store::Store().StoreOk);
  store::NextKey(x, ref, k);
  EXPECT_EQ(k.View(), "ABC") << "a failed lookup leaves the cursor just below";
  k = "ZZ";
  store::SearchKey(x, ref, k);
  EXPECT_FALSE(store::Store().StoreOk);
  // A search past the last key leaves the cursor at the start, not at the end.
  EXPECT_EQ(x.CursorDepth, 0);
  k = "ABCDEFGHI";
  store::FindKey(x, ref, k);
  EXPECT_EQ(k.View(), "ABCDEFGH") << "shortened in the caller's variable";

  // The walk gives every key once, then false once, then starts again.
  EXPECT_EQ(Walk(), (std::vector<std::string>{"AA", "ABC"}));
  store::NextKey(x, ref, k);
  EXPECT_EQ(k.View(), "AA");
}

TEST_F(IndexTest, NextAfterAnInnerKeyContinuesInItsRightSubtree) {
  Make();
  // Ascending adds split the rightmost leaf each time, so the root holds K09, K18 and K27 over
  // four leaves.
  for (int i = 1; i <= 40; ++i) Add(K(i), i * 10);
  Key k(K(9));  // an inner key after the first split
  int32_t ref;
  store::FindKey(x, ref, k);
  ASSERT_TRUE(store::Store().StoreOk);
  EXPECT_EQ(ref, 90);
  EXPECT_LT(x.CursorDepth, 2) << "found above the leaves";
  // The successor of an inner key is the first key of the leaf to its right, so the cursor has to
  // go down a level, not on to K18.
  store::NextKey(x, ref, k);
  EXPECT_EQ(k.View(), K(10));
  std::vector<std::string> all = Walk();
  ASSERT_EQ(all.size(), 40u);
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(all[i - 1], K(i));
}

TEST_F(IndexTest, PageStackReadsAPageOnceAndEvictsTheLeastRecentlyUsed) {
  Make();
  for (int i = 1; i <= 60; ++i) Add(K(i), i * 10);  // seven pages
  store::CloseIndex(x);
  store::OpenIndex(x, "X.IDX", 8);
  // The count includes the header page, so 8 means that pages 1 to 7 exist and page 6 can be
  // fetched below.
  ASSERT_GE(x.file.RecordCount, 8);
  // Five pages in the five slots, changed by hand.
  for (int p = 1; p <= 5; ++p) {
    store::Page& page = store::FetchPage(x, p);
    page.Items[0].RecordRef = 1000 + p;
    store::MarkDirty(page);
  }
  const Bytes onDisk = TempDir::Read("X.IDX");
  // This fetch also moves page 1 to the recently used end; without it, page 1 would be the one
  // evicted.
  store::Page& again = store::FetchPage(x, 1);
  EXPECT_EQ(int32_t{again.Items[0].RecordRef}, 1001) << "a page in a slot is not read again";
  EXPECT_EQ(TempDir::Read("X.IDX"), onDisk);
  // Slot order is now 2,3,4,5,1: the sixth page evicts page 2 and writes it back.
  store::FetchPage(x, 6);
  Bytes after = TempDir::Read("X.IDX");
  // Offset 5 skips the page head, so this reads the record number of the page's first item.
  EXPECT_EQ(Int32At(after, 2 * 277 + 5), 1002);
  for (int p : {1, 3, 4, 5}) EXPECT_EQ(Int32At(after, p * 277 + 5), Int32At(onDisk, p * 277 + 5)) << p;
  // The four changed pages still in slots are written only now.
  store::CloseIndex(x);
  after = TempDir::Read("X.IDX");
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(Int32At(after, p * 277 + 5), 1000 + p);
}

TEST_F(IndexTest, ReleasedSlotKeepsItsPlaceInTheOrder) {
  Make();
  int32_t n[5];
  for (int i = 0; i < 5; ++i) {
    store::Page& p = store::AllocPage(x, n[i]);
    p.ItemCount = 1;
    store::MarkDirty(p);
  }
  EXPECT_EQ(n[4], 5);
  // The fetch moves slot 1 to the end, and the release then leaves it there. Releasing page 3 next
  // shows the same from the middle of the order.
  store::ReleasePage(store::FetchPage(x, 1));  // slot of page 1 is first in the order
  const auto& order = store::Store().pages->SlotOrder;
  EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{2, 3, 4, 5, 1}));
  store::ReleasePage(store::FetchPage(x, 3));
  EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{2, 4, 5, 1, 3}));
  int32_t again;
  // Page number and slot are chosen separately: the number comes from the free list, last freed
  // first, while the slot is the front of the order, here slot 2, which then moves to the end.
  store::AllocPage(x, again);
  EXPECT_EQ(again, 3) << "the page freed last";
  EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{4, 5, 1, 3, 2}))
      << "the least recently used slot was taken, not the released one";
}

}  // namespace
