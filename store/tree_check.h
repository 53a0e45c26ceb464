// Internal to the record store (its public face: table.h and status.h).
// The table check: one walk over a table's two files with one set of rules,
// those of the store (index_file.cpp): key order, page fill (8..16 items,
// the root 1..16), one depth for all leaves, a leaf's links all 0 and an
// inner page's none, page numbers up to kMaxPageNo, no page twice, both free
// lists ending inside the file without a cycle and counted right, every key
// naming its own data record in use, no record left over that neither a free
// list nor the tree accounts for, and no file longer than a sound table can
// be. It runs in two modes: the open's, which stops the program at the first
// fault through the fatal report with that fault's error number, and the
// tool's (CheckTableFiles, store/status.h), which lists every fault and never
// stops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/status.h"
#include "store/table.h"

namespace store {

// An open table: its changed pages and headers are written first (nothing
// else changes), then its files are checked.
std::vector<std::string> CheckTable(Table& t);

// The check TAOpen makes before a table is used, so that damage can never
// make a write land on another word's record. Reads records through the
// file's own cache, past the five-page stack, which it leaves as it was.
void CheckTableOnOpen(Table& t);

}  // namespace store
