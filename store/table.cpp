#include "store/table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstddef>
#include <cstdio>

#include "platform/files.h"
#include "store/fatal.h"
#include "store/held_read.h"
#include "store/index_search.h"
#include "store/index_update.h"
#include "store/journal.h"
#include "store/store_state.h"
#include "store/tree_check.h"

namespace store {

namespace {

Key IndexKey(const TableKey& key) { return Key(key.View()); }

// The record number an index delivered must name a data record.
void CheckDataRef(Table& t, RecordRef ref) {
  if (ref < 1 || ref >= t.data.RecordCount) FailOn(t.data, kRecordOutsideFile, ref);
}

// The change of one table operation. Only the operation the application
// called opens one and commits it, with every page and header it changed:
// a table operation that another calls (TAInsert and TAUpdate within
// TAWrite), and every operation inside a batch, works inside the change
// already open.
class TableChangeScope {
 public:
  explicit TableChangeScope(Table& t) : t_(t), outermost_(!t.change.open) {
    if (outermost_) BeginChange(t_);
  }
  ~TableChangeScope() { Commit(); }
  TableChangeScope(const TableChangeScope&) = delete;
  TableChangeScope& operator=(const TableChangeScope&) = delete;

  // A failed lookup changed nothing, so only a success flushes the table.
  void Commit() {
    if (!outermost_ || !t_.change.open) return;
    if (Store().StoreOk) FlushTable(t_);
    CommitChange(t_);
  }

 private:
  Table& t_;
  bool outermost_;
};

[[noreturn]] void FailNamed(const std::string& name, uint16_t code) {
  Store().errorCode = code;
  FatalError(name, 0);
}

// Before TAOpen reads either file: committed changes a run left in the
// journal are made whole. A journal that cannot be read, or that belongs to
// other files, stops the program with every file as it was.
void RecoverJournal(const std::string& journal, const std::string names[kJournalFiles],
                    const uint16_t sizes[kJournalFiles]) {
  JournalReplay replay;
  switch (ReadJournal(journal, names, sizes, replay)) {
    case JournalState::kNone: return;
    case JournalState::kUnreadable: FailNamed(journal, kJournalCannotBeApplied);
    case JournalState::kForeign: FailNamed(journal, kJournalOfAnotherTable);
    case JournalState::kCommitted: break;
  }
  const std::string failed = ApplyReplay(journal, names, replay);
  if (!failed.empty()) FailNamed(failed, kJournalCannotBeApplied);
}

void CloseUndoLog(Table& t) {
  UndoLogFile& log = t.log;
  if (log.file.IsOpen()) {
    if (log.written && JournalSync()) platform::FileSync(log.file);
    platform::FileClose(log.file);
  }
  const std::string name = log.name;
  log = UndoLogFile{};
  log.name = name;
}

void OpenUndoLog(Table& t) {
  CloseUndoLog(t);
  UndoLogFile& log = t.log;
  if (log.name.empty() || platform::FilesReadOnly()) return;
  if (platform::OwnFileOpen(log.file, log.name, 1) != 0) return;
  if (platform::FileLength(log.file, log.length) != 0 || log.length > kUndoLogBytes + kUndoRecordMax) {
    platform::FileClose(log.file);
    return;
  }
  log.usable = true;
}

void Reset(Table& t) {
  t.data = RecordFile{};
  ResetIndex(t.index);
  t.journal = Journal{};
  t.change = TableChange{};
  CloseUndoLog(t);
}

// The names and record sizes the journal serves; the undo log's name only
// for an open that keeps one.
struct JournalNames {
  std::string names[kJournalFiles];
  uint16_t sizes[kJournalFiles];
};

JournalNames NamesOf(const std::string& dataName, uint16_t recordSize, const std::string& indexName,
                     uint8_t keyLength, const std::string& logName) {
  return {{dataName.substr(0, MaxFileNameLen), indexName.substr(0, MaxFileNameLen), logName},
          {recordSize, PageRecordSize(keyLength), 1}};
}


// The shared lock and the journal's view of a reader (BeginTableView).
struct ViewState {
  platform::RecFile lock;
};

ViewState& View() {
  static ViewState view;
  return view;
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
  Reset(t);
  const JournalNames n = NamesOf(dataName, recordSize, indexName, keyLength, t.log.name);
  const std::string journal = JournalName(n.names[0]);
  // A reader sees the journal through BeginTableView instead.
  if (!platform::FilesReadOnly()) RecoverJournal(journal, n.names, n.sizes);
  OpenFile(t.data, dataName, recordSize);
  if (Store().StoreOk) OpenIndex(t.index, indexName, keyLength);
  if (Store().StoreOk) CheckTableOnOpen(t);
  if (Store().StoreOk && !platform::FilesReadOnly()) {
    t.journal.name = journal;
    OpenUndoLog(t);
  }
}

void TACreate(Table& t, const std::string& dataName, uint16_t recordSize,
              const std::string& indexName, uint8_t keyLength) {
  TraceScope trace("TACreate");
  Reset(t);
  t.journal.name = JournalName(dataName.substr(0, MaxFileNameLen));
  // The files are made by the commit, from the entry that holds their new
  // headers: until it is in the journal they stay as they were.
  BeginChange(t);
  t.change.creating = true;
  MakeFile(t.data, dataName, recordSize);
  if (Store().StoreOk) MakeIndex(t.index, indexName, keyLength);
  if (Store().StoreOk) CommitChange(t);
  else AbortChange(t);
  if (Store().StoreOk) OpenUndoLog(t);
}

void TAUseUndoLog(Table& t, const std::string& name) {
  if (t.change.open) return;
  t.log.name = name;
  if (t.data.file.IsOpen()) OpenUndoLog(t);
  else CloseUndoLog(t);
}

bool TAUndoLogInUse(const Table& t) { return t.log.usable; }

void TANoteUndo(Table& t, const std::string& note) {
  if (!t.change.open) return;
  t.change.noteUndo = true;
  t.change.undoNote = note;
}

void TABegin(Table& t) {
  TraceScope trace("TABegin");
  if (t.change.open) return;
  BeginChange(t);
  t.change.batch = true;
  Store().StoreOk = true;
}

void TACommit(Table& t) {
  TraceScope trace("TACommit");
  Store().StoreOk = true;
  if (!t.change.open) return;
  FlushTable(t);
  CommitChange(t);
}

void TAWithoutJournal(Table& t) { t.journal.refused = true; }

bool TableJournalPending(const std::string& dataName, uint16_t recordSize,
                          const std::string& indexName, uint8_t keyLength) {
  const JournalNames n = NamesOf(dataName, recordSize, indexName, keyLength, "");
  JournalReplay replay;
  return ReadJournal(JournalName(n.names[0]), n.names, n.sizes, replay) != JournalState::kNone;
}

TableView BeginTableView(const std::string& dataName, uint16_t recordSize,
                         const std::string& indexName, uint8_t keyLength, std::string& why) {
  const JournalNames n = NamesOf(dataName, recordSize, indexName, keyLength, "");
  const std::string* names = n.names;
  if (!platform::NameTaken(names[0]) && !platform::NameTaken(names[1])) return TableView::kNoTable;
  ViewState& v = View();
  // A lock this program holds past its own last change would keep its own
  // view waiting for ever.
  platform::LetGoOfHeldLocks();
  if (platform::FileOpen(v.lock, names[0], recordSize) == 0) platform::FileLockShared(v.lock);
  JournalReplay replay;
  switch (ReadJournal(JournalName(names[0]), names, n.sizes, replay)) {
    case JournalState::kNone: return TableView::kAsItStands;
    case JournalState::kUnreadable:
    case JournalState::kForeign: why = replay.why; return TableView::kRefused;
    case JournalState::kCommitted: break;
  }
  for (int w = 0; w < 2; ++w) {
    ReplayedFile& r = replay.file[w];
    if (platform::SetReadOverlay(names[w], r.length, r.keepBelow, std::move(r.ranges)) != 0) {
      why = names[w] + " is made by a change still to be made whole";
      platform::ClearReadOverlays();
      return TableView::kRefused;
    }
  }
  return TableView::kReplayed;
}

void EndTableView() {
  ViewState& v = View();
  if (v.lock.IsOpen()) {
    platform::FileUnlock(v.lock);
    platform::FileClose(v.lock);
  }
  platform::ClearReadOverlays();
}

void TAClose(Table& t) {
  TraceScope trace("TAClose");
  // Closing commits what is left like any other change, then makes the
  // journal's work final; a journal whose entry could not be carried out
  // stays for the next open.
  if (!platform::FilesReadOnly() && !t.journal.keep && t.data.HeaderValid && t.index.file.HeaderValid) {
    if (!t.change.open) BeginChange(t);
    FlushTable(t);
    CommitChange(t);
  }
  // A reader changed nothing, and may write nothing back.
  if (platform::FilesReadOnly()) t.data.HeaderValid = t.index.file.HeaderValid = false;
  // Closing flushes each file; only then may the journal go.
  CloseIndex(t.index);
  CloseFile(t.data);
  CloseUndoLog(t);
  FinishJournal(t.journal);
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

namespace {

// Of a little-endian word of key characters, the bytes past n characters.
constexpr uint64_t KeptPast(unsigned n) { return n >= MaxKeyLen ? 0 : ~uint64_t{0} << (8 * n); }
constexpr uint64_t kKeptPast[MaxKeyLen + 1] = {KeptPast(0), KeptPast(1), KeptPast(2), KeptPast(3), KeptPast(4),
                                               KeptPast(5), KeptPast(6), KeptPast(7), KeptPast(8)};

// The key of a leaf item into the caller's key: the bytes past the new
// length keep their value, as an assignment leaves them.
void SetKeyFromItem(TableKey& key, const Key& from) {
  const unsigned n = from.len < MaxKeyLen ? from.len : MaxKeyLen;
  if constexpr (std::endian::native == std::endian::little) {
    // One word, blended: a copy of n bytes would be a call.
    static_assert(sizeof from.chars == sizeof(uint64_t) && TableKey::kCapacity >= sizeof(uint64_t));
    const uint64_t keep = kKeptPast[n];
    uint64_t src, dst;
    std::memcpy(&src, from.chars, sizeof src);
    std::memcpy(&dst, key.chars, sizeof dst);
    dst = (src & ~keep) | (dst & keep);
    std::memcpy(key.chars, &dst, sizeof dst);
    key.len = static_cast<uint8_t>(n);
  } else {
    key.Assign(std::string_view(reinterpret_cast<const char*>(from.chars), n));
  }
}

// TANext's step through the tree, apart from the step within a leaf, which
// then saves no registers for it.
[[gnu::noinline]] void NextThroughTree(Table& t, void* record, TableKey& key) {
  StoreState& s = Store();
  TraceScope trace("TANext");
  const IndexItem* item = nullptr;
  {
    TraceScope step("NextKey");
    item = StepThroughTree(t.index);
  }
  s.StoreOk = item != nullptr;
  if (item == nullptr) return;
  SetKeyFromItem(key, item->Key);
  const RecordRef ref = item->RecordRef;
  s.TableRecordRef = ref;
  PrefetchWalkAhead(t.index, t.data);
  CheckDataRef(t, ref);
  GetRec(t.data, ref, record);
}

[[gnu::noinline]] void ReadWalkedRecord(Table& t, RecordRef ref, void* record) {
  TraceScope trace("TANext");
  CheckDataRef(t, ref);
  GetRec(t.data, ref, record);
}

// The trail of TANext's read of a record, made outside the trace.
const char* const kWalkTrail[] = {"TANext", "GetRec", nullptr};

}  // namespace

void TANext(Table& t, void* record, TableKey& key) {
  const IndexItem* item = StepInLeaf(t.index);
  if (item == nullptr) return NextThroughTree(t, record, key);
  // NextKey's step, without the copies through a Key. Nothing on this path
  // can fail until the record's read might: a read from the cache, which
  // only a fault in a mapping can fail, names its trail instead, and the
  // others enter the trace.
  StoreState& s = Store();
  SetKeyFromItem(key, item->Key);
  const RecordRef ref = item->RecordRef;
  s.TableRecordRef = ref;
  s.StoreOk = true;
  if (ref >= 1 && ref < t.data.RecordCount && GetHeldRec(t.data, ref, record, kWalkTrail)) return;
  ReadWalkedRecord(t, ref, record);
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
  StoreState& s = Store();
  TraceScope trace("TAWrite");
  TableChangeScope change(t);
  TAInsert(t, record, key);
  if (!s.StoreOk) {
    // The key is there: TAInsert's lookup found its record, and TAUpdate's
    // would fetch the same pages in the same order only to find it again.
    TraceScope update("TAUpdate");
    ClipKey(key, t.index.KeyLength);
    s.StoreOk = true;
    CheckDataRef(t, s.TableRecordRef);
    PutRec(t.data, s.TableRecordRef, record);
  }
  change.Commit();
}

}  // namespace store
