#include "store/table_change.h"

#include <algorithm>
#include <cstring>

#include "store/fatal.h"
#include "store/index_file.h"
#include "store/store_state.h"
#include "store/table.h"
#include "store/undo_log.h"

namespace store {

namespace {

uint64_t Slot(const TableChange& c, const RecordFile& f, int32_t recordNo) {
  return (static_cast<uint64_t>(&f == c.indexFile) << 32) | static_cast<uint32_t>(recordNo);
}

uint64_t SlotOf(const TableChange& c, const PendingWrite& w) { return Slot(c, *w.file, w.recordNo); }

std::size_t Spread(uint64_t slot, std::size_t mask) {
  return static_cast<std::size_t>((slot * 0x9E3779B97F4A7C15ull) >> 40) & mask;
}

// The place of `slot` in c.where: the one holding it, or the free one where
// it would go.
std::size_t Place(const TableChange& c, uint64_t slot) {
  const std::size_t mask = c.where.size() - 1;
  std::size_t i = Spread(slot, mask);
  while (c.where[i] != 0 && SlotOf(c, c.writes[c.where[i] - 1]) != slot) i = (i + 1) & mask;
  return i;
}

// Kept at most half full, so that a search ends soon.
void Rehash(TableChange& c) {
  if (c.where.size() >= 2 * (c.writes.size() + 1)) return;
  c.where.assign(std::max<std::size_t>(16, c.where.size() * 2), 0);
  for (std::size_t w = 0; w < c.writes.size(); ++w) c.where[Place(c, SlotOf(c, c.writes[w]))] = static_cast<uint32_t>(w + 1);
}

const uint8_t* BytesOf(const TableChange& c, const PendingWrite& w) { return c.bytes.data() + w.at; }

// Empties the change, keeping what its vectors hold room for.
void Clear(TableChange& c) {
  // Latest first: each one's search then passes only places still held.
  for (auto w = c.writes.rbegin(); w != c.writes.rend(); ++w) c.where[Place(c, SlotOf(c, *w))] = 0;
  c.writes.clear();
  c.bytes.clear();
  c.order.clear();
  c.logged.clear();
  c.open = c.batch = c.creating = false;
  c.indexFile = nullptr;
  c.data = c.index = FileSnapshot{};
  c.root = 0;
  c.noteUndo = false;
  c.undoNote.clear();
}

FileSnapshot Snap(const RecordFile& f) { return {f.FreeHead, f.FreeCount, f.RootPage, f.RecordCount}; }

void Restore(RecordFile& f, const FileSnapshot& s) {
  f.FreeHead = s.FreeHead;
  f.FreeCount = s.FreeCount;
  f.RootPage = s.RootPage;
  f.RecordCount = s.RecordCount;
}

void Detach(Table& t) {
  t.data.change = nullptr;
  t.index.file.change = nullptr;
  Clear(t.change);
  if (Store().changing == &t) Store().changing = nullptr;
}

// The record size of a file, open or still to be made.
std::size_t RecSize(const RecordFile& f) { return f.file.IsOpen() ? f.file.RecordSize() : f.RecordSize; }

int64_t Offset(const PendingWrite& w) {
  return static_cast<int64_t>(w.recordNo) * static_cast<int64_t>(RecSize(*w.file));
}

int Which(const Table& t, const PendingWrite& w) { return w.file == &t.data ? 0 : 1; }

// A failed write: the report names the file and record, and the trail that
// made the write, not the commit that carried it out.
[[noreturn]] void FailWrite(Table& t, const PendingWrite* w, const std::string& file, int code, int32_t recordNo) {
  StoreState& s = Store();
  if (w != nullptr) {
    s.CurrentOpName = w->op;
    s.OuterOpName = w->outer;
    s.TraceDepth = w->depth;
  }
  AbortChange(t);
  s.errorCode = static_cast<uint16_t>(code);
  FatalError(file, recordNo);
}

// ---- 1. gather ----------------------------------------------------------------

struct Gathered {
  std::vector<const PendingWrite*>& order;
  int64_t before[2] = {0, 0};
  int64_t after[kJournalFiles] = {0, 0, 0};  // the undo log's third
  std::vector<LogWrite> log;                 // the undo log's record
};

Gathered Gather(Table& t) {
  TableChange& c = t.change;
  RecordFile* files[2] = {&t.data, &t.index.file};
  Gathered g{c.order};
  g.order.clear();
  for (int w = 0; w < 2; ++w) {
    if (!files[w]->file.IsOpen()) {
      g.before[w] = 0;
      continue;
    }
    if (int code = platform::FileLength(files[w]->file, g.before[w])) FailWrite(t, nullptr, files[w]->name, code, 0);
  }
  uint8_t held[kMaxPageRecordSize > RecordBufferSize ? kMaxPageRecordSize : RecordBufferSize];
  for (const PendingWrite& pw : c.writes) {
    const int w = Which(t, pw);
    const int64_t at = Offset(pw);
    if (!c.creating && at + static_cast<int64_t>(pw.size) <= g.before[w]) {
      // The file's bytes seen where its cache holds them, else read.
      const uint8_t* now = platform::FileCachedBytes(pw.file->file, at, pw.size);
      if (now == nullptr && pw.size <= sizeof held && platform::FileReadAt(pw.file->file, at, held, pw.size) == 0)
        now = held;
      if (now != nullptr && std::memcmp(now, BytesOf(c, pw), pw.size) == 0) continue;
    }
    g.order.push_back(&pw);
  }
  for (int w = 0; w < 2; ++w) {
    g.after[w] = c.creating ? static_cast<int64_t>(files[w]->RecordCount) * static_cast<int64_t>(RecSize(*files[w])) : g.before[w];
    if (!c.creating)
      for (const PendingWrite* pw : g.order)
        if (Which(t, *pw) == w) g.after[w] = std::max(g.after[w], Offset(*pw) + static_cast<int64_t>(pw->size));
  }
  // Unjournaled, a disk that fills up stops before any overwrite.
  std::sort(g.order.begin(), g.order.end(), [&](const PendingWrite* a, const PendingWrite* b) {
    const bool aGrows = Offset(*a) >= g.before[Which(t, *a)];
    const bool bGrows = Offset(*b) >= g.before[Which(t, *b)];
    if (aGrows != bGrows) return aGrows;
    if (a->file != b->file) return a->file == &t.index.file;
    return a->recordNo > b->recordNo;
  });
  g.after[kJournalLog] = t.log.length;
  return g;
}

// The undo log's record of the batch: what each write found and leaves. A
// record too large, or a log that cannot be read, leaves the batch unrecorded.
void GatherUndo(Table& t, Gathered& g) {
  if (!t.change.noteUndo || !t.log.usable || t.change.creating || g.order.empty()) return;
  UndoRecord r;
  r.note = t.change.undoNote;
  std::size_t bytes = r.note.size();
  for (int w = 0; w < 2; ++w) {
    r.lengthBefore[w] = g.before[w];
    r.lengthAfter[w] = g.after[w];
  }
  for (const PendingWrite* pw : g.order) {
    UndoWrite u;
    const int w = Which(t, *pw);
    u.file = static_cast<uint8_t>(w);
    u.offset = Offset(*pw);
    u.after.assign(BytesOf(t.change, *pw), BytesOf(t.change, *pw) + pw->size);
    u.hadBytes = u.offset + static_cast<int64_t>(pw->size) <= g.before[w];
    if (u.hadBytes) {
      u.before.resize(pw->size);
      if (platform::FileReadAt(pw->file->file, u.offset, u.before.data(), u.before.size()) != 0) return;
    }
    bytes += 2 * std::size_t{pw->size};
    if (static_cast<int64_t>(bytes) > kUndoRecordMax) return;
    r.writes.push_back(std::move(u));
  }
  int64_t length = 0;
  std::vector<LogWrite> writes;
  if (!PlanLogAppend(t.log.file, t.log.length, EncodeUndoRecord(r), writes, length)) return;
  g.log = std::move(writes);
  g.after[kJournalLog] = length;
}

// ---- 2. log -----------------------------------------------------------------------

platform::RecFile* FileOf(Table& t, int w) { return w == 0 ? &t.data.file : &t.index.file.file; }

JournalFiles FilesOf(Table& t) {
  JournalFiles files;
  for (int w = 0; w < 2; ++w) {
    files.file[w] = FileOf(t, w)->IsOpen() ? FileOf(t, w) : nullptr;
    files.recordSize[w] = static_cast<uint16_t>(RecSize(w == 0 ? t.data : t.index.file));
  }
  if (t.log.usable) {
    files.count = 3;
    files.file[kJournalLog] = &t.log.file;
    files.recordSize[kJournalLog] = 1;
  }
  return files;
}

// True when the entry is in the journal; false when the table goes without one.
bool Log(Table& t, const Gathered& g, int64_t& entryStart) {
  Journal& j = t.journal;
  int code = 0;
  // A log taken up or given up since the header needs a header of its own.
  const JournalFiles files = FilesOf(t);
  if ((!j.started || j.files != files.count) && !StartJournal(j, files, code)) {
    if (code != 0) FailWrite(t, nullptr, t.journal.name, code, 0);
    return false;
  }
  std::vector<JournalWrite>& writes = t.change.logged;
  writes.clear();
  for (const PendingWrite* pw : g.order)
    writes.push_back({static_cast<uint8_t>(Which(t, *pw)), Offset(*pw), BytesOf(t.change, *pw), pw->size});
  if (j.files > kJournalLog)
    for (const LogWrite& lw : g.log)
      writes.push_back({static_cast<uint8_t>(kJournalLog), lw.offset, lw.bytes.data(),
                        static_cast<uint32_t>(lw.bytes.size())});
  entryStart = j.end;
  if ((code = AppendEntry(j, writes, g.after)) != 0) {
    // What went in is no entry: its checksum cannot be whole.
    FailWrite(t, nullptr, t.journal.name, code, 0);
  }
  return true;
}

// ---- 3. apply ---------------------------------------------------------------------

// The undo log's record in place. The log never stops the table: one that
// takes no write is given up, and a committed record the next open replays.
void ApplyLog(Table& t, const Gathered& g, bool journaled) {
  if (g.log.empty()) return;
  bool done = true;
  for (const LogWrite& lw : g.log)
    done = done && platform::FileWriteAt(t.log.file, lw.offset, lw.bytes.data(), lw.bytes.size()) == 0;
  const int64_t length = g.after[kJournalLog];
  done = done && (length >= t.log.length || platform::FileTruncate(t.log.file, length) == 0);
  t.log.length = length;
  t.log.written = true;
  if (done) return;
  if (journaled) t.journal.keep = true;
  t.log.usable = false;
}

// False when TACreate, unjournaled, could not make a file: nothing changed.
bool Apply(Table& t, const Gathered& g, bool journaled, int64_t entryStart) {
  RecordFile* files[2] = {&t.data, &t.index.file};
  for (int w = 0; w < 2; ++w) {
    if (files[w]->file.IsOpen()) continue;
    if (int code = platform::FileCreate(files[w]->file, files[w]->name, files[w]->RecordSize)) {
      if (!journaled && w == 0) return false;
      if (journaled) t.journal.keep = true;
      FailWrite(t, nullptr, files[w]->name, code, 0);
    }
    t.journal.madeFiles = true;
  }
  std::vector<uint8_t>& run = t.change.run;
  for (std::size_t i = 0; i < g.order.size();) {
    // Records that grow a file come highest first: those that lie side by
    // side are one write, a call each would cost more than the copy.
    const PendingWrite* pw = g.order[i];
    const bool grows = Offset(*pw) >= g.before[Which(t, *pw)];
    std::size_t next = i + 1;
    int64_t low = Offset(*pw);
    while (grows && next < g.order.size() && g.order[next]->file == pw->file &&
           Offset(*g.order[next]) + static_cast<int64_t>(g.order[next]->size) == low)
      low = Offset(*g.order[next++]);
    int code = 0;
    if (next == i + 1) {
      code = platform::FileWriteAt(pw->file->file, Offset(*pw), BytesOf(t.change, *pw), pw->size);
    } else {
      run.resize(static_cast<std::size_t>(Offset(*pw) + pw->size - low));
      for (std::size_t k = i; k < next; ++k)
        std::memcpy(run.data() + (Offset(*g.order[k]) - low), BytesOf(t.change, *g.order[k]), g.order[k]->size);
      code = platform::FileWriteAt(pw->file->file, low, run.data(), run.size());
    }
    i = next;
    if (code == 0) continue;
    // Only records past the old ends went before this one: cut them off and
    // the batch never happened.
    bool undone = false;
    if (Offset(*pw) >= g.before[Which(t, *pw)] && !t.change.creating) {
      undone = platform::FileTruncate(files[0]->file, g.before[0]) == 0 &&
               platform::FileTruncate(files[1]->file, g.before[1]) == 0 &&
               (!journaled || DropLastEntry(t.journal, entryStart) == 0);
    }
    if (!undone && journaled) {
      // Committed but not in place: the next open carries it out, and
      // nothing more may be written over it now.
      t.journal.keep = true;
      t.data.HeaderValid = false;
      t.index.file.HeaderValid = false;
    }
    FailWrite(t, pw, pw->file->name, code, pw->recordNo);
  }
  for (int w = 0; w < 2; ++w) {
    int64_t now = 0;
    if (t.change.creating && platform::FileLength(files[w]->file, now) == 0 && now != g.after[w])
      if (int code = platform::FileTruncate(files[w]->file, g.after[w])) FailWrite(t, nullptr, files[w]->name, code, 0);
  }
  ApplyLog(t, g, journaled);
  return true;
}

}  // namespace

void BeginChange(Table& t) {
  TableChange& c = t.change;
  Clear(c);
  c.open = true;
  c.data = Snap(t.data);
  c.index = Snap(t.index.file);
  c.root = t.index.Root;
  c.indexFile = &t.index.file;
  t.data.change = &c;
  t.index.file.change = &c;
  Store().changing = &t;
}

bool ReadPending(const RecordFile& f, int32_t recordNo, void* buffer) {
  const TableChange& c = *f.change;
  if (c.writes.empty()) return false;
  const uint32_t held = c.where[Place(c, Slot(c, f, recordNo))];
  if (held == 0) return false;
  const PendingWrite& w = c.writes[held - 1];
  std::memcpy(buffer, BytesOf(c, w), w.size);
  return true;
}

bool DeferWrite(RecordFile& f, int32_t recordNo, const void* data) {
  if (f.change == nullptr) return false;
  TableChange& c = *f.change;
  const auto* p = static_cast<const uint8_t*>(data);
  const auto size = static_cast<uint32_t>(RecSize(f));
  const StoreState& s = Store();
  Rehash(c);
  const std::size_t place = Place(c, Slot(c, f, recordNo));
  if (c.where[place] != 0) {
    PendingWrite& w = c.writes[c.where[place] - 1];
    std::memcpy(c.bytes.data() + w.at, p, size);
    w.op = s.CurrentOpName;
    w.outer = s.OuterOpName;
    w.depth = s.TraceDepth;
    return true;
  }
  const auto at = static_cast<uint32_t>(c.bytes.size());
  c.bytes.resize(at + size);
  std::memcpy(c.bytes.data() + at, p, size);
  c.writes.push_back({&f, recordNo, at, size, s.CurrentOpName, s.OuterOpName, s.TraceDepth});
  c.where[place] = static_cast<uint32_t>(c.writes.size());
  return true;
}

void CommitChange(Table& t) {
  Gathered g = Gather(t);
  GatherUndo(t, g);
  if (g.order.empty() && !t.change.creating) {
    Detach(t);
    return;
  }
  // Readers share this lock: they never see a batch half in place. It is
  // kept for the next batch, which then takes no lock of its own, until it
  // has been held a moment or the program sleeps.
  const bool locked = t.data.file.IsOpen() && platform::FileHoldExclusive(t.data.file) == 0;
  int64_t entryStart = 0;
  const bool journaled = Log(t, g, entryStart);
  const bool applied = Apply(t, g, journaled, entryStart);
  if (locked) platform::FileLetGoIfHeldLong(t.data.file);
  if (!applied) {
    AbortChange(t);
    Store().StoreOk = false;
    return;
  }
  Detach(t);
  if (journaled && t.journal.end > kJournalCheckpointBytes)
    if (int code = CheckpointJournal(t.journal, FilesOf(t))) {
      Store().errorCode = static_cast<uint16_t>(code);
      FatalError(t.journal.name, 0);
    }
}

void AbortChange(Table& t) {
  if (!t.change.open) return;
  Restore(t.data, t.change.data);
  Restore(t.index.file, t.change.index);
  t.index.Root = t.change.root;
  t.index.CursorDepth = 0;
  const bool creating = t.change.creating;
  Detach(t);
  DropIndexPages(t.index);
  if (creating) {
    t.data.HeaderValid = false;
    t.index.file.HeaderValid = false;
  }
}

}  // namespace store
