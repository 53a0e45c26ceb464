#include "store/table.h"

#include <algorithm>
#include <cstddef>

#include "platform/files.h"
#include "store/fatal.h"
#include "store/index_search.h"
#include "store/index_update.h"
#include "store/journal.h"
#include "store/store_state.h"
#include "store/tree_check.h"

namespace store {

namespace {

Key IndexKey(const TableKey& key) { return Key(key.View()); }

// A walk reads the records of a leaf's keys one after another, scattered
// over the data file: the ones a few keys ahead are asked for early, so that
// their bytes arrive while the keys before them are handed out. Near a
// leaf's end the keys ahead are the parent's next item and the first keys
// of the next leaf, whose page is asked for as the leaf is entered and read
// from the file's cache, not through the page stack, whose slots a hint must
// not change.
constexpr int kPrefetchAhead = 4;

void PrefetchData(const Table& t, RecordRef ref) {
  if (ref >= 1 && ref < t.data.RecordCount) PrefetchRec(t.data, ref);
}

// The page above the cursor's leaf with the item the walk passes next, or null
// when the walk leaves that page too (rare: the hint is skipped there).
const Page* ParentAhead(const Table& t, int32_t& item) {
  if (t.index.CursorDepth < 2) return nullptr;
  const CursorStep& up = t.index.CursorStack[t.index.CursorDepth - 2];
  const Page* parent = ResidentPage(t.index, up.PageNo);
  if (parent == nullptr || up.Item >= parent->ItemCount) return nullptr;
  item = up.Item + 1;
  return parent;
}

// The page the walk enters after the cursor's leaf, or 0 when not known.
int32_t NextLeaf(const Table& t) {
  int32_t item = 0;
  const Page* parent = ParentAhead(t, item);
  if (parent == nullptr) return 0;
  const int32_t next = ChildAt(*parent, item);
  return next >= 1 && next < t.index.file.RecordCount ? next : 0;
}

// The k-th key after the leaf's last: the parent's next item, then the keys
// of the leaf below it.
void PrefetchPastLeaf(const Table& t, int k) {
  if (k == 1) {
    int32_t item = 0;
    if (const Page* parent = ParentAhead(t, item)) PrefetchData(t, ItemAt(*parent, item).RecordRef);
    return;
  }
  const int32_t next = NextLeaf(t);
  if (next == 0) return;
  const RecordFile& pages = t.index.file;
  const std::size_t size = pages.file.RecordSize();
  const uint8_t* bytes =
      platform::FileCachedBytes(pages.file, static_cast<int64_t>(next) * static_cast<int64_t>(size), size);
  if (bytes != nullptr && k - 1 <= DiskItemCount(bytes))
    PrefetchData(t, DiskItemRef(bytes, t.index.KeyLength, k - 1));
}

void PrefetchAhead(const Table& t) {
  if (t.index.CursorDepth == 0) return;
  const CursorStep& at = t.index.CursorStack[t.index.CursorDepth - 1];
  const Page* leaf = ResidentPage(t.index, at.PageNo);
  if (leaf == nullptr || leaf->FirstChild != 0) return;
  if (at.Item == 1)
    if (const int32_t next = NextLeaf(t)) PrefetchRec(t.index.file, next);
  const int from = at.Item == 1 ? 2 : at.Item + kPrefetchAhead;
  for (int i = from; i <= at.Item + kPrefetchAhead; ++i) {
    if (i <= leaf->ItemCount) PrefetchData(t, ItemAt(*leaf, i).RecordRef);
    else PrefetchPastLeaf(t, i - leaf->ItemCount);
  }
}

// The record number an index delivered must name a data record.
void CheckDataRef(Table& t, RecordRef ref) {
  if (ref < 1 || ref >= t.data.RecordCount) FailOn(t.data, kRecordOutsideFile, ref);
}

// The change of one table operation. Only the operation the application
// called (the outermost: no change is open yet when it begins) opens one and
// commits it, with every page and header it changed; a table operation that
// another calls (TAInsert and TAUpdate within TAWrite) works inside its
// caller's change.
class TableChangeScope {
 public:
  explicit TableChangeScope(Table& t) : t_(t), outermost_(!TableChangeOpen()) {
    if (outermost_) BeginTableChange(t_);
  }
  ~TableChangeScope() { Commit(); }
  TableChangeScope(const TableChangeScope&) = delete;
  TableChangeScope& operator=(const TableChangeScope&) = delete;

  // A failed lookup changed nothing, so only a success flushes the table.
  void Commit() {
    if (!outermost_ || !TableChangeOpen()) return;
    if (Store().StoreOk) FlushTable(t_);
    CommitTableChange();
  }

 private:
  Table& t_;
  bool outermost_;
};

}  // namespace

void FlushTable(Table& t) {
  FlushIndexPages(t.index);
  t.index.file.RootPage = t.index.Root;
  FlushHeader(t.index.file);
  FlushHeader(t.data);
}

void TAOpen(Table& t, const std::string& dataName, uint16_t recordSize,
            const std::string& indexName, uint8_t keyLength) {
  TraceScope trace("TAOpen");
  t.data = RecordFile{};
  ResetIndex(t.index);
  t.journal = TableJournal{};
  const std::string journal = JournalName(dataName.substr(0, MaxFileNameLen));
  RecoverJournal(journal, dataName.substr(0, MaxFileNameLen), recordSize,
                 indexName.substr(0, MaxFileNameLen), PageRecordSize(keyLength));
  OpenFile(t.data, dataName, recordSize);
  if (Store().StoreOk) OpenIndex(t.index, indexName, keyLength);
  if (Store().StoreOk) CheckTableOnOpen(t);
  if (Store().StoreOk) t.journal.name = journal;
}

void TACreate(Table& t, const std::string& dataName, uint16_t recordSize,
              const std::string& indexName, uint8_t keyLength) {
  TraceScope trace("TACreate");
  t.data = RecordFile{};
  ResetIndex(t.index);
  t.journal = TableJournal{};
  t.journal.name = JournalName(dataName.substr(0, MaxFileNameLen));
  BeginTableCreate(t, dataName.substr(0, MaxFileNameLen), indexName.substr(0, MaxFileNameLen),
                   recordSize, PageRecordSize(keyLength));
  MakeFile(t.data, dataName, recordSize);
  if (Store().StoreOk) MakeIndex(t.index, indexName, keyLength);
  EndTableCreate(t);
}

bool TableJournalPending(const std::string& dataName) {
  return JournalHoldsEntry(JournalName(dataName.substr(0, MaxFileNameLen)));
}

void TAClose(Table& t) {
  TraceScope trace("TAClose");
  CloseIndex(t.index);
  CloseFile(t.data);
  CloseJournal(t);
}

void TARead(Table& t, void* record, TableKey& key, bool exact) {
  StoreState& s = Store();
  TraceScope trace("TARead");
  if (exact) {
    ClipKey(key, t.index.KeyLength);
    Key k = IndexKey(key);
    FindKey(t.index, s.TableRecordRef, k);
  } else {
    // The found key must hold the text as given, before the clip.
    const std::string wanted = key.Str();
    ClipKey(key, t.index.KeyLength);
    Key k = IndexKey(key);
    SearchKey(t.index, s.TableRecordRef, k);
    key = k.View();
    if (s.StoreOk) s.StoreOk = key.View().find(wanted) != std::string_view::npos;
  }
  if (s.StoreOk) {
    CheckDataRef(t, s.TableRecordRef);
    GetRec(t.data, s.TableRecordRef, record);
  }
}

void TANext(Table& t, void* record, TableKey& key) {
  StoreState& s = Store();
  TraceScope trace("TANext");
  Key k = IndexKey(key);
  NextKey(t.index, s.TableRecordRef, k);
  if (s.StoreOk) {
    key = k.View();
    PrefetchAhead(t);
    CheckDataRef(t, s.TableRecordRef);
    GetRec(t.data, s.TableRecordRef, record);
  }
}

void TAInsert(Table& t, const void* record, TableKey& key) {
  StoreState& s = Store();
  TraceScope trace("TAInsert");
  TableChangeScope change(t);
  Key copy = IndexKey(key);
  FindKey(t.index, s.TableRecordRef, copy);
  s.StoreOk = !s.StoreOk;
  if (!s.StoreOk) return;
  AddRec(t.data, s.TableRecordRef, record);
  ClipKey(key, t.index.KeyLength);
  Key k = IndexKey(key);
  AddKey(t.index, s.TableRecordRef, k);
  change.Commit();
}

void TAUpdate(Table& t, const void* record, TableKey& key) {
  StoreState& s = Store();
  TraceScope trace("TAUpdate");
  TableChangeScope change(t);
  ClipKey(key, t.index.KeyLength);
  Key k = IndexKey(key);
  FindKey(t.index, s.TableRecordRef, k);
  if (s.StoreOk) {
    CheckDataRef(t, s.TableRecordRef);
    PutRec(t.data, s.TableRecordRef, record);
  }
  change.Commit();
}

void TADelete(Table& t, TableKey& key) {
  StoreState& s = Store();
  TraceScope trace("TADelete");
  TableChangeScope change(t);
  Key copy = IndexKey(key);
  FindKey(t.index, s.TableRecordRef, copy);
  if (s.StoreOk) {
    CheckDataRef(t, s.TableRecordRef);
    DeleteRec(t.data, s.TableRecordRef);
    ClipKey(key, t.index.KeyLength);
    Key k = IndexKey(key);
    DeleteKey(t.index, s.TableRecordRef, k);
  }
  change.Commit();
}

void TAWrite(Table& t, const void* record, TableKey& key) {
  TraceScope trace("TAWrite");
  TableChangeScope change(t);
  TAInsert(t, record, key);
  if (!Store().StoreOk) TAUpdate(t, record, key);
  change.Commit();
}

}  // namespace store
