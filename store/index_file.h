// Internal to the record store. Index files: a B-tree of short counted-string keys, each with the number of
// a record in a data file. The pages are the records of a data file and are
// read, changed and written back only through the five-slot page stack.
// Page layout, tree rules and packing are stated in index_file.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_str.h"
#include "store/data_file.h"

namespace store {

constexpr int MaxKeyLen = 8;
constexpr int ItemsPerPage = 16;
constexpr int MinItemsPerPage = 8;
constexpr int MaxLevels = 5;
constexpr int PageStackSlots = 5;
constexpr int kMaxPageRecordSize = 277;  // the page record of key length 8
constexpr int32_t kMaxPageNo = 32767;     // higher page numbers are refused

using Key = platform::CountedStr<8>;
using RecordRef = int32_t;

#pragma pack(push, 1)
struct IndexItem {
  int32_t RecordRef = 0;
  int32_t Child = 0;
  store::Key Key;
};
struct Page {  // memory form: every key widened to 8 characters
  uint8_t ItemCount = 0;
  int32_t FirstChild = 0;
  IndexItem Items[ItemsPerPage];  // item i (1-based) is Items[i - 1]
};
#pragma pack(pop)
static_assert(sizeof(IndexItem) == 17 && sizeof(Page) == 277, "page layout");

struct CursorStep {
  int32_t PageNo = 0;
  int32_t Item = 0;
};

struct KeyIndex {
  RecordFile file;
  uint8_t KeyLength = 0;
  int32_t Root = 0;
  int32_t CursorDepth = 0;
  CursorStep CursorStack[MaxLevels];
  // The leaf whose records a walk has asked for already, a leaf ahead
  // (PrefetchWalkAhead); only ever a hint.
  int32_t WalkHinted = 0;
};

void MakeIndex(KeyIndex& x, const std::string& name, uint8_t keyLength);
void OpenIndex(KeyIndex& x, const std::string& name, uint8_t keyLength);
void CloseIndex(KeyIndex& x);

Page& FetchPage(KeyIndex& x, int32_t pageNo);
// Page pageNo of x when a slot holds it, else null; the slot order is left as
// it is, so looking costs the page stack nothing.
const Page* ResidentPage(const KeyIndex& x, int32_t pageNo);
// Page pageNo of x when it is the most recently used page of the stack, where
// a FetchPage of it would find it and change nothing; else null.
const Page* NewestPage(const KeyIndex& x, int32_t pageNo);
Page& AllocPage(KeyIndex& x, int32_t& pageNo);
void MarkDirty(Page& page);
void ReleasePage(Page& page);

// Gives up every slot holding a page of x, unwritten.
void DropIndexPages(KeyIndex& x);

// Clears the state of x; slots holding its pages are given up unwritten, since
// they would otherwise be taken for pages of whatever file x is bound to next.
void ResetIndex(KeyIndex& x);

// Writes every dirty page of x back without giving up its slot.
void FlushIndexPages(KeyIndex& x);

// The record size of an index file's pages: 16 * (keyLength + 9) + 5.
uint16_t PageRecordSize(int keyLength);

// The disk form of a page (PageRecordSize(keyLength) bytes) from its memory
// form and back; the byte layout is stated in index_file.cpp.
void EncodePage(const Page& page, uint8_t keyLength, uint8_t* record);
void DecodePage(const uint8_t* record, uint8_t keyLength, Page& page);
// Of a page's disk form: its item count, and the record number of item i
// (1-based), read without decoding the page.
uint8_t DiskItemCount(const uint8_t* record);
RecordRef DiskItemRef(const uint8_t* record, uint8_t keyLength, int i);

// Item i (1-based) and the link below it: FirstChild for 0, else item i's Child.
inline IndexItem& ItemAt(Page& p, int i) { return p.Items[i - 1]; }
inline const IndexItem& ItemAt(const Page& p, int i) { return p.Items[i - 1]; }
inline int32_t ChildAt(const Page& p, int i) { return i == 0 ? p.FirstChild : p.Items[i - 1].Child; }

}  // namespace store
