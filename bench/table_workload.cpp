#include "bench/table_workload.h"

#include <db.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "store/journal.h"
#include "store/store_state.h"
#include "store/table.h"

namespace bench {

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Workload MakeWorkload(int n) {
  // i * an odd multiplier not divisible by 13 runs through 26^6 without
  // repeating, so the words are distinct and look unordered.
  constexpr uint64_t kWords = 26ull * 26 * 26 * 26 * 26 * 26;
  Workload w;
  for (int i = 0; i < n; ++i) {
    uint64_t v = (static_cast<uint64_t>(i) * 2654435761ull) % kWords;
    std::string key(6, 'A');
    for (int c = 5; c >= 0; --c, v /= 26) key[static_cast<std::size_t>(c)] = static_cast<char>('A' + v % 26);
    key += static_cast<char>('1' + i % 9);
    w.keys.push_back(key);
  }
  std::mt19937 rng(11);
  w.lookups = w.keys;
  std::shuffle(w.lookups.begin(), w.lookups.end(), rng);
  std::vector<std::string> order = w.keys;
  std::shuffle(order.begin(), order.end(), rng);
  w.deletes.assign(order.begin(), order.begin() + n / 2);
  w.kept.assign(order.begin() + n / 2, order.end());
  std::shuffle(w.kept.begin(), w.kept.end(), rng);
  w.greatest = *std::max_element(w.keys.begin(), w.keys.end());
  return w;
}

void RecordFor(const std::string& key, uint8_t* record) {
  for (int i = 0; i < kRecordBytes; ++i) record[i] = static_cast<uint8_t>(key[static_cast<std::size_t>(i) % key.size()]);
}

namespace {

// The timed phases begin and end with a system call nothing else makes,
// so that a trace (strace -f) can count the calls of each: bench/README.md.
double Begin() {
  ::syscall(SYS_getppid);
  return Seconds();
}

double Rate(std::size_t count, double start) {
  double rate = static_cast<double>(count) / (Seconds() - start);
  ::syscall(SYS_getppid);
  return rate;
}

[[noreturn]] void Die(const char* what, const char* detail) {
  std::fprintf(stderr, "bench: %s: %s\n", what, detail);
  std::exit(2);
}

// ---- our table, through the calls the editor makes ---------------------------

constexpr const char* kData = "BENCH.DAT";
constexpr const char* kIndex = "BENCH.IDX";

void RunOurs(const Workload& w, TableRates& r, bool journal) {
  store::StoreStartUp();
  // Safe against a kill, not a power cut: the peers below run at that
  // guarantee too. The editor itself flushes every commit.
  store::SetTableSync(false);
  store::Table t;
  store::TACreate(t, kData, kRecordBytes, kIndex, kKeyLength);
  // A table without a journal, as in a directory that will not take it.
  if (!journal) store::TAWithoutJournal(t);
  uint8_t rec[kRecordBytes];
  double start = Begin();
  for (const auto& k : w.keys) {
    RecordFor(k, rec);
    store::TableKey key(k);
    store::TAInsert(t, rec, key);
    if (!store::Store().StoreOk) Die("insert", k.c_str());
  }
  r.insert = Rate(w.keys.size(), start);

  start = Seconds();
  for (const auto& k : w.lookups) {
    store::TableKey key(k);
    store::TARead(t, rec, key, true);
    if (!store::Store().StoreOk) Die("lookup", k.c_str());
    r.sums[0] += rec[7];
  }
  r.lookup = Rate(w.lookups.size(), start);

  start = Seconds();
  store::TableKey key("A");
  store::TARead(t, rec, key, false);  // the first key at or after "A"
  r.sums[1] += rec[3];
  std::size_t walked = 1;
  for (; walked < w.keys.size(); ++walked) {
    store::TANext(t, rec, key);
    r.sums[1] += rec[3];
  }
  r.walk = Rate(walked, start);
  if (key.Str() != w.greatest) Die("walk", "did not end at the greatest key");

  start = Seconds();
  for (const auto& k : w.deletes) {
    store::TableKey dk(k);
    store::TADelete(t, dk);
    if (!store::Store().StoreOk) Die("delete", k.c_str());
  }
  r.remove = Rate(w.deletes.size(), start);

  store::TAClose(t);
  start = Seconds();
  store::TAOpen(t, kData, kRecordBytes, kIndex, kKeyLength);
  r.openMs = (Seconds() - start) * 1e3;
  for (const auto& k : w.kept) {
    store::TableKey lk(k);
    store::TARead(t, rec, lk, true);
    if (!store::Store().StoreOk) Die("lookup after reopen", k.c_str());
    r.sums[2] += rec[7];
  }
  r.reopenLookup = Rate(w.kept.size(), start);
  store::TAClose(t);
  start = Seconds();
  if (!store::CheckTableFiles(kData, kRecordBytes, kIndex, kKeyLength).empty()) Die("check", "the table is not sound");
  r.checkMs = (Seconds() - start) * 1e3;
}

// ---- SQLite: WAL, synchronous=OFF, one prepared statement per operation --------

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) Die(sql, err ? err : "?");
}

sqlite3* OpenSqlite() {
  sqlite3* db = nullptr;
  if (sqlite3_open("bench.sqlite", &db) != SQLITE_OK) Die("sqlite open", sqlite3_errmsg(db));
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=OFF");
  return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Die(sql, sqlite3_errmsg(db));
  return s;
}

void Step(sqlite3* db, sqlite3_stmt* s, int want) {
  if (sqlite3_step(s) != want) Die("sqlite step", sqlite3_errmsg(db));
}

void RunSqlite(const Workload& w, TableRates& r) {
  std::remove("bench.sqlite");
  sqlite3* db = OpenSqlite();
  Exec(db, "CREATE TABLE t(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
  uint8_t rec[kRecordBytes];
  sqlite3_stmt* ins = Prepare(db, "INSERT INTO t(k, v) VALUES(?, ?)");
  double start = Begin();
  for (const auto& k : w.keys) {
    RecordFor(k, rec);
    sqlite3_bind_text(ins, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_blob(ins, 2, rec, kRecordBytes, SQLITE_STATIC);
    Step(db, ins, SQLITE_DONE);
    sqlite3_reset(ins);
  }
  r.insert = Rate(w.keys.size(), start);
  sqlite3_finalize(ins);

  sqlite3_stmt* get = Prepare(db, "SELECT v FROM t WHERE k = ?");
  auto lookupAll = [&](const std::vector<std::string>& keys, long long& sums) {
    for (const auto& k : keys) {
      sqlite3_bind_text(get, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
      Step(db, get, SQLITE_ROW);
      sums += static_cast<const uint8_t*>(sqlite3_column_blob(get, 0))[7];
      sqlite3_reset(get);
    }
  };
  start = Seconds();
  lookupAll(w.lookups, r.sums[0]);
  r.lookup = Rate(w.lookups.size(), start);

  sqlite3_stmt* walk = Prepare(db, "SELECT k, v FROM t WHERE k >= ? ORDER BY k");
  start = Seconds();
  sqlite3_bind_text(walk, 1, "A", 1, SQLITE_STATIC);
  std::size_t walked = 0;
  while (sqlite3_step(walk) == SQLITE_ROW) {
    r.sums[1] += static_cast<const uint8_t*>(sqlite3_column_blob(walk, 1))[3];
    ++walked;
  }
  r.walk = Rate(walked, start);
  sqlite3_finalize(walk);
  if (walked != w.keys.size()) Die("sqlite walk", "missed keys");

  sqlite3_stmt* del = Prepare(db, "DELETE FROM t WHERE k = ?");
  start = Seconds();
  for (const auto& k : w.deletes) {
    sqlite3_bind_text(del, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    Step(db, del, SQLITE_DONE);
    sqlite3_reset(del);
  }
  r.remove = Rate(w.deletes.size(), start);
  sqlite3_finalize(del);
  sqlite3_finalize(get);
  sqlite3_close(db);

  start = Seconds();
  db = OpenSqlite();
  get = Prepare(db, "SELECT v FROM t WHERE k = ?");
  lookupAll(w.kept, r.sums[2]);
  r.reopenLookup = Rate(w.kept.size(), start);
  sqlite3_finalize(get);
  sqlite3_close(db);
}

// ---- Berkeley DB: a B-tree, synced after every change ---------------------------

DB* OpenBdb(bool create) {
  DB* db = nullptr;
  if (db_create(&db, nullptr, 0) != 0) Die("bdb", "db_create");
  int ret = db->open(db, nullptr, "bench.bdb", nullptr, DB_BTREE, create ? DB_CREATE | DB_TRUNCATE : 0, 0644);
  if (ret != 0) Die("bdb open", db_strerror(ret));
  return db;
}

DBT Thing(const void* data, std::size_t size) {
  DBT d;
  std::memset(&d, 0, sizeof d);
  d.data = const_cast<void*>(data);
  d.size = static_cast<u_int32_t>(size);
  return d;
}

void RunBdb(const Workload& w, TableRates& r) {
  std::remove("bench.bdb");
  DB* db = OpenBdb(true);
  uint8_t rec[kRecordBytes];
  double start = Begin();
  for (const auto& k : w.keys) {
    RecordFor(k, rec);
    DBT key = Thing(k.data(), k.size()), val = Thing(rec, kRecordBytes);
    if (int ret = db->put(db, nullptr, &key, &val, 0)) Die("bdb put", db_strerror(ret));
    db->sync(db, 0);
  }
  r.insert = Rate(w.keys.size(), start);

  auto lookupAll = [&](const std::vector<std::string>& keys, long long& sums) {
    for (const auto& k : keys) {
      DBT key = Thing(k.data(), k.size()), val = Thing(nullptr, 0);
      if (int ret = db->get(db, nullptr, &key, &val, 0)) Die("bdb get", db_strerror(ret));
      sums += static_cast<const uint8_t*>(val.data)[7];
    }
  };
  start = Seconds();
  lookupAll(w.lookups, r.sums[0]);
  r.lookup = Rate(w.lookups.size(), start);

  DBC* cursor = nullptr;
  db->cursor(db, nullptr, &cursor, 0);
  start = Seconds();
  DBT key = Thing("A", 1), val = Thing(nullptr, 0);
  std::size_t walked = 0;
  for (int ret = cursor->get(cursor, &key, &val, DB_SET_RANGE); ret == 0;
       ret = cursor->get(cursor, &key, &val, DB_NEXT)) {
    r.sums[1] += static_cast<const uint8_t*>(val.data)[3];
    ++walked;
  }
  r.walk = Rate(walked, start);
  cursor->close(cursor);
  if (walked != w.keys.size()) Die("bdb walk", "missed keys");

  start = Seconds();
  for (const auto& k : w.deletes) {
    DBT dk = Thing(k.data(), k.size());
    if (int ret = db->del(db, nullptr, &dk, 0)) Die("bdb del", db_strerror(ret));
    db->sync(db, 0);
  }
  r.remove = Rate(w.deletes.size(), start);
  db->close(db, 0);

  start = Seconds();
  db = OpenBdb(false);
  lookupAll(w.kept, r.sums[2]);
  r.reopenLookup = Rate(w.kept.size(), start);
  db->close(db, 0);
}

}  // namespace

bool RunTableWorkload(const std::string& engine, const Workload& w, TableRates& rates) {
  if (engine == "ours") RunOurs(w, rates, true);
  else if (engine == "ours-nojournal") RunOurs(w, rates, false);
  else if (engine == "sqlite") RunSqlite(w, rates);
  else if (engine == "bdb") RunBdb(w, rates);
  else return false;
  return true;
}

}  // namespace bench
