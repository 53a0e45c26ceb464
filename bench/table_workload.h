// The table workload, run the same way on our table and on each peer, in
// one of two tiers of guarantee:
//   kill   every commit survives a kill of the process, not a power cut;
//   power  every commit is on disk when it returns.
// Keys are a word plus a digit with 54-byte records. The kill tier inserts
// N keys one commit each, looks every key up in random order, walks them in
// key order, saves words (nine keys written in one transaction), deletes
// half and looks the rest up after a reopen. The power tier loads N keys
// untimed, then times fewer changes (each costs a flush) on a table of the
// same size: inserts, word saves and deletes, with the same reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr int kRecordBytes = 54;
constexpr int kKeyLength = 8;

enum class Tier { kKill, kPower };

// Changes timed in the power tier, whatever the size (deletes: at most
// half the keys).
constexpr int kPowerInserts = 1000;
constexpr int kPowerDeletes = 1000;
constexpr int kPowerWordSaves = 400;
// Word saves timed in the kill tier: half new words, half rewriting them.
constexpr int kKillWordSaves = 1000;

struct Workload {
  std::vector<std::string> keys;      // in insert order; the power tier's extra keys last
  std::size_t loaded = 0;             // keys[0, loaded) make the table of size N
  std::vector<uint32_t> lookups;      // every loaded key, in another random order
  std::vector<uint32_t> deletes;      // the keys deleted
  std::vector<uint32_t> kept;         // the loaded keys left, shuffled
  std::vector<std::string> words;     // word saves: each key's first six characters
  std::string greatest;               // where a walk in order ends
};

Workload MakeWorkload(int n, Tier tier);
// The record stored under a key: the key's bytes repeated.
void RecordFor(const std::string& key, uint8_t* record);

struct TableFigures {
  // Per second; keys per second for the walk, saves per second for the
  // word save.
  double insert = 0, lookup = 0, walk = 0, remove = 0, reopenLookup = 0, wordSave = 0;
  // Record bytes seen by the lookups, the walk and the lookups after the
  // reopen, so that no read is left out and the engines can be seen to agree.
  long long sums[3] = {0, 0, 0};
  double peakKiB = 0;             // the process's peak resident memory at the end
  double peakBeforeReopenKiB = 0;  // the same before the reopen
  double startKiB = 0;            // its resident memory before the engine started
  // Ours only: the reopen's TAOpen and the table checker over the files
  // left at the end, in milliseconds; the files' bytes with all keys in;
  // the checker's own peak resident memory (not in peakKiB).
  double openMs = 0, checkMs = 0, fileBytes = 0, checkPeakKiB = 0;
  // Ours in the power tier: flushes (of files and of directories) per
  // commit, counted by the file layer's recorder after the timed phases.
  double flushesInsert = -1, flushesDelete = -1, flushesWordSave = -1;
};

struct EngineInfo {
  std::string name;  // as given to RunTableWorkload and printed
  Tier tier;
  std::string settings;
};

// Ours first in each tier, then the peers; "ours-nojournal" (kill tier, our
// table with its journal off) only feeds the journal's cost and is last.
const std::vector<EngineInfo>& Engines();

// Runs the workload of `engine`'s tier in the current directory. False for
// an unknown name.
bool RunTableWorkload(const std::string& engine, int n, TableFigures& figures);

double Seconds();  // a monotonic clock

}  // namespace bench
