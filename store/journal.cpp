// The rollback journal.
//
// Journal file, one entry at a time, little-endian (platform/byte_order.h):
//    0  8  magic "TSJRNL01"
//    8  2  data file record size
//   10  2  index file record size
//   12  8  data file length before the operation, -1 when it did not exist
//   20  8  index file length before the operation, -1 when it did not exist
//   28  4  number of saved ranges n
//   32     n ranges, each:
//            +0  1  file: 0 data, 1 index
//            +1  8  byte offset
//            +9  4  length, 1..kMaxRange
//           +13     the original bytes
//  end-16  8  FNV-1a 64 checksum of every byte before it
//  end-8   8  end marker "COMPLETE"
// The entry stands at the start of the file and its end follows from its
// ranges; bytes after it are left from a longer entry before and mean
// nothing. A journal holds no entry when it is empty or when its first
// bytes are not the magic: a finished operation voids its entry by zeroing
// the magic, which leaves the file's length for the next entry, so that the
// next entry is an overwrite the block cache maps rather than a write that
// grows the file and a cut that shrinks it again. A journal grown past
// kKeptJournalBytes is cut to 0 bytes instead. Rolling back writes every
// range back, cuts each file to its length (or removes a file that did not
// exist) and empties the journal; doing it twice gives the same files.
//
// Order of a commit: journal entry written (synced under the each-operation
// policy), records written in place (files synced), journal entry voided
// (synced). A kill before the entry is complete leaves the files untouched;
// a kill after it leaves a complete entry that the next open rolls back.
// An entry torn over an older one cannot pass for complete: the checksum
// covers every byte up to the end marker at the entry's own end.
#include "store/journal.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "store/fatal.h"
#include "store/store_state.h"
#include "store/table.h"

namespace store {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'J', 'R', 'N', 'L', '0', '1'};
constexpr char kMarker[8] = {'C', 'O', 'M', 'P', 'L', 'E', 'T', 'E'};
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kRangeHead = 13;
constexpr std::size_t kTrailerSize = 16;
constexpr uint32_t kMaxRange = 65536;
// An ordinary operation's entry is well under this; a TACreate over a large
// table saves whole files, and the journal is cut back after it.
constexpr int64_t kKeptJournalBytes = 256 * 1024;

struct Checksum {
  uint64_t h = 14695981039346656037ull;
  void Add(const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
};

// An entry being written: its bytes are gathered and go out in as few
// writes as the buffer allows (one for an ordinary operation), the checksum
// and end marker last.
struct EntryWriter {
  platform::RecFile& file;
  int64_t at = 0;
  Checksum sum;
  int code = 0;
  std::vector<uint8_t> buffer;
  void Put(const uint8_t* p, std::size_t n) {
    if (n == 0) return;
    sum.Add(p, n);
    buffer.insert(buffer.end(), p, p + n);
    if (buffer.size() >= kMaxRange) Flush();
  }
  void Flush() {
    if (code == 0 && !buffer.empty()) code = platform::FileWriteAt(file, at, buffer.data(), buffer.size());
    at += static_cast<int64_t>(buffer.size());
    buffer.clear();
  }
  void Header(uint16_t dataSize, uint16_t indexSize, int64_t dataLen, int64_t indexLen, uint32_t ranges) {
    uint8_t h[kHeaderSize];
    std::memcpy(h, kMagic, 8);
    platform::PutInt16(h + 8, dataSize);
    platform::PutInt16(h + 10, indexSize);
    platform::PutInt64(h + 12, dataLen);
    platform::PutInt64(h + 20, indexLen);
    platform::PutInt32(h + 28, static_cast<int32_t>(ranges));
    Put(h, sizeof h);
  }
  void Range(uint8_t which, int64_t offset, const uint8_t* bytes, uint32_t n) {
    uint8_t h[kRangeHead];
    h[0] = which;
    platform::PutInt64(h + 1, offset);
    platform::PutInt32(h + 9, static_cast<int32_t>(n));
    Put(h, sizeof h);
    Put(bytes, n);
  }
  void Finish() {
    uint8_t t[kTrailerSize];
    platform::PutLE<8>(t, sum.h);
    std::memcpy(t + 8, kMarker, 8);
    buffer.insert(buffer.end(), t, t + sizeof t);
    Flush();
  }
};

bool EachOperation() { return Store().journalSyncEachOperation; }

[[noreturn]] void FailNamed(const std::string& name, uint16_t code) {
  Store().errorCode = code;
  FatalError(name, 0);
}

// ---- reading an entry back ---------------------------------------------------

struct EntryHead {
  uint16_t dataSize = 0, indexSize = 0;
  int64_t length[2] = {0, 0};
  uint32_t ranges = 0;
  int64_t end = 0;  // the byte after the end marker
};

// True when the journal holds a whole entry at its start: sound header, its
// ranges within the file, and the checksum and marker where they end.
bool ReadCompleteEntry(platform::RecFile& j, int64_t length, EntryHead& head) {
  if (length < static_cast<int64_t>(kHeaderSize + kTrailerSize)) return false;
  uint8_t h[kHeaderSize];
  if (platform::FileReadAt(j, 0, h, sizeof h) != 0 || std::memcmp(h, kMagic, 8) != 0) return false;
  const uint32_t ranges = static_cast<uint32_t>(platform::GetInt32(h + 28));
  int64_t body = kHeaderSize;
  for (uint32_t r = 0; r < ranges; ++r) {
    uint8_t rh[kRangeHead];
    if (body + static_cast<int64_t>(kRangeHead + kTrailerSize) > length ||
        platform::FileReadAt(j, body, rh, sizeof rh) != 0)
      return false;
    body += static_cast<int64_t>(kRangeHead) + static_cast<uint32_t>(platform::GetInt32(rh + 9));
  }
  if (body + static_cast<int64_t>(kTrailerSize) > length) return false;
  uint8_t t[kTrailerSize];
  if (platform::FileReadAt(j, body, t, sizeof t) != 0 || std::memcmp(t + 8, kMarker, 8) != 0)
    return false;
  Checksum sum;
  std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(body, kMaxRange)));
  for (int64_t at = 0; at < body;) {
    std::size_t n = static_cast<std::size_t>(std::min<int64_t>(body - at, kMaxRange));
    if (platform::FileReadAt(j, at, chunk.data(), n) != 0) return false;
    sum.Add(chunk.data(), n);
    at += static_cast<int64_t>(n);
  }
  if (sum.h != platform::GetLE<8>(t)) return false;
  head.dataSize = platform::GetInt16(h + 8);
  head.indexSize = platform::GetInt16(h + 10);
  head.length[0] = platform::GetInt64(h + 12);
  head.length[1] = platform::GetInt64(h + 20);
  head.ranges = ranges;
  head.end = body + static_cast<int64_t>(kTrailerSize);
  return true;
}

// Voids the entry of a finished operation; 0 or a result code.
int EmptyJournal(platform::RecFile& j) {
  int64_t length = 0;
  if (int code = platform::FileLength(j, length)) return code;
  if (length > kKeptJournalBytes) return platform::FileTruncate(j, 0);
  if (length == 0) return 0;
  static constexpr uint8_t kVoid[sizeof kMagic] = {};
  return platform::FileWriteAt(j, 0, kVoid, static_cast<std::size_t>(std::min<int64_t>(length, sizeof kVoid)));
}

// Rolls a complete entry back into the two files. The name of what failed,
// or empty when every file is as the entry says.
std::string ApplyEntry(platform::RecFile& j, const EntryHead& head, const std::string names[2]) {
  platform::RecFile files[2];
  for (int w = 0; w < 2; ++w) {
    if (head.length[w] < 0) {
      if (platform::FileExists(names[w]) && platform::FileErase(names[w]) != 0) return names[w];
      continue;
    }
    if (platform::FileOpen(files[w], names[w], 1) != 0) return names[w];
  }
  std::vector<uint8_t> bytes(kMaxRange);
  int64_t at = kHeaderSize;
  const int64_t body = head.end - static_cast<int64_t>(kTrailerSize);
  for (uint32_t r = 0; r < head.ranges; ++r) {
    uint8_t h[kRangeHead];
    if (at + static_cast<int64_t>(kRangeHead) > body || platform::FileReadAt(j, at, h, sizeof h) != 0)
      return names[0];
    const uint8_t w = h[0];
    const int64_t offset = platform::GetInt64(h + 1);
    const uint32_t n = static_cast<uint32_t>(platform::GetInt32(h + 9));
    at += static_cast<int64_t>(kRangeHead);
    if (w > 1 || head.length[w] < 0 || offset < 0 || n == 0 || n > kMaxRange ||
        at + n > body || offset + n > head.length[w])
      return names[0];
    if (platform::FileReadAt(j, at, bytes.data(), n) != 0) return names[0];
    if (platform::FileWriteAt(files[w], offset, bytes.data(), n) != 0) return names[w];
    at += n;
  }
  for (int w = 0; w < 2; ++w) {
    if (head.length[w] < 0) continue;
    if (platform::FileTruncate(files[w], head.length[w]) != 0 || platform::FileSync(files[w]) != 0 ||
        platform::FileClose(files[w]) != 0)
      return names[w];
  }
  return "";
}

// ---- the change in progress ------------------------------------------------------

FileSnapshot Snap(const RecordFile& f) { return {f.FreeHead, f.FreeCount, f.RootPage, f.RecordCount}; }

void Restore(RecordFile& f, const FileSnapshot& s) {
  f.FreeHead = s.FreeHead;
  f.FreeCount = s.FreeCount;
  f.RootPage = s.RootPage;
  f.RecordCount = s.RecordCount;
}

bool Belongs(const TableChange& c, const RecordFile& f) {
  return c.table != nullptr && !c.creating && (&f == &c.table->data || &f == &c.table->index.file);
}

// A header record that packs the same fields as the file holds already.
bool HeaderUnchanged(const PendingWrite& w, const FileSnapshot& s) {
  return w.recordNo == 0 && platform::GetInt32(w.bytes.data()) == s.FreeHead &&
         platform::GetInt32(w.bytes.data() + 4) == s.FreeCount && platform::GetInt32(w.bytes.data() + 8) == s.RootPage;
}

// Opens or creates the journal at a table's first change; a refusal is kept.
bool JournalReady(Table& t) {
  TableJournal& j = t.journal;
  if (j.file.IsOpen()) return true;
  if (j.refused || j.name.empty()) return false;
  int code = platform::FileExists(j.name) ? platform::FileOpen(j.file, j.name, 1)
                                          : platform::FileCreate(j.file, j.name, 1);
  if (code != 0) j.refused = true;
  return code == 0;
}

struct Saved {
  uint8_t which;
  int64_t offset;
  std::vector<uint8_t> bytes;
};

// Puts the saved originals back after a failed commit; true when it all went.
bool RollBackSaved(Table& t, const std::vector<Saved>& saved, const int64_t length[2]) {
  platform::RecFile* files[2] = {&t.data.file, &t.index.file.file};
  bool ok = true;
  for (const Saved& s : saved)
    ok = platform::FileWriteAt(*files[s.which], s.offset, s.bytes.data(), s.bytes.size()) == 0 && ok;
  for (int w = 0; w < 2; ++w) ok = platform::FileTruncate(*files[w], length[w]) == 0 && ok;
  return ok;
}

}  // namespace

std::string JournalName(const std::string& dataName) {
  const std::size_t slash = dataName.find_last_of('/');
  const std::size_t dot = dataName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return dataName + ".JNL";
  return dataName.substr(0, dot) + ".JNL";
}

void RecoverJournal(const std::string& journalName, const std::string& dataName,
                    uint16_t recordSize, const std::string& indexName, uint16_t pageSize) {
  if (!platform::FileExists(journalName)) return;
  platform::RecFile j;
  if (platform::FileOpen(j, journalName, 1) != 0) FailNamed(journalName, kJournalCannotBeApplied);
  int64_t length = 0;
  if (platform::FileLength(j, length) != 0) FailNamed(journalName, kJournalCannotBeApplied);
  if (length == 0) return;
  EntryHead head;
  if (ReadCompleteEntry(j, length, head)) {
    if (head.dataSize != recordSize || head.indexSize != pageSize)
      FailNamed(journalName, kJournalOfAnotherTable);
    const std::string names[2] = {dataName, indexName};
    std::string failed = ApplyEntry(j, head, names);
    if (!failed.empty()) FailNamed(failed, kJournalCannotBeApplied);
  }
  // A torn entry is dropped: the files were not touched while it was written.
  if (platform::FileTruncate(j, 0) != 0 || platform::FileSync(j) != 0)
    FailNamed(journalName, kJournalCannotBeApplied);
}

bool TableChangeOpen() { return Store().change.table != nullptr; }

void BeginTableChange(Table& t) {
  TableChange& c = Store().change;
  c = TableChange{};
  c.table = &t;
  c.data = Snap(t.data);
  c.index = Snap(t.index.file);
  c.root = t.index.Root;
}

bool ReadPending(const RecordFile& f, int32_t recordNo, void* buffer) {
  const TableChange& c = Store().change;
  if (!Belongs(c, f)) return false;
  for (auto it = c.writes.rbegin(); it != c.writes.rend(); ++it)
    if (it->file == &f && it->recordNo == recordNo) {
      std::memcpy(buffer, it->bytes.data(), it->bytes.size());
      return true;
    }
  return false;
}

bool DeferWrite(RecordFile& f, int32_t recordNo, const void* data) {
  TableChange& c = Store().change;
  if (!Belongs(c, f)) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  const std::size_t size = f.file.RecordSize();
  for (PendingWrite& w : c.writes)
    if (w.file == &f && w.recordNo == recordNo) {
      w.bytes.assign(p, p + size);
      return true;
    }
  c.writes.push_back({&f, recordNo, std::vector<uint8_t>(p, p + size)});
  return true;
}

void CommitTableChange() {
  StoreState& s = Store();
  TableChange& c = s.change;
  Table& t = *c.table;
  RecordFile* files[2] = {&t.data, &t.index.file};
  const FileSnapshot* before[2] = {&c.data, &c.index};
  int64_t length[2] = {0, 0};
  auto fail = [&](const std::string& name, int code, int32_t recordNo) {
    AbortTableChange();
    s.errorCode = static_cast<uint16_t>(code);
    FatalError(name, recordNo);
  };
  for (int w = 0; w < 2; ++w)
    if (int code = platform::FileLength(files[w]->file, length[w])) fail(files[w]->name, code, 0);

  // Records that extend a file go first, highest first, then those already
  // in it: unjournaled, a disk that fills up stops before any overwrite.
  std::vector<PendingWrite*> order;
  for (PendingWrite& pw : c.writes) {
    const int w = pw.file == files[0] ? 0 : 1;
    if (!HeaderUnchanged(pw, *before[w])) order.push_back(&pw);
  }
  auto offset = [](const PendingWrite* pw) {
    return static_cast<int64_t>(pw->recordNo) * pw->file->file.RecordSize();
  };
  std::sort(order.begin(), order.end(), [&](const PendingWrite* a, const PendingWrite* b) {
    const bool aGrows = offset(a) >= length[a->file == files[0] ? 0 : 1];
    const bool bGrows = offset(b) >= length[b->file == files[0] ? 0 : 1];
    if (aGrows != bGrows) return aGrows;
    if (a->file != b->file) return a->file == files[1];
    return a->recordNo > b->recordNo;
  });

  const bool journaled = JournalReady(t);
  std::vector<Saved> saved;
  if (journaled) {
    std::vector<PendingWrite*> kept;
    for (PendingWrite* pw : order) {
      const uint8_t w = pw->file == files[0] ? 0 : 1;
      const int64_t at = offset(pw);
      if (at >= length[w]) {
        kept.push_back(pw);
        continue;
      }
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(length[w] - at, static_cast<int64_t>(pw->bytes.size())));
      Saved sv{w, at, std::vector<uint8_t>(n)};
      if (int code = platform::FileReadAt(pw->file->file, at, sv.bytes.data(), n))
        fail(pw->file->name, code, pw->recordNo);
      if (n == pw->bytes.size() && std::memcmp(sv.bytes.data(), pw->bytes.data(), n) == 0) continue;
      saved.push_back(std::move(sv));
      kept.push_back(pw);
    }
    order.swap(kept);
  }
  if (order.empty()) {
    c = TableChange{};
    return;
  }
  if (journaled) {
    EntryWriter e{t.journal.file};
    std::size_t whole = kHeaderSize + kTrailerSize;
    for (const Saved& sv : saved) whole += kRangeHead + sv.bytes.size();
    e.buffer.reserve(std::min<std::size_t>(whole, 2 * kMaxRange));  // one allocation for the entry
    e.Header(t.data.file.RecordSize(), t.index.file.file.RecordSize(), length[0], length[1],
             static_cast<uint32_t>(saved.size()));
    for (const Saved& sv : saved)
      e.Range(sv.which, sv.offset, sv.bytes.data(), static_cast<uint32_t>(sv.bytes.size()));
    e.Finish();
    if (e.code == 0 && EachOperation()) e.code = platform::FileSync(t.journal.file);
    if (e.code != 0) {
      platform::FileTruncate(t.journal.file, 0);
      fail(t.journal.name, e.code, 0);
    }
  }
  bool wrote[2] = {false, false};
  for (PendingWrite* pw : order) {
    const int w = pw->file == files[0] ? 0 : 1;
    int code = platform::FileWriteAt(pw->file->file, offset(pw), pw->bytes.data(), pw->bytes.size());
    if (code != 0) {
      const bool back = journaled ? RollBackSaved(t, saved, length)
                                  : platform::FileTruncate(files[0]->file, length[0]) == 0 &&
                                        platform::FileTruncate(files[1]->file, length[1]) == 0;
      if (back && journaled) platform::FileTruncate(t.journal.file, 0);
      s.rolledBack = back;
      fail(pw->file->name, code, pw->recordNo);
    }
    wrote[w] = true;
  }
  if (journaled) {
    if (EachOperation())
      for (int w = 0; w < 2; ++w)
        if (wrote[w])
          if (int code = platform::FileSync(files[w]->file)) fail(files[w]->name, code, 0);
    int code = EmptyJournal(t.journal.file);
    if (code == 0 && EachOperation()) code = platform::FileSync(t.journal.file);
    if (code != 0) fail(t.journal.name, code, 0);
  }
  c = TableChange{};
}

void AbortTableChange() {
  TableChange& c = Store().change;
  if (c.table == nullptr) return;
  Table& t = *c.table;
  if (c.creating) {
    // The files were made directly: put back what the journal saved.
    c = TableChange{};
    if (!t.journal.file.IsOpen()) return;
    int64_t length = 0;
    EntryHead head;
    const std::string names[2] = {t.data.name, t.index.file.name};
    if (platform::FileLength(t.journal.file, length) == 0 &&
        ReadCompleteEntry(t.journal.file, length, head) && ApplyEntry(t.journal.file, head, names).empty())
      platform::FileTruncate(t.journal.file, 0);
    t.data.HeaderValid = false;
    t.index.file.HeaderValid = false;
    return;
  }
  Restore(t.data, c.data);
  Restore(t.index.file, c.index);
  t.index.Root = c.root;
  t.index.CursorDepth = 0;
  DropIndexPages(t.index);
  c = TableChange{};
}

void BeginTableCreate(Table& t, const std::string& dataName, const std::string& indexName,
                      uint16_t recordSize, uint16_t pageSize) {
  TableChange& c = Store().change;
  c = TableChange{};
  c.table = &t;
  c.creating = true;
  if (!JournalReady(t)) return;
  const std::string names[2] = {dataName, indexName};
  platform::RecFile files[2];
  int64_t length[2] = {-1, -1};
  uint32_t ranges = 0;
  for (int w = 0; w < 2; ++w) {
    int code = platform::FileOpen(files[w], names[w], 1);
    if (code == platform::kFileNotFound) continue;
    if (code != 0 || platform::FileLength(files[w], length[w]) != 0) {
      // Not a file this store could replace: making it will fail, changing nothing.
      c.creating = false;
      c.table = nullptr;
      return;
    }
    ranges += static_cast<uint32_t>((length[w] + kMaxRange - 1) / kMaxRange);
  }
  EntryWriter e{t.journal.file};
  e.Header(recordSize, pageSize, length[0], length[1], ranges);
  std::vector<uint8_t> chunk(kMaxRange);
  for (int w = 0; w < 2; ++w)
    for (int64_t at = 0; at < length[w] && e.code == 0;) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(length[w] - at, kMaxRange));
      e.code = platform::FileReadAt(files[w], at, chunk.data(), n);
      e.Range(static_cast<uint8_t>(w), at, chunk.data(), n);
      at += n;
    }
  e.Finish();
  if (e.code == 0 && EachOperation()) e.code = platform::FileSync(t.journal.file);
  if (e.code != 0) {
    platform::FileTruncate(t.journal.file, 0);
    c = TableChange{};
    FailNamed(t.journal.name, static_cast<uint16_t>(e.code));
  }
}

void EndTableCreate(Table& t) {
  Store().change = TableChange{};
  if (!t.journal.file.IsOpen()) return;
  int code = 0;
  if (EachOperation()) {
    if (t.data.file.IsOpen()) code = platform::FileSync(t.data.file);
    if (code == 0 && t.index.file.file.IsOpen()) code = platform::FileSync(t.index.file.file);
  }
  if (code == 0) code = EmptyJournal(t.journal.file);
  if (code == 0 && EachOperation()) code = platform::FileSync(t.journal.file);
  if (code != 0) FailNamed(t.journal.name, static_cast<uint16_t>(code));
}

bool JournalHoldsEntry(const std::string& journalName) {
  if (!platform::FileExists(journalName)) return false;
  platform::RecFile j;
  // One that cannot be opened to read it back would stop an open as well.
  if (platform::FileOpen(j, journalName, 1) != 0) return true;
  int64_t length = 0;
  EntryHead head;
  return platform::FileLength(j, length) != 0 || ReadCompleteEntry(j, length, head);
}

void CloseJournal(Table& t) {
  TableJournal& j = t.journal;
  if (j.file.IsOpen()) platform::FileClose(j.file);
  // Only a journal without an entry goes: a kept entry waits for the next open.
  if (!j.name.empty() && platform::FileExists(j.name) && !JournalHoldsEntry(j.name))
    platform::FileErase(j.name);
  j = TableJournal{};
}

}  // namespace store
