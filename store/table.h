// The table layer: one data file and one index file joined into a keyed
// table; the only part of the record store that the application calls.
// Every operation but TAClose sets StoreOk (store/store_state.h) to its
// outcome; failures of the files beneath stop the program through the fatal
// report. An operation that changes the table writes its dirty index pages
// and both headers to the files before it returns.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_str.h"
#include "store/data_file.h"
#include "store/index_file.h"

namespace store {

struct Table {
  RecordFile data;
  KeyIndex index;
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

// Writes the table's changed index pages and both headers to its files; the
// pages stay in their slots and nothing else changes. The changing operations
// do this before they return to the application.
void FlushTable(Table& t);

}  // namespace store
