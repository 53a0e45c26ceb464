#include "store/tree_check.h"

#include <cstring>
#include <set>

#include "platform/files.h"
#include "store/fatal.h"
#include "store/index_search.h"

namespace store {

namespace {

struct FileImage {
  std::string label;
  std::vector<uint8_t> bytes;
  uint16_t recordSize = 0;
  int32_t count = 0;  // records including the header
  RecordFile header;  // decoded header fields only
  std::set<int32_t> free;

  const uint8_t* Record(int32_t n) const {
    return bytes.data() + static_cast<std::size_t>(n) * recordSize;
  }
};

using Problems = std::vector<std::string>;

// Records a sound table's files can hold, header included. A file grows only
// when its free list is empty, that is when every record is in use: the data
// file by one record per key, the index by one page per page of the tree, and
// a tree of at most MaxLevels levels has at most kMaxPages pages and
// kMaxPages * ItemsPerPage keys. A few more allow for a change stopped half
// way. Past these the file is judged from its length alone, never read.
constexpr int64_t kMaxPages = [] {
  int64_t pages = 0, level = 1;
  for (int i = 0; i < MaxLevels; ++i, level *= ItemsPerPage + 1) pages += level;
  return pages;
}();
constexpr int64_t kMaxDataRecords = 1 + kMaxPages * ItemsPerPage + MaxLevels;
constexpr int64_t kMaxIndexRecords = 1 + kMaxPages + MaxLevels;

// Loads a file and decodes its header; false when nothing more can be checked.
bool Load(FileImage& f, const std::string& name, uint16_t recordSize, int64_t maxRecords,
          Problems& out) {
  f.recordSize = recordSize;
  int64_t length = 0;
  int code = platform::ReadFileStart(name, 0, f.bytes, length);  // the length alone first
  const int64_t records = length / recordSize;
  if (code == 0 && records >= 1 && records <= maxRecords)
    code = platform::ReadFileStart(name, records * recordSize, f.bytes, length);
  if (code != 0) {
    out.push_back(f.label + ": cannot be read");
    return false;
  }
  if (records < 1) {
    out.push_back(f.label + ": shorter than its header record");
    return false;
  }
  if (records > maxRecords) {
    out.push_back(f.label + ": " + std::to_string(length) + " bytes, " + std::to_string(records) +
                  " records of " + std::to_string(recordSize) + ": a sound table has at most " +
                  std::to_string(maxRecords) + "; the file is not read");
    return false;
  }
  f.count = static_cast<int32_t>(records);
  UnpackHeader(f.header, f.Record(0));
  if (f.header.RecordSize != recordSize) {
    out.push_back(f.label + ": header gives record size " + std::to_string(f.header.RecordSize) +
                  ", expected " + std::to_string(recordSize));
    return false;
  }
  return true;
}

void CheckFreeList(FileImage& f, Problems& out) {
  int32_t n = f.header.FreeHead;
  while (n != -1) {
    if (n < 1 || n >= f.count) {
      out.push_back(f.label + ": free list leads to record " + std::to_string(n) +
                    ", outside records 1.." + std::to_string(f.count - 1));
      break;
    }
    if (!f.free.insert(n).second) {
      out.push_back(f.label + ": free list reaches record " + std::to_string(n) + " twice");
      break;
    }
    n = FreeLink(f.Record(n));
  }
  if (static_cast<int32_t>(f.free.size()) != f.header.FreeCount)
    out.push_back(f.label + ": FreeCount is " + std::to_string(f.header.FreeCount) + " but " +
                  std::to_string(f.free.size()) + " records are on the free list");
}

struct TreeWalk {
  const FileImage& index;
  const FileImage& data;
  uint8_t keyLength;
  Problems& out;
  std::set<int32_t> pagesSeen;
  std::set<int32_t> refsSeen;
  int leafDepth = 0;
};

std::string KeyText(const Key& k) { return "\"" + k.Str() + "\""; }

void CheckRef(TreeWalk& w, int32_t page, const IndexItem& item) {
  const std::string where = "index page " + std::to_string(page) + ", key " + KeyText(item.Key);
  int32_t ref = item.RecordRef;
  if (ref < 1 || ref >= w.data.count)
    w.out.push_back(where + ": record " + std::to_string(ref) + " lies outside the data file");
  else if (w.data.free.count(ref))
    w.out.push_back(where + ": record " + std::to_string(ref) + " is on the data free list");
  else if (!w.refsSeen.insert(ref).second)
    w.out.push_back(where + ": record " + std::to_string(ref) + " is named by another key too");
}

// Walks the subtree at `pageNo`; its keys must lie strictly between lo and hi.
void Visit(TreeWalk& w, int32_t pageNo, int depth, const Key* lo, const Key* hi) {
  const std::string where = "index page " + std::to_string(pageNo);
  if (depth > MaxLevels) {
    w.out.push_back(where + ": lies deeper than " + std::to_string(MaxLevels) + " levels");
    return;
  }
  if (pageNo < 1 || pageNo >= w.index.count) {
    w.out.push_back(where + ": outside the index file");
    return;
  }
  if (w.index.free.count(pageNo)) w.out.push_back(where + ": in the tree and on the free list");
  if (!w.pagesSeen.insert(pageNo).second) {
    w.out.push_back(where + ": reached twice");
    return;
  }
  Page p{};
  DecodePage(w.index.Record(pageNo), w.keyLength, p);

  const bool root = depth == 1;
  const int minItems = root ? 1 : MinItemsPerPage;
  if (p.ItemCount < minItems || p.ItemCount > ItemsPerPage) {
    w.out.push_back(where + ": holds " + std::to_string(p.ItemCount) + " items, outside " +
                    std::to_string(minItems) + ".." + std::to_string(ItemsPerPage));
    if (p.ItemCount > ItemsPerPage || p.ItemCount == 0) return;
  }
  const bool leaf = p.FirstChild == 0;
  if (leaf) {
    if (w.leafDepth == 0) w.leafDepth = depth;
    if (w.leafDepth != depth)
      w.out.push_back(where + ": a leaf at depth " + std::to_string(depth) + ", others at " +
                      std::to_string(w.leafDepth));
  }
  for (int i = 1; i <= p.ItemCount; ++i) {
    const IndexItem& item = ItemAt(p, i);
    if (item.Key.len > w.keyLength) {
      w.out.push_back(where + ": item " + std::to_string(i) + " has a key of " +
                      std::to_string(item.Key.len) + " characters");
      return;
    }
    const Key* below = i == 1 ? lo : &ItemAt(p, i - 1).Key;
    if (below && CompareKeys(*below, item.Key) >= 0)
      w.out.push_back(where + ": key " + KeyText(item.Key) + " is out of order");
    if (i == p.ItemCount && hi && CompareKeys(item.Key, *hi) >= 0)
      w.out.push_back(where + ": key " + KeyText(item.Key) + " is out of order");
    if (leaf != (item.Child == 0))
      w.out.push_back(where + ": item " + std::to_string(i) +
                      (leaf ? " of a leaf has a child" : " of an inner page has no child"));
    CheckRef(w, pageNo, item);
  }
  if (leaf) return;
  for (int i = 0; i <= p.ItemCount; ++i) {
    int32_t child = ChildAt(p, i);
    if (child == 0) continue;
    const Key* clo = i == 0 ? lo : &ItemAt(p, i).Key;
    const Key* chi = i == p.ItemCount ? hi : &ItemAt(p, i + 1).Key;
    Visit(w, child, depth + 1, clo, chi);
  }
}

// A set of record numbers that grows with the numbers put in it, so that
// its memory follows what the files hold, not their length (a sparse file).
struct RecordSet {
  std::vector<bool> bits;
  bool Has(int32_t n) const { return static_cast<std::size_t>(n) < bits.size() && bits[n]; }
  void Put(int32_t n) {
    if (static_cast<std::size_t>(n) >= bits.size()) bits.resize(static_cast<std::size_t>(n) + 1);
    bits[n] = true;
  }
};

// Puts every record of f's free list in `onList`; stops at the first fault.
void WalkFreeListOnOpen(RecordFile& f, RecordSet& onList) {
  uint8_t record[RecordBufferSize];
  int32_t found = 0;
  for (int32_t n = f.FreeHead; n != -1; ++found) {
    if (n < 1 || n >= f.RecordCount) FailOn(f, kFreeListLeavesFile, n);
    if (onList.Has(n)) FailOn(f, kFreeListCycles, n);
    onList.Put(n);
    GetRec(f, n, record);
    n = FreeLink(record);
  }
  if (found != f.FreeCount) FailOn(f, kFreeCountWrong, 0);
}

}  // namespace

void CheckTableOnOpen(Table& t) {
  RecordSet freeRecords, freePages, seen;
  WalkFreeListOnOpen(t.data, freeRecords);
  WalkFreeListOnOpen(t.index.file, freePages);
  if (t.index.Root == 0) return;

  RecordFile& pages = t.index.file;
  struct Pending {
    int32_t page;
    int depth;
  };
  std::vector<Pending> stack{{t.index.Root, 1}};
  uint8_t record[RecordBufferSize];
  Page p{};
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (at.depth > MaxLevels) FailOn(pages, kTreeTooDeep, at.page);
    if (at.page > kMaxPageNo) FailOn(pages, kPageNumberTooBig, at.page);
    if (at.page < 1 || at.page >= pages.RecordCount) FailOn(pages, kRecordOutsideFile, at.page);
    if (seen.Has(at.page) || freePages.Has(at.page)) FailOn(pages, kPageReachedTwice, at.page);
    seen.Put(at.page);
    GetRec(pages, at.page, record);
    DecodePage(record, t.index.KeyLength, p);
    if (p.ItemCount < 1 || p.ItemCount > ItemsPerPage) FailOn(pages, kPageItemCountBad, at.page);
    for (int i = 0; i <= p.ItemCount; ++i) {
      if (i > 0) {
        const int32_t ref = ItemAt(p, i).RecordRef;
        if (ref >= 1 && freeRecords.Has(ref)) FailOn(t.data, kFreeRecordInUse, ref);
      }
      if (ChildAt(p, i) != 0) stack.push_back({ChildAt(p, i), at.depth + 1});
    }
  }
}

std::vector<std::string> CheckTableFiles(const std::string& dataName, uint16_t recordSize,
                                         const std::string& indexName, uint8_t keyLength) {
  Problems out;
  if (keyLength > MaxKeyLen) {
    out.push_back("key length " + std::to_string(keyLength) + " is above " +
                  std::to_string(MaxKeyLen));
    return out;
  }
  if (recordSize < MinRecordSize || recordSize > MaxDataRecSize) {
    out.push_back("record size " + std::to_string(recordSize) + " is outside " +
                  std::to_string(MinRecordSize) + ".." + std::to_string(MaxDataRecSize));
    return out;
  }
  FileImage data, index;
  data.label = "data file " + dataName;
  index.label = "index file " + indexName;
  if (!Load(data, dataName, recordSize, kMaxDataRecords, out) ||
      !Load(index, indexName, PageRecordSize(keyLength), kMaxIndexRecords, out))
    return out;
  CheckFreeList(data, out);
  CheckFreeList(index, out);
  if (data.header.RootPage != 0)
    out.push_back(data.label + ": root page field is " + std::to_string(data.header.RootPage));

  TreeWalk w{index, data, keyLength, out, {}, {}, 0};
  if (index.header.RootPage != 0) Visit(w, index.header.RootPage, 1, nullptr, nullptr);

  for (int32_t n = 1; n < index.count; ++n)
    if (!index.free.count(n) && !w.pagesSeen.count(n))
      out.push_back(index.label + ": page " + std::to_string(n) +
                    " is neither in the tree nor on the free list");
  for (int32_t n = 1; n < data.count; ++n)
    if (!data.free.count(n) && !w.refsSeen.count(n))
      out.push_back(data.label + ": record " + std::to_string(n) +
                    " is in use but no key names it");
  return out;
}

std::vector<std::string> CheckTable(Table& t) {
  FlushTable(t);
  return CheckTableFiles(t.data.name, t.data.RecordSize, t.index.file.name, t.index.KeyLength);
}

}  // namespace store
