/*
 * Builds a repeatable set of keys and puts a storage engine through one sequence of timed phases:
 * inserts, lookups, a walk in key order, word saves, deletes, and lookups after a reopen.
 * RunTableWorkload finds the engine by name and drives it through the Engine interface, whose four
 * implementations wrap our table, SQLite, Berkeley DB and LMDB. The phases build on each other's
 * contents, so their order matters. Failed checks end the process through Die. File names are
 * relative to the current directory, and memory figures are those of the whole process.
 */
#include "bench/table_workload.h"

#include <db.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include "platform/file_trace.h"
#include "store/status.h"
#include "store/table.h"

namespace bench {

// The steady clock does not jump when the system time is set; its origin is arbitrary, so just
// differences between two readings mean anything.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Six letters, the base-26 digits of a scrambled i, then a digit from 1 to 9. Key(0) is "AAAAAA1";
// for i = 1 the remainder is 183109553, which gives "PKSEDD2".
std::string Key(uint64_t i) {
  // i * an odd multiplier not divisible by 13 runs through 26^6 without
  // repeating, so the words are distinct and look unordered.
  constexpr uint64_t kWords = 26ull * 26 * 26 * 26 * 26 * 26;
  uint64_t v = (i * 2654435761ull) % kWords;
  std::string key(6, 'A');
  for (int c = 5; c >= 0; --c, v /= 26) key[static_cast<std::size_t>(c)] = static_cast<char>('A' + v % 26);
  key += static_cast<char>('1' + i % 9);
  return key;
}

// The generator comes by reference, so each call continues its sequence and two calls give
// different orders.
std::vector<uint32_t> Shuffled(std::size_t n, std::mt19937& rng) {
  std::vector<uint32_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint32_t>(i);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

}  // namespace

// The first n keys are the loaded ones; the power tier appends its extra keys after them. Lookups,
// deletes and kept hold indexes into the loaded part. Without extra keys n must be at least 1,
// since the greatest key is taken from the list.
Workload MakeWorkload(int n, Tier tier) {
  const std::size_t loaded = static_cast<std::size_t>(n);
  const std::size_t extra = tier == Tier::kPower ? kPowerInserts : 0;
  Workload w;
  w.loaded = loaded;
  for (std::size_t i = 0; i < loaded + extra; ++i) w.keys.push_back(Key(i));
  // The seed is fixed, so runs with the same library repeat the same orders. A shuffle added or
  // moved here changes the orders drawn after it.
  std::mt19937 rng(11);
  w.lookups = Shuffled(loaded, rng);
  std::vector<uint32_t> order = Shuffled(loaded, rng);
  // Deletes and kept are the two ends of one permutation, so no key is in both and together they
  // cover the loaded keys. In the kill tier 1000 keys split into 500 and 500.
  const std::size_t deleted = tier == Tier::kPower ? std::min<std::size_t>(kPowerDeletes, loaded / 2) : loaded / 2;
  w.deletes.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(deleted));
  w.kept.assign(order.begin() + static_cast<std::ptrdiff_t>(deleted), order.end());
  std::shuffle(w.kept.begin(), w.kept.end(), rng);
  // Six characters no key of the table has: a word of the editor's own.
  const int saves = tier == Tier::kPower ? kPowerWordSaves : kKillWordSaves;
  // Half as many words as saves, because RunTableWorkload saves each word twice. The digits after
  // the W keep them apart from the all-letter words of Key.
  for (int i = 0; i < saves / 2; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "W%05d", i % 100000);
    w.words.push_back(word);
  }
  w.greatest = *std::max_element(w.keys.begin(), w.keys.end());
  return w;
}

// Repeats the key over the record, so its bytes can be predicted and every engine should reach the
// same sums. With a 7-character key, byte 3 is the fourth letter and byte 7 is the first again.
// The key must not be empty, since its size is the divisor.
void RecordFor(const std::string& key, uint8_t* record) {
  for (int i = 0; i < kRecordBytes; ++i) record[i] = static_cast<uint8_t>(key[static_cast<std::size_t>(i) % key.size()]);
}

namespace {

// std::exit does not destroy local objects, so an engine in use is left without its Close.
[[noreturn]] void Die(const char* what, const char* detail) {
  std::fprintf(stderr, "bench: %s: %s\n", what, detail);
  std::exit(2);
}

// Every engine through the same few calls, so that each runs exactly the
// same workload. Reads and changes that fail stop the run.
class Engine {
 public:
  virtual ~Engine() = default;
  // Create expects a fresh directory: Sqlite removes its old database file first, but Bdb and Lmdb
  // keep what they find, and a later Insert of a key already there stops the run.
  virtual void Open(bool create) = 0;  // in the current directory
  virtual void Close() = 0;
  // On restores the setting the engine was made with, so an engine made without syncing stays
  // unsynced.
  virtual void SetSynced(bool on) = 0;  // whether a commit flushes
  // One commit each.
  virtual void Insert(const std::string& key, const uint8_t* record) = 0;
  // The key must be in the table; the engines treat a missing one as a failure.
  virtual void Remove(const std::string& key) = 0;
  // A transaction of writes, each adding the key or replacing its record.
  virtual void Begin() = 0;
  virtual void Write(const std::string& key, const uint8_t* record) = 0;
  virtual void Commit() = 0;
  // Byte `at` of the key's record.
  virtual uint8_t Get(const std::string& key, int at) = 0;
  // Every key from "A" on in key order: how many, adding up byte 3 of each
  // record.
  virtual std::size_t Walk(long long& sum) = 0;
  // Around a phase of reads, for an engine that reads inside a transaction.
  virtual void StartReads() {}
  virtual void EndReads() {}
};

// ---- our table, through the calls the editor makes ---------------------------

constexpr const char* kData = "BENCH.DAT";
// RunTableWorkload also uses these two names, to measure the files and to check them after the
// last close.
constexpr const char* kIndex = "BENCH.IDX";

class Ours final : public Engine {
 public:
  // The store is started here, ahead of any table call made through Open.
  Ours(bool journal, bool synced) : journal_(journal), synced_(synced) { store::StoreStartUp(); }
  void Open(bool create) override {
    if (create) store::TACreate(t_, kData, kRecordBytes, kIndex, kKeyLength);
    else store::TAOpen(t_, kData, kRecordBytes, kIndex, kKeyLength);
    // A table without a journal, as in a directory that will not take it.
    if (!journal_) store::TAWithoutJournal(t_);
  }
  void Close() override { store::TAClose(t_); }
  void SetSynced(bool on) override { store::SetTableSync(on && synced_); }
  void Insert(const std::string& k, const uint8_t* rec) override {
    store::TableKey key(k);
    store::TAInsert(t_, rec, key);
    Check("insert", k);
  }
  void Remove(const std::string& k) override {
    store::TableKey key(k);
    store::TADelete(t_, key);
    Check("delete", k);
  }
  void Begin() override { store::TABegin(t_); }
  void Write(const std::string& k, const uint8_t* rec) override {
    store::TableKey key(k);
    store::TAWrite(t_, rec, key);
    Check("write", k);
  }
  void Commit() override { store::TACommit(t_); }
  uint8_t Get(const std::string& k, int at) override {
    store::TableKey key(k);
    store::TARead(t_, rec_, key, true);
    Check("lookup", k);
    return rec_[at];
  }
  std::size_t Walk(long long& sum) override {
    store::TableKey key("A");
    store::TARead(t_, rec_, key, false);  // the first key at or after "A"
    if (!store::Status().StoreOk) return 0;
    std::size_t walked = 0;
    // TARead has already fetched the first record, so the body counts before it steps on. The walk
    // ends when TANext leaves a status that is not OK, not by comparing keys.
    do {
      sum += rec_[3];
      ++walked;
      store::TANext(t_, rec_, key);
    } while (store::Status().StoreOk);
    return walked;
  }

 private:
  // The status is shared by the store's calls, so this must come directly after the call it
  // judges.
  static void Check(const char* what, const std::string& k) {
    if (!store::Status().StoreOk) Die(what, k.c_str());
  }
  store::Table t_;
  uint8_t rec_[kRecordBytes];
  bool journal_, synced_;
};

// ---- SQLite: WAL, one prepared statement per operation --------------------------

class Sqlite final : public Engine {
 public:
  explicit Sqlite(const char* synchronous) : synchronous_(synchronous) {}
  void Open(bool create) override {
    if (create) std::remove("bench.sqlite");
    if (sqlite3_open("bench.sqlite", &db_) != SQLITE_OK) Die("sqlite open", sqlite3_errmsg(db_));
    Exec("PRAGMA journal_mode=WAL");
    SetSynced(true);
    if (create) Exec("CREATE TABLE t(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
    // Statements are prepared once the table exists, because SQLite resolves table and column
    // names while compiling them.
    ins_ = Prepare("INSERT INTO t(k, v) VALUES(?, ?)");
    put_ = Prepare("INSERT OR REPLACE INTO t(k, v) VALUES(?, ?)");
    del_ = Prepare("DELETE FROM t WHERE k = ?");
    get_ = Prepare("SELECT v FROM t WHERE k = ?");
  }
  void Close() override {
    // Finalized before the close, since sqlite3_close refuses a connection that still has
    // statements.
    for (sqlite3_stmt* s : {ins_, put_, del_, get_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  // "On" is the tier's setting; off is for the untimed load.
  void SetSynced(bool on) override {
    // SQLite rejects this change inside a transaction, so call it outside Begin and Commit.
    Exec((std::string("PRAGMA synchronous=") + (on ? synchronous_ : "OFF")).c_str());
  }
  void Insert(const std::string& k, const uint8_t* rec) override { Change(ins_, k, rec); }
  void Remove(const std::string& k) override { Change(del_, k, nullptr); }
  void Begin() override { Exec("BEGIN"); }
  void Write(const std::string& k, const uint8_t* rec) override { Change(put_, k, rec); }
  void Commit() override { Exec("COMMIT"); }
  uint8_t Get(const std::string& k, int at) override {
    sqlite3_bind_text(get_, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    if (sqlite3_step(get_) != SQLITE_ROW) Die("sqlite lookup", k.c_str());
    // The blob belongs to the statement and is gone after the reset, so the byte is copied out
    // first.
    uint8_t b = static_cast<const uint8_t*>(sqlite3_column_blob(get_, 0))[at];
    sqlite3_reset(get_);
    return b;
  }
  std::size_t Walk(long long& sum) override {
    sqlite3_stmt* walk = Prepare("SELECT k, v FROM t WHERE k >= ? ORDER BY k");
    sqlite3_bind_text(walk, 1, "A", 1, SQLITE_STATIC);
    std::size_t walked = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      sum += static_cast<const uint8_t*>(sqlite3_column_blob(walk, 1))[3];
      ++walked;
    }
    sqlite3_finalize(walk);
    return walked;
  }

 private:
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) Die(sql, err ? err : "?");
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Die(sql, sqlite3_errmsg(db_));
    return s;
  }
  // Serves all three changing statements; a null record means the delete, which has just the key
  // to bind. SQLITE_STATIC makes no copy, so key and record must stay alive until the step is
  // done.
  void Change(sqlite3_stmt* s, const std::string& k, const uint8_t* rec) {
    sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    if (rec != nullptr) sqlite3_bind_blob(s, 2, rec, kRecordBytes, SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE) Die("sqlite change", sqlite3_errmsg(db_));
    // A replaced row counts as one change, just like a new one, while a delete that finds nothing
    // counts 0 and stops the run.
    if (sqlite3_changes(db_) != 1) Die("sqlite change", k.c_str());
    sqlite3_reset(s);
  }
  const char* synchronous_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *ins_ = nullptr, *put_ = nullptr, *del_ = nullptr, *get_ = nullptr;
};

// ---- Berkeley DB: a B-tree in a transactional environment --------------------------

constexpr u_int32_t kBdbCacheBytes = 32u << 20;

// Berkeley DB requires unused fields to be zero, hence the memset. The result points at the
// caller's bytes and does not own them.
DBT Thing(const void* data, std::size_t size) {
  DBT d;
  std::memset(&d, 0, sizeof d);
  d.data = const_cast<void*>(data);
  d.size = static_cast<u_int32_t>(size);
  return d;
}

void BdbCheck(int ret, const char* what) {
  if (ret != 0) Die(what, db_strerror(ret));
}

// Environment and database are separate handles: the environment is opened first and closed last.
// Changes outside Begin and Commit pass no transaction and rely on the database having been opened
// with DB_AUTO_COMMIT.
class Bdb final : public Engine {
 public:
  explicit Bdb(bool synced) : synced_(synced) {}
  void Open(bool create) override {
    // The result is ignored because an existing directory will do; if there is none, opening the
    // environment fails and stops the run.
    if (create) ::mkdir("bdb", 0755);
    BdbCheck(db_env_create(&env_, 0), "bdb env");
    BdbCheck(env_->set_cachesize(env_, 0, kBdbCacheBytes, 1), "bdb cache");
    BdbCheck(env_->open(env_, "bdb", DB_CREATE | DB_INIT_TXN | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_LOCK, 0644),
             "bdb env open");
    SetSynced(true);
    BdbCheck(db_create(&db_, env_, 0), "bdb create");
    BdbCheck(db_->open(db_, nullptr, "bench.bdb", nullptr, DB_BTREE, DB_AUTO_COMMIT | (create ? DB_CREATE : 0), 0644),
             "bdb open");
  }
  void Close() override {
    db_->close(db_, 0);
    env_->close(env_, 0);
  }
  // Off is for the untimed load.
  void SetSynced(bool on) override {
    // The last argument switches the no-sync flag on, so the sense is reversed: 0 when commits
    // should flush, 1 otherwise. An engine made unsynced gets 1 either way.
    BdbCheck(env_->set_flags(env_, DB_TXN_WRITE_NOSYNC, on && synced_ ? 0 : 1), "bdb flags");
  }
  // Without a transaction of its own, a change to a transactional database
  // is one committed by itself.
  void Insert(const std::string& k, const uint8_t* rec) override {
    DBT key = Thing(k.data(), k.size()), val = Thing(rec, kRecordBytes);
    BdbCheck(db_->put(db_, nullptr, &key, &val, DB_NOOVERWRITE), "bdb put");
  }
  void Remove(const std::string& k) override {
    DBT key = Thing(k.data(), k.size());
    BdbCheck(db_->del(db_, nullptr, &key, 0), "bdb del");
  }
  void Begin() override { BdbCheck(env_->txn_begin(env_, nullptr, &txn_, 0), "bdb begin"); }
  void Write(const std::string& k, const uint8_t* rec) override {
    DBT key = Thing(k.data(), k.size()), val = Thing(rec, kRecordBytes);
    BdbCheck(db_->put(db_, txn_, &key, &val, 0), "bdb put");
  }
  void Commit() override {
    BdbCheck(txn_->commit(txn_, 0), "bdb commit");
    // A commit ends the handle's life, so the pointer is cleared rather than left to a later
    // change.
    txn_ = nullptr;
  }
  uint8_t Get(const std::string& k, int at) override {
    DBT key = Thing(k.data(), k.size()), val = Thing(nullptr, 0);
    BdbCheck(db_->get(db_, nullptr, &key, &val, 0), "bdb get");
    // The value lies in memory managed by the library and may be overwritten by the next call, so
    // one byte is returned instead of a pointer.
    return static_cast<const uint8_t*>(val.data)[at];
  }
  std::size_t Walk(long long& sum) override {
    DBC* cursor = nullptr;
    BdbCheck(db_->cursor(db_, nullptr, &cursor, 0), "bdb cursor");
    DBT key = Thing("A", 1), val = Thing(nullptr, 0);
    std::size_t walked = 0;
    // DB_SET_RANGE finds the first key at or after "A". Any nonzero result ends the loop, the end
    // of the data or an error alike; RunTableWorkload notices a short walk by its count.
    for (int ret = cursor->get(cursor, &key, &val, DB_SET_RANGE); ret == 0;
         ret = cursor->get(cursor, &key, &val, DB_NEXT)) {
      sum += static_cast<const uint8_t*>(val.data)[3];
      ++walked;
    }
    cursor->close(cursor);
    return walked;
  }

 private:
  bool synced_;
  DB_ENV* env_ = nullptr;
  DB* db_ = nullptr;
  DB_TXN* txn_ = nullptr;
};

// ---- LMDB: a write transaction per change, a read transaction per phase ------------

void LmdbCheck(int ret, const char* what) {
  if (ret != 0) Die(what, mdb_strerror(ret));
}

// One txn_ serves writes and reads alike, so a phase of reads must be ended before the next change
// begins. Get, Walk and Put need it open; Insert and Remove open and commit their own.
class Lmdb final : public Engine {
 public:
  explicit Lmdb(bool synced) : synced_(synced) {}
  void Open(bool create) override {
    if (create) ::mkdir("lmdb", 0755);
    LmdbCheck(mdb_env_create(&env_), "lmdb env");
    // The map size is the upper limit of the database, here 1 GiB; a put beyond it fails and stops
    // the run. It is set before the environment is opened.
    LmdbCheck(mdb_env_set_mapsize(env_, std::size_t{1} << 30), "lmdb map size");
    LmdbCheck(mdb_env_open(env_, "lmdb", synced_ ? 0 : MDB_NOSYNC, 0644), "lmdb open");
    MDB_txn* txn = nullptr;
    // A database handle is opened inside a transaction, and later transactions may use it once
    // this one is committed.
    LmdbCheck(mdb_txn_begin(env_, nullptr, 0, &txn), "lmdb begin");
    LmdbCheck(mdb_dbi_open(txn, nullptr, 0, &dbi_), "lmdb dbi");
    LmdbCheck(mdb_txn_commit(txn), "lmdb commit");
  }
  void Close() override { mdb_env_close(env_); }
  // Off is for the untimed load.
  void SetSynced(bool on) override { LmdbCheck(mdb_env_set_flags(env_, MDB_NOSYNC, on && synced_ ? 0 : 1), "lmdb flags"); }
  void Insert(const std::string& k, const uint8_t* rec) override {
    Begin();
    Put(k, rec, MDB_NOOVERWRITE);
    Commit();
  }
  void Remove(const std::string& k) override {
    Begin();
    MDB_val key{k.size(), const_cast<char*>(k.data())};
    LmdbCheck(mdb_del(txn_, dbi_, &key, nullptr), "lmdb del");
    Commit();
  }
  void Begin() override { LmdbCheck(mdb_txn_begin(env_, nullptr, 0, &txn_), "lmdb begin"); }
  void Write(const std::string& k, const uint8_t* rec) override { Put(k, rec, 0); }
  void Commit() override {
    LmdbCheck(mdb_txn_commit(txn_), "lmdb commit");
    txn_ = nullptr;
  }
  void StartReads() override { LmdbCheck(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn_), "lmdb read"); }
  void EndReads() override {
    // A read-only transaction has nothing to commit, so aborting it is the ordinary way to release
    // its snapshot.
    mdb_txn_abort(txn_);
    txn_ = nullptr;
  }
  uint8_t Get(const std::string& k, int at) override {
    MDB_val key{k.size(), const_cast<char*>(k.data())}, val{0, nullptr};
    LmdbCheck(mdb_get(txn_, dbi_, &key, &val), "lmdb get");
    // The pointer leads into the memory map and holds while the transaction is open.
    return static_cast<const uint8_t*>(val.mv_data)[at];
  }
  std::size_t Walk(long long& sum) override {
    MDB_cursor* cursor = nullptr;
    LmdbCheck(mdb_cursor_open(txn_, dbi_, &cursor), "lmdb cursor");
    MDB_val key{1, const_cast<char*>("A")}, val{0, nullptr};
    std::size_t walked = 0;
    for (int ret = mdb_cursor_get(cursor, &key, &val, MDB_SET_RANGE); ret == 0;
         ret = mdb_cursor_get(cursor, &key, &val, MDB_NEXT)) {
      sum += static_cast<const uint8_t*>(val.mv_data)[3];
      ++walked;
    }
    // A cursor of a read-only transaction is not freed with it, so it is closed here, before
    // EndReads.
    mdb_cursor_close(cursor);
    return walked;
  }

 private:
  void Put(const std::string& k, const uint8_t* rec, unsigned flags) {
    MDB_val key{k.size(), const_cast<char*>(k.data())}, val{kRecordBytes, const_cast<uint8_t*>(rec)};
    LmdbCheck(mdb_put(txn_, dbi_, &key, &val, flags), "lmdb put");
  }
  bool synced_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* txn_ = nullptr;
};

// ---- the engines and their settings -------------------------------------------------

const char* kOursSettings = "our table, journal on";

// These names must match those in Engines: a name missing from either list makes RunTableWorkload
// return false.
std::unique_ptr<Engine> MakeEngine(const std::string& name) {
  if (name == "ours-nosync") return std::make_unique<Ours>(true, false);
  if (name == "ours-sync") return std::make_unique<Ours>(true, true);
  if (name == "ours-nojournal") return std::make_unique<Ours>(false, false);
  if (name == "sqlite-off") return std::make_unique<Sqlite>("OFF");
  if (name == "sqlite-normal") return std::make_unique<Sqlite>("NORMAL");
  if (name == "sqlite-full") return std::make_unique<Sqlite>("FULL");
  if (name == "bdb-nosync") return std::make_unique<Bdb>(false);
  if (name == "bdb-sync") return std::make_unique<Bdb>(true);
  if (name == "lmdb-nosync") return std::make_unique<Lmdb>(false);
  if (name == "lmdb-sync") return std::make_unique<Lmdb>(true);
  return nullptr;
}

// The field is given with its colon, as in "VmRSS:". For a line "VmRSS:   5120 kB" atof skips the
// blanks, stops at the unit and gives 5120. A field that is not found gives 0.
double StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, len, field) == 0) return std::atof(line.c_str() + len);
  return 0;
}

// The peak resident memory starts again from what is resident now.
void ResetPeak() {
  // The write reaches the kernel at the latest when the stream is destroyed on return, before the
  // caller goes on to measure.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double FileBytes(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

// The timed phases begin and end with a system call nothing else makes,
// so that a trace (strace -f) can count the calls of each: bench/README.md.
double Begin() {
  ::syscall(SYS_getppid);
  // The clock is read after the marking call, and Rate reads it before its own, so neither mark is
  // timed. Later phases start with plain Seconds(), so the span between two marks can also hold
  // untimed steps such as Close.
  return Seconds();
}

// Operations per second: 1000 in half a second give 2000.
double Rate(std::size_t count, double start) {
  double rate = static_cast<double>(count) / (Seconds() - start);
  ::syscall(SYS_getppid);
  return rate;
}

// A word's nine lines saved in one transaction; the second pass over the
// words rewrites them with other bytes.
void SaveWord(Engine& e, const std::string& word, int pass) {
  uint8_t rec[kRecordBytes];
  e.Begin();
  for (char line = '1'; line <= '9'; ++line) {
    const std::string key = word + line;
    RecordFor(key, rec);
    // The pass shifts the first byte, so a rewrite really changes the record: a word starting with
    // W stores 'W' in pass 0 and 'X' in pass 1.
    rec[0] = static_cast<uint8_t>(rec[0] + pass);
    e.Write(key, rec);
  }
  e.Commit();
}

// Flushes per commit of `act`, counted over `times` of them.
template <typename Act>
double FlushesPer(int times, Act act) {
  // The recorder belongs to our file layer, so this suits our table and not the other engines.
  // Each act should make exactly one commit for the quotient to be flushes per commit.
  platform::StartFileTrace();
  for (int i = 0; i < times; ++i) act(i);
  platform::StopFileTrace();
  const platform::TraceCounts c = platform::FileTraceCounts();
  return static_cast<double>(c.FileSyncs + c.DirSyncs) / times;
}

}  // namespace

const std::vector<EngineInfo>& Engines() {
  // Built at the first call and kept for the life of the process, so references and iterators into
  // it stay valid. A name starting with "ours" also makes RunTableWorkload measure and check the
  // table files.
  static const std::vector<EngineInfo> engines = {
      {"ours-nosync", Tier::kKill, std::string(kOursSettings) + ", syncing off (SetTableSync(false))"},
      {"sqlite-off", Tier::kKill, "SQLite, WAL, synchronous=OFF, WITHOUT ROWID table, default cache"},
      {"sqlite-normal", Tier::kKill, "SQLite, WAL, synchronous=NORMAL, otherwise as sqlite-off"},
      {"bdb-nosync", Tier::kKill,
       "Berkeley DB B-tree, TXN|LOG|MPOOL|LOCK environment, DB_TXN_WRITE_NOSYNC, 32 MiB cache"},
      {"lmdb-nosync", Tier::kKill, "LMDB, MDB_NOSYNC, one read transaction per phase of reads"},
      {"ours-sync", Tier::kPower, std::string(kOursSettings) + ", syncing on, as the editor runs it"},
      {"sqlite-full", Tier::kPower, "SQLite, WAL, synchronous=FULL, otherwise as sqlite-off"},
      {"bdb-sync", Tier::kPower, "Berkeley DB as bdb-nosync, commits synced (no NOSYNC flag)"},
      {"lmdb-sync", Tier::kPower, "LMDB, default flags (commits synced), otherwise as lmdb-nosync"},
      {"ours-nojournal", Tier::kKill, "our table with its journal off (only for the journal's cost)"},
  };
  return engines;
}

// Returns false for an unknown name before any engine is opened. The sums are added to, not set,
// so pass figures that start at zero.
bool RunTableWorkload(const std::string& name, int n, TableFigures& f) {
  const auto info = std::find_if(Engines().begin(), Engines().end(), [&](const EngineInfo& e) { return e.name == name; });
  std::unique_ptr<Engine> engine = MakeEngine(name);
  if (info == Engines().end() || !engine) return false;
  const Tier tier = info->tier;
  const bool ours = name.rfind("ours", 0) == 0;
  Workload w = MakeWorkload(n, tier);
  // Taken once the workload is in memory, so the keys and index lists belong to the starting
  // figure.
  f.startKiB = StatusKiB("VmRSS:");
  Engine& e = *engine;
  uint8_t rec[kRecordBytes];

  e.Open(true);
  std::vector<std::string> inserted;  // the timed inserts
  if (tier == Tier::kKill) {
    e.SetSynced(true);  // the tier's setting, which never flushes here
    inserted.assign(w.keys.begin(), w.keys.begin() + static_cast<std::ptrdiff_t>(w.loaded));
  } else {
    // The table of size N, untimed and unsynced, in batches; then the
    // tier's setting for every timed change.
    e.SetSynced(false);
    // With 2500 keys the batches hold 1000, 1000 and 500; the inner limit trims the last.
    constexpr std::size_t kBatch = 1000;
    for (std::size_t i = 0; i < w.loaded; i += kBatch) {
      e.Begin();
      for (std::size_t j = i; j < std::min(w.loaded, i + kBatch); ++j) {
        RecordFor(w.keys[j], rec);
        e.Write(w.keys[j], rec);
      }
      e.Commit();
    }
    e.SetSynced(true);
    inserted.assign(w.keys.begin() + static_cast<std::ptrdiff_t>(w.loaded), w.keys.end());
  }

  double start = Begin();
  for (const auto& k : inserted) {
    RecordFor(k, rec);
    e.Insert(k, rec);
  }
  f.insert = Rate(inserted.size(), start);
  // Measured before word saves and deletes, so the size is that of the workload's keys alone.
  if (ours) f.fileBytes = FileBytes(kData) + FileBytes(kIndex);

  e.StartReads();
  start = Seconds();
  // Byte 7 repeats the key's first letter. Adding it up makes each lookup reach the record itself
  // and gives a sum to compare between engines.
  for (uint32_t i : w.lookups) f.sums[0] += e.Get(w.keys[i], 7);
  f.lookup = Rate(w.lookups.size(), start);

  start = Seconds();
  const std::size_t walked = e.Walk(f.sums[1]);
  f.walk = Rate(walked, start);
  e.EndReads();
  // The walk comes before the word saves because their lines would add to the count; here it must
  // equal the loaded and extra keys together.
  if (walked != w.keys.size()) Die("walk", "did not see every key");

  start = Seconds();
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& word : w.words) SaveWord(e, word, pass);
  // Counts word saves, not lines: 100 words in two passes are 200 saves and 1800 writes. The first
  // pass adds the keys and the second replaces them.
  f.wordSave = Rate(2 * w.words.size(), start);

  start = Seconds();
  for (uint32_t i : w.deletes) e.Remove(w.keys[i]);
  f.remove = Rate(w.deletes.size(), start);
  e.Close();
  f.peakBeforeReopenKiB = StatusKiB("VmHWM:");

  // This start serves two figures: openMs is the open alone, while reopenLookup includes it. An
  // open of 10 ms and 500 lookups in 40 ms give 10,000 per second.
  start = Seconds();
  e.Open(false);
  if (ours) f.openMs = (Seconds() - start) * 1e3;
  e.StartReads();
  // Kept holds none of the deleted keys; looking up a deleted one would stop the run.
  for (uint32_t i : w.kept) f.sums[2] += e.Get(w.keys[i], 7);
  e.EndReads();
  f.reopenLookup = Rate(w.kept.size(), start);

  if (name == "ours-sync") {
    // The first commit after an open also starts the journal: left out.
    SaveWord(e, w.words[0], 2);
    // Passes 3 to 22 follow the 2 of the save above, so no save repeats the bytes of the one
    // before.
    f.flushesWordSave = FlushesPer(20, [&](int i) { SaveWord(e, w.words[0], 3 + i); });
    f.flushesInsert = FlushesPer(20, [&](int i) {
      const std::string k = "X" + std::to_string(10000 + i);
      RecordFor(k, rec);
      e.Insert(k, rec);
    });
    // Removes the very keys X10000 to X10019 that the insert count has just added, so it has to
    // come second.
    f.flushesDelete = FlushesPer(20, [&](int i) { e.Remove("X" + std::to_string(10000 + i)); });
  }
  e.Close();
  // The peak has not been reset so far, so it covers the whole run including the reopen.
  f.peakKiB = StatusKiB("VmHWM:");
  if (ours) {
    // The checker is the tool's, not the workload's: its peak apart.
    ResetPeak();
    start = Seconds();
    // An empty result means the check found nothing wrong. It runs on the files after the engine
    // has closed them.
    if (!store::CheckTableFiles(kData, kRecordBytes, kIndex, kKeyLength).empty()) Die("check", "the table is not sound");
    f.checkMs = (Seconds() - start) * 1e3;
    f.checkPeakKiB = StatusKiB("VmHWM:");
  }
  return true;
}

}  // namespace bench
