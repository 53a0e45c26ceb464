#include "store/index_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "store/fatal.h"
#include "store/store_state.h"

namespace store {

namespace {

CursorStep& LastStep(KeyIndex& x) { return x.CursorStack[x.CursorDepth - 1]; }

// A cycle of pages or a damaged link would run the cursor off its stack.
void PushStep(KeyIndex& x, int32_t pageNo, int32_t item) {
  if (x.CursorDepth >= MaxLevels) FailOn(x.file, kTreeTooDeep, pageNo);
  x.CursorStack[x.CursorDepth++] = {pageNo, item};
}

// The key the cursor stands just past: the item of the nearest step that
// is past one. False at the start of the keys.
bool CursorKey(KeyIndex& x, Key& key) {
  for (int d = x.CursorDepth; d >= 1; --d) {
    const CursorStep& step = x.CursorStack[d - 1];
    if (step.Item < 1) continue;
    key = ItemAt(FetchPage(x, step.PageNo), step.Item).Key;
    if (key.len > MaxKeyLen) key.len = MaxKeyLen;
    return true;
  }
  return false;
}

static_assert(sizeof(Key::chars) == sizeof(uint64_t), "a key's characters fill one 64-bit word");

// A key as a pair whose order is the keys' order: the characters within its
// length (at most eight) as one big-endian word, zero past them, then the
// length. The characters past the length may hold anything and are masked
// off; a key's zero padding ties it with its extensions by zero bytes,
// and the length then puts the shorter first.
struct KeyRank {
  uint64_t word;
  uint8_t len;
};

constexpr uint64_t PrefixMask(unsigned n) { return n == 0 ? 0 : ~uint64_t{0} << (64 - 8 * n); }
constexpr uint64_t kPrefixMask[MaxKeyLen + 1] = {PrefixMask(0), PrefixMask(1), PrefixMask(2),
                                                 PrefixMask(3), PrefixMask(4), PrefixMask(5),
                                                 PrefixMask(6), PrefixMask(7), PrefixMask(8)};

inline KeyRank RankOf(const Key& k) {
  uint64_t w;
  std::memcpy(&w, k.chars, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return {w & kPrefixMask[k.len < MaxKeyLen ? k.len : MaxKeyLen], k.len};
}

inline int Order(KeyRank a, KeyRank b) {
  if (a.word != b.word) return a.word < b.word ? -1 : 1;
  return (a.len > b.len) - (a.len < b.len);
}

}  // namespace

int CompareKeys(const Key& a, const Key& b) { return Order(RankOf(a), RankOf(b)); }

bool KeysAscend(const Page& page, const Key* lo, const Key* hi) {
  const int count = page.ItemCount < ItemsPerPage ? page.ItemCount : ItemsPerPage;
  if (count == 0) return true;  // no key to be out of order
  KeyRank before = RankOf(ItemAt(page, 1).Key);
  if (lo != nullptr && Order(RankOf(*lo), before) >= 0) return false;
  for (int i = 2; i <= count; ++i) {
    const KeyRank r = RankOf(ItemAt(page, i).Key);
    if (Order(before, r) >= 0) return false;
    before = r;
  }
  return hi == nullptr || Order(before, RankOf(*hi)) < 0;
}

namespace {

// SearchPage with the key's rank worked out once, for a descent that
// searches a page at every level. Both bounds move on equality, as the
// comparison of the pair decides them without a branch per probe.
bool SearchRanked(const Page& page, KeyRank k, int& h, int& m) {
  int l = 1;
  h = page.ItemCount;
  m = 0;
  if (h == 0) return false;
  do {
    m = (l + h) / 2;
    const KeyRank r = RankOf(ItemAt(page, m).Key);
    const bool below = k.word < r.word || (k.word == r.word && k.len <= r.len);
    const bool above = k.word > r.word || (k.word == r.word && k.len >= r.len);
    h = below ? m - 1 : h;
    l = above ? m + 1 : l;
  } while (h >= l);
  return l - h > 1;
}

}  // namespace

bool SearchPage(const Page& page, const Key& key, int& h, int& m) {
  return SearchRanked(page, RankOf(key), h, m);
}

void LocateKey(KeyIndex& x, RecordRef& ref, Key& key) {
  StoreState& s = Store();
  ClipKey(key, x.KeyLength);
  s.StoreOk = false;
  x.CursorDepth = 0;
  int32_t r = x.Root;
  const KeyRank k = RankOf(key);
  while (r != 0 && !s.StoreOk) {
    PushStep(x, r, 0);
    Page& p = FetchPage(x, r);
    int h, m;
    if (SearchRanked(p, k, h, m)) {
      ref = ItemAt(p, m).RecordRef;
      h = m;
      s.StoreOk = true;
    }
    r = ChildAt(p, h);
    LastStep(x).Item = h;
  }
  if (s.StoreOk || x.CursorDepth == 0) return;
  while (x.CursorDepth > 1 && LastStep(x).Item == 0) --x.CursorDepth;
  if (LastStep(x).Item == 0) x.CursorDepth = 0;
}

void FindKey(KeyIndex& x, RecordRef& ref, Key& key) {
  TraceScope trace("FindKey");
  LocateKey(x, ref, key);
}

void SearchKey(KeyIndex& x, RecordRef& ref, Key& key) {
  TraceScope trace("SearchKey");
  LocateKey(x, ref, key);
  if (!Store().StoreOk) NextKey(x, ref, key);
}

// The leaf last used is the page a fetch would find first and leave as it
// is; a leaf's links are all 0, so NextKey would take the next item.
const IndexItem* StepInLeaf(KeyIndex& x) {
  if (x.CursorDepth == 0) return nullptr;
  CursorStep& at = LastStep(x);
  const Page* leaf = NewestPage(x, at.PageNo);
  if (leaf == nullptr || at.Item < 1 || at.Item >= leaf->ItemCount || ItemAt(*leaf, at.Item).Child != 0)
    return nullptr;
  return &ItemAt(*leaf, ++at.Item);
}

void NextKey(KeyIndex& x, RecordRef& ref, Key& key) {
  TraceScope trace("NextKey");
  const IndexItem* item = StepInLeaf(x);
  if (item == nullptr) item = StepThroughTree(x);
  Store().StoreOk = item != nullptr;
  if (item == nullptr) return;
  key = item->Key;
  // A damaged tree may have moved in an item from past a page's count,
  // whose length byte means nothing.
  if (key.len > MaxKeyLen) key.len = MaxKeyLen;
  ref = item->RecordRef;
}

const IndexItem* StepThroughTree(KeyIndex& x) {
  // A key reached on another page must come after the one before: in a
  // damaged tree that reaches a page twice the walk would otherwise yield
  // the same keys again, up to 17^5 of them. Keys within one page cannot
  // repeat the walk, so the step to the next item of a page compares nothing.
  Key before{};
  bool hasBefore = false;
  int32_t r;
  Page* p = nullptr;
  if (x.CursorDepth == 0) {
    r = x.Root;
  } else {
    // A cursor before a page's first item finds the key it stands past up
    // the path, before that page is fetched (a fetch may reuse a slot).
    if (LastStep(x).Item < 1) hasBefore = CursorKey(x, before);
    p = &FetchPage(x, LastStep(x).PageNo);
    r = ChildAt(*p, LastStep(x).Item);
    const int32_t item = LastStep(x).Item;
    if (item >= 1 && (r != 0 || item == p->ItemCount)) {
      before = ItemAt(*p, item).Key;
      if (before.len > MaxKeyLen) before.len = MaxKeyLen;
      hasBefore = true;
    }
  }
  bool moved = false;
  while (r != 0) {
    moved = true;
    PushStep(x, r, 0);
    p = &FetchPage(x, r);
    r = p->FirstChild;
  }
  if (x.CursorDepth == 0) return nullptr;
  while (x.CursorDepth > 1 && p->ItemCount == LastStep(x).Item) {
    moved = true;
    --x.CursorDepth;
    p = &FetchPage(x, LastStep(x).PageNo);
  }
  if (LastStep(x).Item >= p->ItemCount) {
    x.CursorDepth = 0;
    return nullptr;
  }
  const IndexItem& item = ItemAt(*p, ++LastStep(x).Item);
  if (moved && hasBefore) {
    Key k = item.Key;
    if (k.len > MaxKeyLen) k.len = MaxKeyLen;
    if (CompareKeys(k, before) <= 0) FailOn(x.file, kKeysOutOfOrder, LastStep(x).PageNo);
  }
  return &item;
}

namespace {

// The page above the cursor's leaf with the item the walk passes next, or null
// when the walk leaves that page too (rare: the hint is skipped there).
const Page* ParentAhead(const KeyIndex& x, int32_t& item) {
  if (x.CursorDepth < 2) return nullptr;
  const CursorStep& up = x.CursorStack[x.CursorDepth - 2];
  const Page* parent = ResidentPage(x, up.PageNo);
  if (parent == nullptr || up.Item >= parent->ItemCount) return nullptr;
  item = up.Item + 1;
  return parent;
}

// Record ref's lines, when the cache keeps them at base.
void HintRecord(const uint8_t* base, int64_t bytes, int64_t size, RecordRef ref) {
  const int64_t at = static_cast<int64_t>(ref) * size;
  if (ref < 1 || at + size > bytes) return;
  __builtin_prefetch(base + at);
  __builtin_prefetch(base + at + size - 1);
  // A prefetch has no effect the optimiser must keep.
  asm volatile("" : : "r"(base + at));
}

}  // namespace

void PrefetchWalkAhead(KeyIndex& x, const RecordFile& data) {
  if (x.CursorDepth == 0) return;
  const CursorStep& at = x.CursorStack[x.CursorDepth - 1];
  if (at.Item != 1) return;
  const Page* leaf = NewestPage(x, at.PageNo);
  if (leaf == nullptr || leaf->FirstChild != 0) return;
  int32_t item = 0;
  const Page* parent = ParentAhead(x, item);
  int64_t bytes = 0;
  const uint8_t* base = platform::FileHintBase(data.file, bytes);
  const int64_t size = data.file.RecordSize();
  if (base != nullptr) {
    if (x.WalkHinted != at.PageNo)
      for (int i = 2; i <= leaf->ItemCount; ++i) HintRecord(base, bytes, size, ItemAt(*leaf, i).RecordRef);
    if (parent != nullptr) HintRecord(base, bytes, size, ItemAt(*parent, item).RecordRef);
  }
  if (parent == nullptr) return;
  // The next leaf's page was asked for as this leaf's predecessor was
  // entered: its records are asked for now, from its bytes in the file's
  // cache, and the page of the leaf after it.
  const RecordFile& pages = x.file;
  const std::size_t pageSize = pages.file.RecordSize();
  const int32_t next = ChildAt(*parent, item);
  if (next < 1 || next >= pages.RecordCount) return;
  const uint8_t* nextBytes =
      platform::FileCachedBytes(pages.file, static_cast<int64_t>(next) * static_cast<int64_t>(pageSize), pageSize);
  if (nextBytes == nullptr) return;
  if (base != nullptr) {
    const int count = std::min<int>(DiskItemCount(nextBytes), ItemsPerPage);
    for (int i = 1; i <= count; ++i) HintRecord(base, bytes, size, DiskItemRef(nextBytes, x.KeyLength, i));
    x.WalkHinted = next;
  }
  if (item >= parent->ItemCount) return;
  const int32_t after = ChildAt(*parent, item + 1);
  if (after >= 1 && after < pages.RecordCount) PrefetchRec(pages, after);
}

}  // namespace store
