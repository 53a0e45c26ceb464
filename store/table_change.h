// Internal to the record store. A table's change: every record a batch of
// table operations writes is held here (reads see it) until the batch
// commits. The data and index files of the table are handed the change
// they write to (RecordFile::change) while it is open; the commit gives
// the journal one entry and then writes the records in place.
//
// The commit, in its phases:
//   1. gather: records equal to what the file holds are dropped; records
//      that grow a file go first, highest first, then overwrites;
//      the undo log's record, where one was asked for, is added to them;
//   2. log: the journal's entry written and flushed, under the exclusive
//      lock of the data file that readers share (the commit point);
//   3. apply: the records written in place, those that grow a file side
//      by side in one write; a failure to grow a file takes the entry back
//      and leaves both files as they were;
//   4. checkpoint, once the journal has grown past its bound.
// A failed write is reported through the fatal report with the operation
// trail that made it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/journal.h"

namespace store {

struct RecordFile;
struct Table;

struct PendingWrite {
  RecordFile* file;
  int32_t recordNo;
  uint32_t at;    // where its bytes lie in TableChange::bytes
  uint32_t size;
  // The operation trail that made the write, for the fatal report.
  const char* op;
  const char* outer;
  uint8_t depth;
};

// The file state of a table as its files held it when the change began.
struct FileSnapshot {
  int32_t FreeHead = 0, FreeCount = 0, RootPage = 0, RecordCount = 0;
};

// Every operation of the table opens and commits a change, so its vectors
// are kept from one change to the next: a change allocates nothing once the
// table has seen one as large.
struct TableChange {
  bool open = false;
  bool batch = false;     // opened by TABegin: operations inside commit at TACommit
  bool creating = false;  // TACreate: a missing file is made at the commit, and cut to its header
  std::vector<PendingWrite> writes;
  std::vector<uint8_t> bytes;  // the records of `writes`, one after another
  // (file, record) -> 1 + writes index, open addressing; 0 is a free place.
  std::vector<uint32_t> where;
  const RecordFile* indexFile = nullptr;  // which of the two files is the index
  FileSnapshot data, index;
  int32_t root = 0;
  bool noteUndo = false;  // TANoteUndo: the commit adds a record to the undo log
  std::string undoNote;
  // The commit's own lists.
  std::vector<const PendingWrite*> order;
  std::vector<JournalWrite> logged;
  std::vector<uint8_t> run;  // records that grow a file side by side, written in one call
};

void BeginChange(Table& t);
// Called by GetRec and PutRec of a file that has a change: true when the
// record belongs to it.
bool ReadPending(const RecordFile& f, int32_t recordNo, void* buffer);
bool DeferWrite(RecordFile& f, int32_t recordNo, const void* data);
// Puts the change in the files through the journal, then closes it.
void CommitChange(Table& t);
// The fatal path: the change in progress is dropped from memory, so that
// the fatal hook's close writes none of it.
void AbortChange(Table& t);

// Writes the table's changed index pages and both headers (into the change
// in progress, when there is one); the pages stay in their slots.
void FlushTable(Table& t);

}  // namespace store
