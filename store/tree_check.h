// Internal to the record store (its public face: table.h and status.h).
// The table checker: reads a table's two files and lists every way in which
// they break the rules of the store (index_file.cpp): key order, page fill
// (8..16 items, the root 1..16), all leaves at one depth, both free lists
// (ending, in range, no repeats, FreeCount right), and every key's record
// number naming exactly one data record in use. An empty list means sound.
// It never stops the program: damaged files are what it is for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/status.h"
#include "store/table.h"

namespace store {

// CheckTableFiles, the checker over two closed files, is declared in
// store/status.h.

// An open table: its changed pages and headers are written first (nothing
// else changes), then its files are checked.
std::vector<std::string> CheckTable(Table& t);

// The check TAOpen makes before a table is used, so that damage can never
// make a write land on another word's record: both free lists end inside the
// file without a cycle and hold as many records as their headers count, and
// no key of the tree names a record on the data free list (the tree walked
// at most MaxLevels deep, no page twice). The first fault found stops the
// program through the fatal report. Reads records past the five-page cache,
// which it leaves as it was.
void CheckTableOnOpen(Table& t);

}  // namespace store
