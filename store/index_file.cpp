// Index files and the page stack.
//
// An index file is a data file whose records are pages of
// 16 * (KeyLength + 9) + 5 bytes (277 for key length 8). Record 0 is the
// data-file header; its RootPage field holds the root page (0 = empty index).
//
// Page record, little-endian:
//   0              uint8  ItemCount   0..16
//   1              int32  FirstChild  page of the keys below item 1; 0 in a leaf
//   5 + (i-1)*(k+9)       item i, i = 1..16:
//       +0  int32  RecordRef   record number in the data file
//       +4  int32  Child       page of the keys between item i and i+1; 0 in a leaf
//       +8  uint8  key length  0..k
//       +9  k bytes key characters
// In memory every key is widened to 8 characters (struct Page); EncodePage
// and DecodePage convert between the two forms field by field (at key length
// 8 on a little-endian host the two are the same bytes, copied whole). All 16 items
// are encoded, those past ItemCount with whatever they hold.
//
// Tree rules, kept by every insertion and deletion and tested by the checker
// (store/tree_check.h):
//   - keys ascend within a page and across subtrees; no key occurs twice;
//   - FirstChild leads below item 1, Child of item i between items i and i+1;
//   - all leaves lie at one depth, and a leaf's links are all 0;
//   - a page other than the root holds 8..16 items, the root 1..16.
#include "store/index_file.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/byte_order.h"
#include "store/fatal.h"
#include "store/store_state.h"

namespace store {

namespace {

constexpr int kItemsOffset = 5;
static_assert(offsetof(Page, FirstChild) == 1 && offsetof(Page, Items) == kItemsOffset &&
                  offsetof(IndexItem, Child) == 4 && offsetof(IndexItem, Key) == 8 &&
                  sizeof(Page) == kMaxPageRecordSize,
              "the memory form of a full-length page lies as its disk form");

PageSlot& Slot(int s) { return Store().pages->Slots[s - 1]; }

PageSlot& SlotOf(Page& page) {
  for (int s = 1; s <= PageStackSlots; ++s)
    if (&Slot(s).page == &page) return Slot(s);
  // Only pages handed out by FetchPage and AllocPage are ever passed in.
  std::abort();
}

void PromoteSlot(int s) {
  int16_t* order = Store().pages->SlotOrder;
  int p = PageStackSlots - 1;
  for (int i = 0; i < PageStackSlots; ++i)
    if (order[i] == s) {
      p = i;
      break;
    }
  // Spelt out: as a loop this shift of at most four entries becomes a call
  // to memmove, which costs more than the whole promotion.
  static_assert(PageStackSlots == 5, "the shift below moves four entries at most");
  switch (p) {
    case 0: order[0] = order[1]; [[fallthrough]];
    case 1: order[1] = order[2]; [[fallthrough]];
    case 2: order[2] = order[3]; [[fallthrough]];
    case 3: order[3] = order[4]; [[fallthrough]];
    default: break;
  }
  order[PageStackSlots - 1] = static_cast<int16_t>(s);
}

void WriteBack(PageSlot& slot) {
  KeyIndex& owner = *slot.Owner;
  uint8_t record[kMaxPageRecordSize];
  EncodePage(slot.page, owner.KeyLength, record);
  PutRec(owner.file, slot.PageNo, record);
  slot.Dirty = false;
}

// A page read from the file is checked before anything indexes into it.
void CheckPage(KeyIndex& x, const Page& page, int32_t pageNo) {
  if (page.ItemCount < 1 || page.ItemCount > ItemsPerPage) FailOn(x.file, kPageItemCountBad, pageNo);
  // Every item looked at, those past the count as none: a loop of a fixed
  // length is unrolled and has no exit to mispredict, and one test after it
  // no branch inside.
  uint8_t longest = 0;
  for (int i = 0; i < ItemsPerPage; ++i) {
    const uint8_t len = i < page.ItemCount ? page.Items[i].Key.len : 0;
    longest = len > longest ? len : longest;
  }
  if (longest > x.KeyLength) FailOn(x.file, kPageKeyTooLong, pageNo);
}

}  // namespace

uint16_t PageRecordSize(int keyLength) {
  return static_cast<uint16_t>(ItemsPerPage * (keyLength + 9) + kItemsOffset);
}

void DropIndexPages(KeyIndex& x) {
  if (Store().pages)
    for (int s = 1; s <= PageStackSlots; ++s)
      if (Slot(s).Owner == &x) {
        Slot(s).Owner = nullptr;
        Slot(s).Dirty = false;
      }
}

void ResetIndex(KeyIndex& x) {
  DropIndexPages(x);
  x = KeyIndex{};
}

void EncodePage(const Page& page, uint8_t keyLength, uint8_t* out) {
  // DecodePage's one copy, the other way.
  if constexpr (std::endian::native == std::endian::little) {
    if (keyLength == MaxKeyLen) {
      std::memcpy(out, &page, sizeof(Page));
      return;
    }
  }
  out[0] = page.ItemCount;
  platform::PutInt32(out + 1, page.FirstChild);
  const int diskItem = keyLength + 9;
  for (int i = 0; i < ItemsPerPage; ++i) {
    const IndexItem& item = page.Items[i];
    uint8_t* at = out + kItemsOffset + i * diskItem;
    platform::PutInt32(at, item.RecordRef);
    platform::PutInt32(at + 4, item.Child);
    at[8] = item.Key.len;
    // The common key length copied as a constant size, which compiles to a move.
    if (keyLength == MaxKeyLen) std::memcpy(at + 9, item.Key.chars, MaxKeyLen);
    else std::memcpy(at + 9, item.Key.chars, keyLength);
  }
}

void DecodePage(const uint8_t* in, uint8_t keyLength, Page& page) {
  // At the full key length the memory form is the disk form on a
  // little-endian host: one copy.
  if constexpr (std::endian::native == std::endian::little) {
    if (keyLength == MaxKeyLen) {
      // In fixed chunks: a copy of this size otherwise becomes a string
      // instruction whose start-up costs more than the moves.
      auto* out = reinterpret_cast<uint8_t*>(&page);
      constexpr std::size_t kChunk = 16, kWhole = sizeof(Page) / kChunk * kChunk;
      for (std::size_t at = 0; at < kWhole; at += kChunk) std::memcpy(out + at, in + at, kChunk);
      std::memcpy(out + kWhole, in + kWhole, sizeof(Page) - kWhole);
      return;
    }
  }
  page.ItemCount = in[0];
  page.FirstChild = platform::GetInt32(in + 1);
  const int diskItem = keyLength + 9;
  for (int i = 0; i < ItemsPerPage; ++i) {
    IndexItem& item = page.Items[i];
    const uint8_t* at = in + kItemsOffset + i * diskItem;
    item.RecordRef = platform::GetInt32(at);
    item.Child = platform::GetInt32(at + 4);
    item.Key.len = at[8];
    if (keyLength == MaxKeyLen) {
      std::memcpy(item.Key.chars, at + 9, MaxKeyLen);
    } else {
      std::memset(item.Key.chars, 0, sizeof item.Key.chars);
      std::memcpy(item.Key.chars, at + 9, keyLength);
    }
  }
}

uint8_t DiskItemCount(const uint8_t* record) { return record[0]; }

RecordRef DiskItemRef(const uint8_t* record, uint8_t keyLength, int i) {
  return platform::GetInt32(record + kItemsOffset + (i - 1) * (keyLength + 9));
}

void MakeIndex(KeyIndex& x, const std::string& name, uint8_t keyLength) {
  StoreState& s = Store();
  TraceScope trace("MakeIndex");
  TableChange* change = x.file.change;
  ResetIndex(x);
  x.file.change = change;
  uint16_t r = PageRecordSize(keyLength);
  x.file.name = name.substr(0, MaxFileNameLen);
  s.errorCode = static_cast<uint16_t>(MakeOrKeep(x.file, r));
  if (keyLength > MaxKeyLen) s.errorCode = kKeyLengthTooBig;
  CheckIO(x.file, 0);
  WriteNewHeader(x.file, r);
  x.KeyLength = keyLength;
}

void OpenIndex(KeyIndex& x, const std::string& name, uint8_t keyLength) {
  StoreState& s = Store();
  TraceScope trace("OpenIndex");
  ResetIndex(x);
  uint16_t r = PageRecordSize(keyLength);
  x.file.name = name.substr(0, MaxFileNameLen);
  s.errorCode = static_cast<uint16_t>(platform::FileOpen(x.file.file, x.file.name, r));
  s.StoreOk = s.errorCode == 0;
  if (!s.StoreOk) return;
  if (keyLength > MaxKeyLen) FailOn(x.file, kKeyLengthTooBig, 0);
  ReadHeader(x.file);
  if (x.file.RecordSize != r) FailOn(x.file, kIndexPageSizeDiffers, 0);
  x.file.HeaderValid = true;
  x.KeyLength = keyLength;
  x.Root = x.file.RootPage;
  x.CursorDepth = 0;
}

void CloseIndex(KeyIndex& x) {
  TraceScope trace("CloseIndex");
  FlushIndexPages(x);
  for (int s = 1; s <= PageStackSlots; ++s) {
    PageSlot& slot = Slot(s);
    if (slot.Owner != &x) continue;
    slot.Owner = nullptr;
  }
  x.file.RootPage = x.Root;
  CloseFile(x.file);
}

// Highest page numbers first: pages that grow the file go out before any
// page already in it is overwritten, so a disk that fills up mid-way leaves
// the tree on disk as the last completed operation wrote it.
void FlushIndexPages(KeyIndex& x) {
  for (;;) {
    PageSlot* next = nullptr;
    for (int s = 1; s <= PageStackSlots; ++s) {
      PageSlot& slot = Slot(s);
      if (slot.Owner == &x && slot.Dirty && (next == nullptr || slot.PageNo > next->PageNo))
        next = &slot;
    }
    if (next == nullptr) return;
    WriteBack(*next);
  }
}

namespace {

// FetchPage's read of a page no slot holds, apart: the hits then save no
// registers for it.
[[gnu::noinline]] Page& FetchIntoSlot(KeyIndex& x, int32_t pageNo) {
  if (pageNo < 1 || pageNo >= x.file.RecordCount) FailOn(x.file, kRecordOutsideFile, pageNo);
  int s = Store().pages->SlotOrder[0];
  PageSlot& slot = Slot(s);
  // The page's bytes are asked for before a write-back, to arrive meanwhile;
  // a plain read loads them all at once anyway.
  if (slot.Owner != nullptr && slot.Dirty) {
    PrefetchRec(x.file, pageNo);
    WriteBack(slot);
  }
  slot.Owner = nullptr;
  slot.Dirty = false;
  uint8_t record[kMaxPageRecordSize];
  DecodePage(ViewRec(x.file, pageNo, record), x.KeyLength, slot.page);
  CheckPage(x, slot.page, pageNo);
  slot.Owner = &x;
  slot.PageNo = pageNo;
  PromoteSlot(s);
  return slot.page;
}

}  // namespace

Page& FetchPage(KeyIndex& x, int32_t pageNo) {
  if (pageNo > kMaxPageNo) FailOn(x.file, kPageNumberTooBig, pageNo);
  PageStack& stack = *Store().pages;
  // The page last used is the one asked for most often: it needs no promotion.
  PageSlot& newest = stack.Slots[stack.SlotOrder[PageStackSlots - 1] - 1];
  if (newest.Owner == &x && newest.PageNo == pageNo) return newest.page;
  for (int s = 1; s <= PageStackSlots; ++s) {
    PageSlot& slot = stack.Slots[s - 1];
    if (slot.Owner == &x && slot.PageNo == pageNo) {
      PromoteSlot(s);
      return slot.page;
    }
  }
  return FetchIntoSlot(x, pageNo);
}

const Page* ResidentPage(const KeyIndex& x, int32_t pageNo) {
  const int16_t* order = Store().pages->SlotOrder;
  for (int i = PageStackSlots - 1; i >= 0; --i) {  // the most recently used first
    const PageSlot& slot = Slot(order[i]);
    if (slot.Owner == &x && slot.PageNo == pageNo) return &slot.page;
  }
  return nullptr;
}

const Page* NewestPage(const KeyIndex& x, int32_t pageNo) {
  const PageSlot& slot = Slot(Store().pages->SlotOrder[PageStackSlots - 1]);
  return slot.Owner == &x && slot.PageNo == pageNo ? &slot.page : nullptr;
}

Page& AllocPage(KeyIndex& x, int32_t& pageNo) {
  int s = Store().pages->SlotOrder[0];
  PageSlot& slot = Slot(s);
  if (slot.Owner != nullptr && slot.Dirty) WriteBack(slot);
  slot.Owner = nullptr;
  slot.Dirty = false;
  NewRecord(x.file, pageNo);
  if (pageNo > kMaxPageNo) FailOn(x.file, kPageNumberTooBig, pageNo);
  slot.Owner = &x;
  slot.PageNo = pageNo;
  PromoteSlot(s);
  return slot.page;
}

void MarkDirty(Page& page) { SlotOf(page).Dirty = true; }

void ReleasePage(Page& page) {
  PageSlot& slot = SlotOf(page);
  DeleteRec(slot.Owner->file, slot.PageNo);
  slot.Owner = nullptr;
  slot.Dirty = false;
}

}  // namespace store
