// The table workload run the same way on our table and on each peer: insert
// N keys (a word plus a digit) with 54-byte records, exact lookups in random
// order, a partial read then a walk over every key in order, deleting half,
// and looking the rest up again after a reopen. Each engine runs it once in
// the current directory and reports operations per second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr int kRecordBytes = 54;
constexpr int kKeyLength = 8;

struct Workload {
  std::vector<std::string> keys;     // in insert order
  std::vector<std::string> lookups;  // every key, in another random order
  std::vector<std::string> deletes;  // half of them
  std::vector<std::string> kept;     // the other half, shuffled
  std::string greatest;              // where a walk in order ends
};

Workload MakeWorkload(int n);
// The record stored under a key: the key's bytes repeated.
void RecordFor(const std::string& key, uint8_t* record);

struct TableRates {
  double insert = 0, lookup = 0, walk = 0, remove = 0, reopenLookup = 0;  // per second
  // Bytes seen by the lookups, the walk and the lookups after the reopen,
  // so that no read is left out and every engine can be seen to agree.
  long long sums[3] = {0, 0, 0};
  // Ours only: the reopen's TAOpen, and the table checker over the files
  // left at the end, in milliseconds.
  double openMs = 0, checkMs = 0;
};

// Engines by name: "ours", "sqlite", "bdb", and "ours-nojournal", our table
// with its journal turned off, to show what the journal costs. False for an
// unknown name.
bool RunTableWorkload(const std::string& engine, const Workload& w, TableRates& rates);

double Seconds();  // a monotonic clock

}  // namespace bench
