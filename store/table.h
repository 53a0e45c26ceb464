// The table layer: one data file and one index file joined into a keyed
// table; with store/status.h the only part of the record store that the
// application calls. Every operation but TAClose sets StoreOk (status.h) to
// its outcome; failures of the files beneath stop the program through the
// fatal report.
//
// Every changing operation happens whole or not at all, however the process
// dies or the power goes, and what it changed is on disk when it returns
// (with syncing on, the default: status.h). Several operations made one
// batch by TABegin and TACommit happen whole together. The changes go to
// the files through a journal beside the data file (TSDESC.JNL beside
// TSDESC.DAT) that TAOpen replays before it reads anything; where the
// directory will not take the journal, the table works without one. TAOpen
// checks the table before it is used; a damaged table stops the program
// through the fatal report.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_str.h"
#include "store/data_file.h"
#include "store/index_file.h"
#include "store/journal.h"
#include "store/table_change.h"
#include "store/status.h"
#include "store/undo_log.h"

namespace store {

struct Table {
  RecordFile data;
  KeyIndex index;
  Journal journal;
  TableChange change;
  UndoLogFile log;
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

// A batch: every operation between the two is one change, committed (and
// on disk) by TACommit. Batches do not nest; reads inside see the batch.
void TABegin(Table& t);
void TACommit(Table& t);

// The table's undo log (store/undo_log.h) at `name`, a file that must be
// there already: given before TAOpen, so that the open replays what the
// journal holds for it too, or later, outside a batch. An empty name, or a
// file that cannot be opened, leaves the table without one.
void TAUseUndoLog(Table& t, const std::string& name);
bool TAUndoLogInUse(const Table& t);
// Inside a batch: its commit adds a record with `note` to the undo log.
void TANoteUndo(Table& t, const std::string& note);

// A table whose files are thrown away when the work on them fails (a
// scratch copy): its changes go straight to the files, without a journal.
void TAWithoutJournal(Table& t);

// For readers that must not write (platform::SetFilesReadOnly): the table
// is seen as the next TAOpen would leave it. Reads the journal under the
// data file's shared lock, which it keeps until EndTableView, so that no
// commit lands half while the reader reads; committed entries become a
// view of the files (platform::SetReadOverlay). Writes nothing.
enum class TableView {
  kNoTable,     // neither file is there
  kAsItStands,  // nothing to replay
  kReplayed,    // committed changes not yet made whole, seen as made
  kRefused,     // a journal that cannot be read or belongs to other files: `why`
};
TableView BeginTableView(const std::string& dataName, uint16_t recordSize,
                         const std::string& indexName, uint8_t keyLength, std::string& why);
void EndTableView();

// Whether the journal of that data file holds committed changes that the
// next TAOpen makes whole (or cannot be read). Reads only.
bool TableJournalPending(const std::string& dataName, uint16_t recordSize,
                          const std::string& indexName, uint8_t keyLength);


}  // namespace store
