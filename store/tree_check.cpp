#include "store/tree_check.h"

#include <cstring>

#include "platform/files.h"
#include "store/fatal.h"
#include "store/held_read.h"
#include "store/index_search.h"

namespace store {

namespace {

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

// What the walk has learnt of a record.
enum Mark : uint8_t { kUnseen, kOnFreeList, kInUse };

// One of the two files as the walk sees it: its header, its length and what
// the walk found of each record. Both modes read records through a record
// file, so both see what an open sees (a reader's view of a change still to
// be made whole too): the open's mode the table's own, the listing's a
// handle of its own, which only reads.
struct WalkedFile {
  std::string name;  // as the caller gave it
  RecordFile* open = nullptr;
  platform::RecFile own;
  uint16_t recordSize = 0;
  int64_t length = 0;   // in bytes
  int64_t records = 0;  // header included
  RecordFile header;    // the decoded header fields only
  std::vector<Mark> marks;
};

// The two modes of the walk: the open's stops the program at the first
// fault through the fatal report; the listing's makes each a line of `out`.
struct Walk {
  bool stopAtFirst = false;
  Problems* out = nullptr;
  WalkedFile data, index;
  uint8_t keyLength = 0;
  int leafDepth = 0;
  uint8_t buffer[RecordBufferSize];
};

// A fault of file f about its record n (0: the file as a whole).
void Fault(Walk& w, WalkedFile& f, uint16_t code, int32_t n, const std::string& text) {
  if (w.stopAtFirst) FailOn(*f.open, code, n);
  w.out->push_back(f.name + ": " + text + " (error " + std::to_string(code) + ")");
}

// Record n's bytes through the full read, into the walk's buffer where it
// is not held. A record the listing cannot read is said, and taken as zeros.
[[gnu::noinline]] const uint8_t* ReadRecord(Walk& w, WalkedFile& f, int32_t n) {
  if (f.open) return ViewRec(*f.open, n, w.buffer);
  const uint8_t* bytes = w.buffer;
  bool readFailed = false;
  if (platform::FileViewRecord(f.own, n, w.buffer, bytes, readFailed) == 0) return bytes;
  w.out->push_back(f.name + ": record " + std::to_string(n) + " cannot be read");
  std::memset(w.buffer, 0, sizeof w.buffer);
  return w.buffer;
}

// Record n's bytes, valid until the next read: in place where the open
// table's cache holds them, the common case, which then saves no registers
// for the full read.
inline const uint8_t* Record(Walk& w, WalkedFile& f, int32_t n) {
  bool mapped = false;
  if (f.open)
    if (const uint8_t* held = HeldBytes(*f.open, n, mapped)) return held;
  return ReadRecord(w, f, n);
}

std::string KeyText(const Key& k) { return "\"" + k.Str() + "\""; }

// A file longer than any sound table can have is judged from its length and
// not walked: true when it may be.
bool WithinBound(Walk& w, WalkedFile& f, int64_t maxRecords) {
  if (f.records <= maxRecords) return true;
  Fault(w, f, kFileLongerThanHeader, static_cast<int32_t>(maxRecords),
        std::to_string(f.length) + " bytes, " + std::to_string(f.records) +
            " records of " + std::to_string(f.recordSize) + ": a sound table has at most " +
            std::to_string(maxRecords) + "; the file is not read");
  return false;
}

// The free list must end inside the file without a cycle and hold as many
// records as FreeCount says; an index gives no page past kMaxPageNo.
void WalkFreeList(Walk& w, WalkedFile& f, bool pages) {
  // Where the whole file lies in memory, the links of all its records are
  // read in file order first: the chain then runs through an array, where
  // each step from one record's place in the file to the next's would wait
  // on memory. A change in progress is seen only record by record.
  const int64_t bytes = f.records * f.recordSize;
  const uint8_t* whole = nullptr;
  if (f.open == nullptr) whole = platform::FileCachedBytes(f.own, 0, static_cast<std::size_t>(bytes));
  else if (f.open->change == nullptr) whole = platform::FileCachedBytes(f.open->file, 0, static_cast<std::size_t>(bytes));
  std::vector<int32_t> links;
  if (whole != nullptr && f.header.FreeCount > 1) {
    links.resize(static_cast<std::size_t>(f.records));
    for (int64_t n = 1; n < f.records; ++n) links[static_cast<std::size_t>(n)] = FreeLink(whole + n * f.recordSize);
  }
  int32_t found = 0;
  for (int32_t n = f.header.FreeHead; n != -1; ++found) {
    if (n < 1 || n >= f.records) {
      Fault(w, f, kFreeListLeavesFile, n,
            "free list leads to record " + std::to_string(n) + ", outside records 1.." +
                std::to_string(f.records - 1));
      return;
    }
    if (pages && n > kMaxPageNo) {
      Fault(w, f, kPageNumberTooBig, n,
            "free list leads to page " + std::to_string(n) + ", above the last usable page " +
                std::to_string(kMaxPageNo));
      return;
    }
    if (f.marks[n] == kOnFreeList) {
      Fault(w, f, kFreeListCycles, n, "free list reaches record " + std::to_string(n) + " twice");
      return;
    }
    f.marks[n] = kOnFreeList;
    n = links.empty() ? FreeLink(Record(w, f, n)) : links[static_cast<std::size_t>(n)];
  }
  if (found != f.header.FreeCount)
    Fault(w, f, kFreeCountWrong, 0,
          "FreeCount is " + std::to_string(f.header.FreeCount) + " but " + std::to_string(found) +
              " records are on the free list");
}

// Every key names one data record in use, and no other key names it.
void CheckRef(Walk& w, int32_t page, const IndexItem& item) {
  const int32_t ref = item.RecordRef;
  WalkedFile& d = w.data;
  const bool outside = ref < 1 || ref >= d.records;
  if (!outside && d.marks[ref] == kUnseen) {
    d.marks[ref] = kInUse;
    return;
  }
  const std::string named = "record " + std::to_string(ref) + ", named by key " +
                            KeyText(item.Key) + " (" + w.index.name + " page " +
                            std::to_string(page) + "), ";
  if (outside)
    Fault(w, d, kRecordOutsideFile, ref,
          named + "lies outside records 1.." + std::to_string(d.records - 1));
  else if (d.marks[ref] == kOnFreeList)
    Fault(w, d, kFreeRecordInUse, ref, named + "is on the free list");
  else
    Fault(w, d, kRecordNamedTwice, ref, named + "is named by another key too");
}

// Walks the subtree at `pageNo`, whose keys must lie strictly between lo and
// hi (null: no bound). The tree rules are stated in index_file.cpp.
void Visit(Walk& w, int32_t pageNo, int depth, const Key* lo, const Key* hi) {
  WalkedFile& x = w.index;
  // Made only for a fault: the walk of a sound tree builds no text.
  const auto where = [pageNo] { return "page " + std::to_string(pageNo); };
  if (depth > MaxLevels) {
    Fault(w, x, kTreeTooDeep, pageNo,
          where() + " lies deeper than " + std::to_string(MaxLevels) + " levels");
    return;
  }
  if (pageNo > kMaxPageNo) {
    Fault(w, x, kPageNumberTooBig, pageNo,
          where() + " is above the last usable page " + std::to_string(kMaxPageNo));
    return;
  }
  if (pageNo < 1 || pageNo >= x.records) {
    Fault(w, x, kRecordOutsideFile, pageNo,
          where() + " lies outside pages 1.." + std::to_string(x.records - 1));
    return;
  }
  if (x.marks[pageNo] != kUnseen) {
    Fault(w, x, kPageReachedTwice, pageNo,
          where() + (x.marks[pageNo] == kInUse ? " is reached twice in the tree"
                                             : " is in the tree and on the free list"));
    return;
  }
  x.marks[pageNo] = kInUse;
  Page p{};
  DecodePage(Record(w, x, pageNo), w.keyLength, p);

  const int minItems = depth == 1 ? 1 : MinItemsPerPage;
  if (p.ItemCount < minItems || p.ItemCount > ItemsPerPage) {
    Fault(w, x, kPageItemCountBad, pageNo,
          where() + " holds " + std::to_string(p.ItemCount) + " items, outside " +
              std::to_string(minItems) + ".." + std::to_string(ItemsPerPage));
    if (p.ItemCount > ItemsPerPage || p.ItemCount == 0) return;
  }
  const bool leaf = p.FirstChild == 0;
  if (leaf) {
    if (w.leafDepth == 0) w.leafDepth = depth;
    if (w.leafDepth != depth)
      Fault(w, x, kLeavesAtTwoDepths, pageNo,
            where() + " is a leaf at depth " + std::to_string(depth) + ", others at " +
                std::to_string(w.leafDepth));
  }
  // The keys of a sound page are compared in one pass; only a page with
  // some out of order compares each with its neighbours, to say which.
  const bool ascending = KeysAscend(p, lo, hi);
  for (int i = 1; i <= p.ItemCount; ++i) {
    const IndexItem& item = ItemAt(p, i);
    if (item.Key.len > w.keyLength) {
      Fault(w, x, kPageKeyTooLong, pageNo,
            where() + " item " + std::to_string(i) + " has a key of " +
                std::to_string(item.Key.len) + " characters");
      return;
    }
    const Key* below = i == 1 ? lo : &ItemAt(p, i - 1).Key;
    const Key* above = i == p.ItemCount ? hi : nullptr;
    if (!ascending && ((below && CompareKeys(*below, item.Key) >= 0) ||
                       (above && CompareKeys(item.Key, *above) >= 0)))
      Fault(w, x, kKeysOutOfOrder, pageNo,
            where() + " key " + KeyText(item.Key) + " is out of order");
    if (leaf != (item.Child == 0))
      Fault(w, x, kPageLinksMixed, pageNo,
            where() + " item " + std::to_string(i) +
                (leaf ? " of a leaf has a child" : " of an inner page has no child"));
    CheckRef(w, pageNo, item);
  }
  if (leaf) return;
  // Every child's page asked for at once: their waits on memory overlap.
  for (int i = 0; i <= p.ItemCount; ++i) {
    const int32_t child = ChildAt(p, i);
    if (child < 1 || child >= x.records) continue;
    const int64_t at = static_cast<int64_t>(child) * x.recordSize;
    if (x.open != nullptr) platform::FilePrefetch(x.open->file, at, x.recordSize);
    else platform::FilePrefetch(x.own, at, x.recordSize);
  }
  for (int i = 0; i <= p.ItemCount; ++i) {
    const int32_t child = ChildAt(p, i);
    if (child == 0) continue;
    const Key* clo = i == 0 ? lo : &ItemAt(p, i).Key;
    const Key* chi = i == p.ItemCount ? hi : &ItemAt(p, i + 1).Key;
    Visit(w, child, depth + 1, clo, chi);
  }
}

// Records that neither the free list nor the tree accounts for: the file is
// longer than its header and index say. One fault per run of them.
void CheckAccounted(Walk& w, WalkedFile& f, bool pages) {
  const auto records = static_cast<int32_t>(f.records);
  static_assert(kUnseen == 0 && sizeof(Mark) == 1, "an unseen mark is a zero byte");
  const Mark* marks = f.marks.data();
  for (int32_t n = 1; n < records; ++n) {
    // A sound file has none unseen: they are looked for many bytes at a time.
    const void* unseen = std::memchr(marks + n, 0, static_cast<std::size_t>(records - n));
    if (unseen == nullptr) break;
    n = static_cast<int32_t>(static_cast<const Mark*>(unseen) - marks);
    int32_t last = n;
    while (last + 1 < records && f.marks[last + 1] == kUnseen) ++last;
    const bool one = n == last;
    const std::string which = std::to_string(n) + (one ? "" : ".." + std::to_string(last));
    std::string text;
    if (pages)
      text = (one ? "page " + which + " is" : "pages " + which + " are") +
             " neither in the tree nor on the free list";
    else
      text = one ? "record " + which + " is in use but no key names it"
                 : "records " + which + " are in use but no key names them";
    Fault(w, f, kFileLongerThanHeader, n, text);
    n = last;
  }
}

void WalkTable(Walk& w) {
  // Both files are judged by their lengths before either is walked.
  const bool dataWithin = WithinBound(w, w.data, kMaxDataRecords);
  const bool indexWithin = WithinBound(w, w.index, kMaxIndexRecords);
  if (!dataWithin || !indexWithin) return;
  w.data.marks.assign(static_cast<std::size_t>(w.data.records), kUnseen);
  w.index.marks.assign(static_cast<std::size_t>(w.index.records), kUnseen);
  WalkFreeList(w, w.data, false);
  WalkFreeList(w, w.index, true);
  if (w.data.header.RootPage != 0)
    Fault(w, w.data, kDataHeaderHasRoot, 0,
          "header's root page field is " + std::to_string(w.data.header.RootPage) +
              ", 0 in a data file");
  if (w.index.header.RootPage != 0) Visit(w, w.index.header.RootPage, 1, nullptr, nullptr);
  CheckAccounted(w, w.index, true);
  CheckAccounted(w, w.data, false);
}

// The listing's open of a file: judged by its length first, and its header
// read only when the walk may read it; false when nothing more can be checked.
bool Load(Walk& w, WalkedFile& f, uint16_t recordSize, uint16_t sizeDiffers) {
  f.recordSize = recordSize;
  int code = platform::FileOpen(f.own, f.name, recordSize);
  if (code == 0) code = platform::FileLength(f.own, f.length);
  if (code != 0) {
    w.out->push_back(f.name + ": cannot be read");
    return false;
  }
  f.records = f.length / recordSize;
  if (f.records < 1) {
    Fault(w, f, kFileShorterThanHeader, 0, "shorter than its header record");
    return false;
  }
  if (f.records > (&f == &w.data ? kMaxDataRecords : kMaxIndexRecords))
    return true;  // judged by the walk from its length
  UnpackHeader(f.header, Record(w, f, 0));
  if (f.header.RecordSize != recordSize) {
    Fault(w, f, sizeDiffers, 0,
          "header gives record size " + std::to_string(f.header.RecordSize) + ", expected " +
              std::to_string(recordSize));
    return false;
  }
  return true;
}

}  // namespace

void CheckTableOnOpen(Table& t) {
  Walk w;
  w.stopAtFirst = true;
  w.keyLength = t.index.KeyLength;
  for (auto [f, open] : {std::pair{&w.data, &t.data}, std::pair{&w.index, &t.index.file}}) {
    f->name = open->name;
    f->open = open;
    f->recordSize = open->RecordSize;
    f->records = open->RecordCount;
    f->length = f->records * f->recordSize;
    f->header.FreeHead = open->FreeHead;
    f->header.FreeCount = open->FreeCount;
    f->header.RootPage = open->RootPage;
  }
  w.index.header.RootPage = t.index.Root;
  WalkTable(w);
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
  Walk w;
  w.out = &out;
  w.keyLength = keyLength;
  w.data.name = dataName;
  w.index.name = indexName;
  const bool dataLoaded = Load(w, w.data, recordSize, kDataRecordSizeDiffers);
  const bool indexLoaded = Load(w, w.index, PageRecordSize(keyLength), kIndexPageSizeDiffers);
  if (!dataLoaded || !indexLoaded) return out;
  WalkTable(w);
  return out;
}

std::vector<std::string> CheckTable(Table& t) {
  FlushTable(t);
  return CheckTableFiles(t.data.name, t.data.RecordSize, t.index.file.name, t.index.KeyLength);
}

}  // namespace store
