#include "store/index_update.h"

#include "store/fatal.h"
#include "store/index_search.h"
#include "store/store_state.h"

namespace store {

namespace {

// The page limits. A full page holds ItemsPerPage items; with one more it
// splits into two of MinItemsPerPage, the item between them (number
// MinItemsPerPage + 1 of the ItemsPerPage + 1) moving up. A page that a
// deletion leaves with kUnderfull items borrows from a sibling or is merged
// with it into one page of ItemsPerPage.
constexpr int kUnderfull = MinItemsPerPage - 1;
constexpr int kMiddle = MinItemsPerPage + 1;
static_assert(ItemsPerPage == 2 * MinItemsPerPage, "a split leaves two pages of the minimum");
static_assert(MinItemsPerPage + kUnderfull + 1 == ItemsPerPage, "a merge fills one page exactly");

// Page references: every function below holds at most three live page
// references at once (Rebalance: the parent and two children). A fetch or
// allocation takes the least recently used of the PageStackSlots slots and
// the pages just fetched are the most recent, so with three slots or more
// no reference still held is ever taken over. A recursive descent keeps no
// reference across the call: it fetches its page again afterwards.
static_assert(PageStackSlots >= 3, "the page stack holds every page a change uses at once");

// A descent through more levels than the cursor stack holds can only be a
// cycle of damaged links.
void CheckLevel(KeyIndex& x, int level, int32_t pageNo) {
  if (level > MaxLevels) FailOn(x.file, kTreeTooDeep, pageNo);
}

// ---- insertion ----------------------------------------------------------------

struct Insertion {
  KeyIndex& x;
  RecordRef ref;
  const Key& key;
  IndexItem UpItem;
  bool PassUp = false;
  int levels = 0;  // levels of the tree, counted on the way down
};

// The new item goes right after item h of page r; a full page splits.
// Pages: r, and on a split the new page beside it (two references).
void PlaceItem(Insertion& in, int32_t r, int h) {
  Page& p = FetchPage(in.x, r);
  if (p.ItemCount < ItemsPerPage) {
    ++p.ItemCount;
    for (int i = p.ItemCount; i >= h + 2; --i) ItemAt(p, i) = ItemAt(p, i - 1);
    ItemAt(p, h + 1) = in.UpItem;
    in.PassUp = false;
  } else {
    int32_t nr;
    Page& p2 = AllocPage(in.x, nr);
    IndexItem mid;
    if (h <= MinItemsPerPage) {
      // The new item lies in the left half or is the middle itself.
      if (h == MinItemsPerPage) {
        mid = in.UpItem;
      } else {
        mid = ItemAt(p, MinItemsPerPage);
        for (int i = MinItemsPerPage; i >= h + 2; --i) ItemAt(p, i) = ItemAt(p, i - 1);
        ItemAt(p, h + 1) = in.UpItem;
      }
      for (int i = 1; i <= MinItemsPerPage; ++i) ItemAt(p2, i) = ItemAt(p, i + MinItemsPerPage);
    } else {
      h -= MinItemsPerPage;
      mid = ItemAt(p, kMiddle);
      for (int i = 1; i <= h - 1; ++i) ItemAt(p2, i) = ItemAt(p, i + kMiddle);
      ItemAt(p2, h) = in.UpItem;
      for (int i = h + 1; i <= MinItemsPerPage; ++i) ItemAt(p2, i) = ItemAt(p, i + MinItemsPerPage);
    }
    p.ItemCount = MinItemsPerPage;
    p2.ItemCount = MinItemsPerPage;
    p2.FirstChild = mid.Child;
    mid.Child = nr;
    in.UpItem = mid;
    MarkDirty(p2);
  }
  MarkDirty(p);
}

// Pages: r while it is searched (one reference, dead before the descent),
// then PlaceItem's.
void InsertBelow(Insertion& in, int32_t r, int level) {
  if (r == 0) {
    in.levels = level - 1;
    in.PassUp = true;
    in.UpItem.RecordRef = in.ref;
    in.UpItem.Child = 0;
    in.UpItem.Key = in.key;
    return;
  }
  CheckLevel(in.x, level, r);
  Page& p = FetchPage(in.x, r);
  int h, m;
  if (SearchPage(p, in.key, h, m)) {
    Store().StoreOk = false;
    in.PassUp = false;
    return;
  }
  InsertBelow(in, ChildAt(p, h), level + 1);
  if (in.PassUp) PlaceItem(in, r, h);
}

// ---- deletion -----------------------------------------------------------------

struct Deletion {
  KeyIndex& x;
  RecordRef& ref;
  const Key& key;
  bool PageTooSmall = false;
  int32_t foundPage = 0;  // page and position of the deleted key, for the predecessor
  int foundItem = 0;
};

// Child xr at position h of page r holds kUnderfull items: borrow or merge.
// Pages: r, xr and the sibling s (three references; the one merged away is
// released).
void Rebalance(Deletion& d, int32_t r, int32_t xr, int h) {
  Page& p1 = FetchPage(d.x, r);
  Page& p2 = FetchPage(d.x, xr);
  if (h < p1.ItemCount) {
    ++h;
    int32_t s = ItemAt(p1, h).Child;
    Page& p3 = FetchPage(d.x, s);
    int k = (p3.ItemCount - kUnderfull) / 2;  // items to borrow from the right
    ItemAt(p2, MinItemsPerPage) = ItemAt(p1, h);
    ItemAt(p2, MinItemsPerPage).Child = p3.FirstChild;
    if (k > 0) {
      for (int i = 1; i <= k - 1; ++i) ItemAt(p2, MinItemsPerPage + i) = ItemAt(p3, i);
      ItemAt(p1, h) = ItemAt(p3, k);
      ItemAt(p1, h).Child = s;
      p3.FirstChild = ItemAt(p3, k).Child;
      p3.ItemCount = static_cast<uint8_t>(p3.ItemCount - k);
      for (int i = 1; i <= p3.ItemCount; ++i) ItemAt(p3, i) = ItemAt(p3, i + k);
      p2.ItemCount = static_cast<uint8_t>(kUnderfull + k);
      d.PageTooSmall = false;
      MarkDirty(p3);
    } else {
      // The right sibling holds MinItemsPerPage: merged into p2.
      for (int i = 1; i <= MinItemsPerPage; ++i) ItemAt(p2, MinItemsPerPage + i) = ItemAt(p3, i);
      for (int i = h; i <= p1.ItemCount - 1; ++i) ItemAt(p1, i) = ItemAt(p1, i + 1);
      p2.ItemCount = ItemsPerPage;
      --p1.ItemCount;
      ReleasePage(p3);
      d.PageTooSmall = p1.ItemCount < MinItemsPerPage;
    }
    MarkDirty(p2);
  } else {
    int32_t s = ChildAt(p1, h - 1);
    Page& p3 = FetchPage(d.x, s);
    int n = p3.ItemCount + 1;
    int k = (n - MinItemsPerPage) / 2;  // items to borrow from the left
    if (k > 0) {
      for (int i = kUnderfull; i >= 1; --i) ItemAt(p2, i + k) = ItemAt(p2, i);
      ItemAt(p2, k) = ItemAt(p1, h);
      ItemAt(p2, k).Child = p2.FirstChild;
      n -= k;
      for (int i = k - 1; i >= 1; --i) ItemAt(p2, i) = ItemAt(p3, i + n);
      p2.FirstChild = ItemAt(p3, n).Child;
      ItemAt(p1, h) = ItemAt(p3, n);
      ItemAt(p1, h).Child = xr;
      p3.ItemCount = static_cast<uint8_t>(n - 1);
      p2.ItemCount = static_cast<uint8_t>(k + kUnderfull);
      d.PageTooSmall = false;
      MarkDirty(p2);
    } else {
      // The left sibling holds MinItemsPerPage: p2 merged into it.
      ItemAt(p3, n) = ItemAt(p1, h);
      ItemAt(p3, n).Child = p2.FirstChild;
      for (int i = 1; i <= kUnderfull; ++i) ItemAt(p3, n + i) = ItemAt(p2, i);
      p3.ItemCount = ItemsPerPage;
      --p1.ItemCount;
      ReleasePage(p2);
      d.PageTooSmall = p1.ItemCount < MinItemsPerPage;
    }
    MarkDirty(p3);
  }
  MarkDirty(p1);
}

// Moves the greatest key below page q into the deleted key's place.
// Pages: q (dead before the descent), at the leaf the leaf and the page of
// the deleted key (two references), then Rebalance's on the way back up.
void TakePredecessor(Deletion& d, int32_t q, int level) {
  CheckLevel(d.x, level, q);
  Page& p1 = FetchPage(d.x, q);
  int32_t xr = ItemAt(p1, p1.ItemCount).Child;
  if (xr != 0) {
    int c = p1.ItemCount;
    TakePredecessor(d, xr, level + 1);
    if (d.PageTooSmall) Rebalance(d, q, xr, c);
  } else {
    Page& p = FetchPage(d.x, d.foundPage);
    IndexItem& last = ItemAt(p1, p1.ItemCount);
    last.Child = ItemAt(p, d.foundItem).Child;
    ItemAt(p, d.foundItem) = last;
    --p1.ItemCount;
    d.PageTooSmall = p1.ItemCount < MinItemsPerPage;
    MarkDirty(p);
    MarkDirty(p1);
  }
}

// Pages: r (one reference, dead before the descent), then TakePredecessor's
// or Rebalance's.
void RemoveBelow(Deletion& d, int32_t r, int level) {
  if (r == 0) {
    Store().StoreOk = false;
    d.PageTooSmall = false;
    return;
  }
  CheckLevel(d.x, level, r);
  Page& p = FetchPage(d.x, r);
  int h, m;
  bool found = SearchPage(p, d.key, h, m);
  int32_t xr = ChildAt(p, h);
  if (found) {
    d.ref = ItemAt(p, m).RecordRef;
    if (xr == 0) {
      --p.ItemCount;
      d.PageTooSmall = p.ItemCount < MinItemsPerPage;
      for (int i = m; i <= p.ItemCount; ++i) ItemAt(p, i) = ItemAt(p, i + 1);
      MarkDirty(p);
    } else {
      d.foundPage = r;
      d.foundItem = m;
      TakePredecessor(d, xr, level + 1);
      if (d.PageTooSmall) Rebalance(d, r, xr, h);
    }
  } else {
    RemoveBelow(d, xr, level + 1);
    if (d.PageTooSmall) Rebalance(d, r, xr, h);
  }
}

}  // namespace

// Pages: InsertBelow's, then a new root (one reference).
void AddKey(KeyIndex& x, RecordRef ref, Key& key) {
  StoreState& s = Store();
  TraceScope trace("AddKey");
  ClipKey(key, x.KeyLength);
  s.StoreOk = true;
  Insertion in{x, ref, key, {}, false};
  InsertBelow(in, x.Root, 1);
  // The cursor stack cannot reach a sixth level; the change in progress is
  // dropped by the fatal report, so the files stay as they were.
  if (in.PassUp && in.levels >= MaxLevels) FailOn(x.file, kTreeWouldGrowTooDeep, x.Root);
  if (in.PassUp) {
    int32_t old = x.Root;
    Page& p = AllocPage(x, x.Root);
    p.ItemCount = 1;
    p.FirstChild = old;
    ItemAt(p, 1) = in.UpItem;
    MarkDirty(p);
  }
  x.CursorDepth = 0;
}

// Pages: RemoveBelow's, then the root (one reference).
void DeleteKey(KeyIndex& x, RecordRef& ref, Key& key) {
  StoreState& s = Store();
  TraceScope trace("DeleteKey");
  ClipKey(key, x.KeyLength);
  s.StoreOk = true;
  Deletion d{x, ref, key, false, 0, 0};
  RemoveBelow(d, x.Root, 1);
  if (d.PageTooSmall) {
    Page& p = FetchPage(x, x.Root);
    if (p.ItemCount == 0) {
      x.Root = p.FirstChild;
      ReleasePage(p);
    }
  }
  x.CursorDepth = 0;
}

}  // namespace store
