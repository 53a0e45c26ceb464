#include "store/table.h"

#include "store/fatal.h"
#include "store/index_search.h"
#include "store/index_update.h"
#include "store/store_state.h"

namespace store {

namespace {

Key IndexKey(const TableKey& key) { return Key(key.View()); }

// The record number an index delivered must name a data record.
void CheckDataRef(Table& t, RecordRef ref) {
  if (ref < 1 || ref >= t.data.RecordCount) FailOn(t.data, kRecordOutsideFile, ref);
}

// An operation the application called writes everything it changed, so that
// a crash or kill loses at most the operation in progress.
void Commit(Table& t) {
  if (Store().TraceDepth == 1 && Store().StoreOk) FlushTable(t);
}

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
  OpenFile(t.data, dataName, recordSize);
  if (Store().StoreOk) OpenIndex(t.index, indexName, keyLength);
}

void TACreate(Table& t, const std::string& dataName, uint16_t recordSize,
              const std::string& indexName, uint8_t keyLength) {
  TraceScope trace("TACreate");
  t.data = RecordFile{};
  ResetIndex(t.index);
  MakeFile(t.data, dataName, recordSize);
  if (Store().StoreOk) MakeIndex(t.index, indexName, keyLength);
}

void TAClose(Table& t) {
  TraceScope trace("TAClose");
  CloseIndex(t.index);
  CloseFile(t.data);
}

void TARead(Table& t, void* record, TableKey& key, bool exact) {
  StoreState& s = Store();
  TraceScope trace("TARead");
  const std::string wanted = key.Str();
  ClipKey(key, t.index.KeyLength);
  if (exact) {
    Key k = IndexKey(key);
    FindKey(t.index, s.TableRecordRef, k);
  } else {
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
    CheckDataRef(t, s.TableRecordRef);
    GetRec(t.data, s.TableRecordRef, record);
  }
}

void TAInsert(Table& t, const void* record, TableKey& key) {
  StoreState& s = Store();
  TraceScope trace("TAInsert");
  Key copy = IndexKey(key);
  FindKey(t.index, s.TableRecordRef, copy);
  s.StoreOk = !s.StoreOk;
  if (!s.StoreOk) return;
  AddRec(t.data, s.TableRecordRef, record);
  ClipKey(key, t.index.KeyLength);
  Key k = IndexKey(key);
  AddKey(t.index, s.TableRecordRef, k);
  Commit(t);
}

void TAUpdate(Table& t, const void* record, TableKey& key) {
  StoreState& s = Store();
  TraceScope trace("TAUpdate");
  ClipKey(key, t.index.KeyLength);
  Key k = IndexKey(key);
  FindKey(t.index, s.TableRecordRef, k);
  if (s.StoreOk) {
    CheckDataRef(t, s.TableRecordRef);
    PutRec(t.data, s.TableRecordRef, record);
  }
  Commit(t);
}

void TADelete(Table& t, TableKey& key) {
  StoreState& s = Store();
  TraceScope trace("TADelete");
  Key copy = IndexKey(key);
  FindKey(t.index, s.TableRecordRef, copy);
  if (s.StoreOk) {
    CheckDataRef(t, s.TableRecordRef);
    DeleteRec(t.data, s.TableRecordRef);
    ClipKey(key, t.index.KeyLength);
    Key k = IndexKey(key);
    DeleteKey(t.index, s.TableRecordRef, k);
  }
  Commit(t);
}

void TAWrite(Table& t, const void* record, TableKey& key) {
  TraceScope trace("TAWrite");
  TAInsert(t, record, key);
  if (!Store().StoreOk) TAUpdate(t, record, key);
  Commit(t);
}

}  // namespace store
