// The table layer: one data file and one index file joined into a keyed
// table; with store/status.h the only part of the record store that the
// application calls. Every operation but TAClose sets StoreOk (status.h) to
// its outcome; failures of the files beneath stop the program through the
// fatal report.
//
// Every changing operation (TAWrite, TAInsert, TAUpdate, TADelete,
// TACreate) happens whole or not at all, however the process dies: it goes
// to the files through a rollback journal beside the data file (TSDESC.JNL
// beside TSDESC.DAT), and TAOpen rolls back an operation that a kill cut
// short before it reads anything. Where the directory will not take the
// journal, the table works without one. TAOpen checks the table before it is
// used; a damaged table stops the program through the fatal report.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_str.h"
#include "store/data_file.h"
#include "store/index_file.h"
#include "store/journal.h"
#include "store/status.h"

namespace store {

struct Table {
  RecordFile data;
  KeyIndex index;
  TableJournal journal;
};

// Keys as the application passes them: up to 255 characters; the index keeps
// at most the table's key length of them.
using TableKey = platform::CountedStr<255>;

void TAOpen(Table& t, const std::string& dataName, uint16_t recordSize,
            const std::string& indexName, uint8_t keyLength);
void TACreate(Table& t, const std::string& dataName, uint16_t recordSize,
              const std::string& indexName, uint8_t keyLength);
void TAClose(Table& t);
void TARead(Table& t, void* record, TableKey& key, bool exact);
void TANext(Table& t, void* record, TableKey& key);
void TAInsert(Table& t, const void* record, TableKey& key);
void TAUpdate(Table& t, const void* record, TableKey& key);
void TADelete(Table& t, TableKey& key);
void TAWrite(Table& t, const void* record, TableKey& key);

// Whether the table of that data file has an interrupted operation in its
// journal, which the next TAOpen will roll back. Reads only, changes nothing.
bool TableJournalPending(const std::string& dataName);

// Internal: writes the table's changed index pages and both headers (into
// the change in progress, when there is one); the pages stay in their slots.
void FlushTable(Table& t);

}  // namespace store
