#include "store/index_update.h"

#include "store/fatal.h"
#include "store/index_search.h"
#include "store/store_state.h"

namespace store {

namespace {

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
    if (h <= 8) {
      if (h == 8) {
        mid = in.UpItem;
      } else {
        mid = ItemAt(p, 8);
        for (int i = 8; i >= h + 2; --i) ItemAt(p, i) = ItemAt(p, i - 1);
        ItemAt(p, h + 1) = in.UpItem;
      }
      for (int i = 1; i <= 8; ++i) ItemAt(p2, i) = ItemAt(p, i + 8);
    } else {
      h -= 8;
      mid = ItemAt(p, 9);
      for (int i = 1; i <= h - 1; ++i) ItemAt(p2, i) = ItemAt(p, i + 9);
      ItemAt(p2, h) = in.UpItem;
      for (int i = h + 1; i <= 8; ++i) ItemAt(p2, i) = ItemAt(p, i + 8);
    }
    p.ItemCount = 8;
    p2.ItemCount = 8;
    p2.FirstChild = mid.Child;
    mid.Child = nr;
    in.UpItem = mid;
    MarkDirty(p2);
  }
  MarkDirty(p);
}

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

// Child xr at position h of page r holds 7 items: borrow or merge.
void Rebalance(Deletion& d, int32_t r, int32_t xr, int h) {
  Page& p1 = FetchPage(d.x, r);
  Page& p2 = FetchPage(d.x, xr);
  if (h < p1.ItemCount) {
    ++h;
    int32_t s = ItemAt(p1, h).Child;
    Page& p3 = FetchPage(d.x, s);
    int k = (p3.ItemCount - 7) / 2;
    ItemAt(p2, 8) = ItemAt(p1, h);
    ItemAt(p2, 8).Child = p3.FirstChild;
    if (k > 0) {
      for (int i = 1; i <= k - 1; ++i) ItemAt(p2, 8 + i) = ItemAt(p3, i);
      ItemAt(p1, h) = ItemAt(p3, k);
      ItemAt(p1, h).Child = s;
      p3.FirstChild = ItemAt(p3, k).Child;
      p3.ItemCount = static_cast<uint8_t>(p3.ItemCount - k);
      for (int i = 1; i <= p3.ItemCount; ++i) ItemAt(p3, i) = ItemAt(p3, i + k);
      p2.ItemCount = static_cast<uint8_t>(7 + k);
      d.PageTooSmall = false;
      MarkDirty(p3);
    } else {
      for (int i = 1; i <= 8; ++i) ItemAt(p2, 8 + i) = ItemAt(p3, i);
      for (int i = h; i <= p1.ItemCount - 1; ++i) ItemAt(p1, i) = ItemAt(p1, i + 1);
      p2.ItemCount = 16;
      --p1.ItemCount;
      ReleasePage(p3);
      d.PageTooSmall = p1.ItemCount < MinItemsPerPage;
    }
    MarkDirty(p2);
  } else {
    int32_t s = ChildAt(p1, h - 1);
    Page& p3 = FetchPage(d.x, s);
    int n = p3.ItemCount + 1;
    int k = (n - 8) / 2;
    if (k > 0) {
      for (int i = 7; i >= 1; --i) ItemAt(p2, i + k) = ItemAt(p2, i);
      ItemAt(p2, k) = ItemAt(p1, h);
      ItemAt(p2, k).Child = p2.FirstChild;
      n -= k;
      for (int i = k - 1; i >= 1; --i) ItemAt(p2, i) = ItemAt(p3, i + n);
      p2.FirstChild = ItemAt(p3, n).Child;
      ItemAt(p1, h) = ItemAt(p3, n);
      ItemAt(p1, h).Child = xr;
      p3.ItemCount = static_cast<uint8_t>(n - 1);
      p2.ItemCount = static_cast<uint8_t>(k + 7);
      d.PageTooSmall = false;
      MarkDirty(p2);
    } else {
      ItemAt(p3, n) = ItemAt(p1, h);
      ItemAt(p3, n).Child = p2.FirstChild;
      for (int i = 1; i <= 7; ++i) ItemAt(p3, n + i) = ItemAt(p2, i);
      p3.ItemCount = 16;
      --p1.ItemCount;
      ReleasePage(p2);
      d.PageTooSmall = p1.ItemCount < MinItemsPerPage;
    }
    MarkDirty(p3);
  }
  MarkDirty(p1);
}

// Moves the greatest key below page q into the deleted key's place.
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
