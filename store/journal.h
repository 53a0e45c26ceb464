// Internal to the record store. The rollback journal that makes every
// changing table operation whole or nothing, however the process dies.
//
// A table operation works on a change: every record and page it writes is
// held in memory (reads see it) until the operation the application called
// commits. The commit saves the original bytes of every record it will
// overwrite, and both files' lengths, to the journal beside the table (the
// data file's name with the extension ".JNL"), then writes the records in
// place, then voids the entry. TAOpen that finds a complete journal
// entry rolls both files back first. An entry cut short by a kill is
// recognised by its checksum and end marker and ignored: the files were not
// touched yet. A directory that will not take the journal leaves the table
// working without one. The layout of the journal is stated in journal.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/data_file.h"

namespace store {

struct Table;

// A table's journal file; opened or created at the table's first change.
struct TableJournal {
  std::string name;
  platform::RecFile file;
  bool refused = false;  // the directory would not take it: no journal for this table
};

struct PendingWrite {
  RecordFile* file;
  int32_t recordNo;
  std::vector<uint8_t> bytes;
};

// The file state of a table as its files held it when the change began.
struct FileSnapshot {
  int32_t FreeHead = 0, FreeCount = 0, RootPage = 0, RecordCount = 0;
};

// The one change in progress, if any: only one record-store operation runs
// at a time.
struct TableChange {
  Table* table = nullptr;  // none: records go straight to the files
  bool creating = false;   // TACreate: the journal holds the files' whole content
  std::vector<PendingWrite> writes;
  FileSnapshot data, index;
  int32_t root = 0;
};

// The data file's name with its extension replaced by ".JNL".
std::string JournalName(const std::string& dataName);

// Before TAOpen reads either file: a complete journal entry left by an
// interrupted operation is rolled back into both files and the journal
// emptied. One that cannot be applied stops the program.
void RecoverJournal(const std::string& journalName, const std::string& dataName,
                    uint16_t recordSize, const std::string& indexName, uint16_t pageSize);

bool TableChangeOpen();
void BeginTableChange(Table& t);
// Puts the change's records in the files through the journal; the change
// is closed afterwards. A failed write rolls back what was written, then
// stops the program.
void CommitTableChange();
// The fatal path: the operation in progress is dropped from memory (and a
// TACreate rolled back), so that the fatal hook's close writes none of it.
void AbortTableChange();

// Called by GetRec and PutRec: true when the record belongs to the change.
bool ReadPending(const RecordFile& f, int32_t recordNo, void* buffer);
bool DeferWrite(RecordFile& f, int32_t recordNo, const void* data);

// TACreate: saves both files' content (or that they are missing) to the
// journal and opens a change around the making of the files.
void BeginTableCreate(Table& t, const std::string& dataName, const std::string& indexName,
                      uint16_t recordSize, uint16_t pageSize);
void EndTableCreate(Table& t);

// Whether the journal holds a complete entry, one that an open would roll
// back, or cannot be read back at all. Reads only.
bool JournalHoldsEntry(const std::string& journalName);

// TAClose: the journal is closed, and removed unless it holds an entry.
void CloseJournal(Table& t);

}  // namespace store
