// Randomly damaged description tables: whatever bytes the two files hold, the
// store either carries on (the damage went unnoticed or did no harm) or stops
// through the fatal report with one of the codes for a damaged file. It never
// crashes, never reads or writes outside its buffers and never loops. The
// open refuses just what the tool's checker lists, with the same number.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "store/status.h"
#include "store/store_state.h"
#include "store/table.h"
#include "tests/store/store_fixture.h"
#include "tests/support/child_process.h"

namespace {

using namespace store_test;
using store::Table;
using store::TableKey;
using testing_support::TempDir;

constexpr uint16_t kRecSize = 54;
constexpr std::size_t kPageSize = 277;
constexpr const char* kDat = "TSDESC.DAT";
constexpr const char* kIdx = "TSDESC.IDX";

Table g_table;

// The application's hook closes the table, so a report runs it too.
void CloseTableHook() { store::TAClose(g_table); }

struct Rng {
  std::mt19937 gen;
  explicit Rng(uint32_t seed) : gen(seed) {}
  int Below(int n) { return static_cast<int>(gen() % static_cast<uint32_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
};

// Words with a line digit, as the description editor stores them.
std::vector<std::string> KeyPool(Rng& rng, int n) {
  std::vector<std::string> pool;
  while (static_cast<int>(pool.size()) < n) {
    std::string k;
    for (int len = 2 + rng.Below(6); len > 0; --len) k += static_cast<char>('A' + rng.Below(6));
    pool.push_back(k + static_cast<char>('1' + rng.Below(9)));
  }
  return pool;
}

class DamagedTableTest : public StoreTest {
 protected:
  void SetUp() override {
    Rng rng(20240607);
    pool = KeyPool(rng, 400);
    store::TACreate(g_table, kDat, kRecSize, kIdx, 8);
    ASSERT_TRUE(store::Store().StoreOk);
    uint8_t rec[kRecSize] = {};
    for (const std::string& k : pool) {
      TableKey key(k);
      std::snprintf(reinterpret_cast<char*>(rec), sizeof rec, "line of %s", k.c_str());
      store::TAWrite(g_table, rec, key);
    }
    // Free records in both files, so their free lists can be damaged too.
    for (int i = 0; i < 120; ++i) {
      TableKey key(pool[static_cast<std::size_t>(i * 3)]);
      store::TADelete(g_table, key);
    }
    store::TAClose(g_table);
    soundIdx = TempDir::Read(kIdx);
    soundDat = TempDir::Read(kDat);
    ASSERT_GT(soundIdx.size() / kPageSize, 20u) << "a tree of several levels";
  }

  // A page or record number worth trying in place of a sound one.
  int32_t OddNumber(Rng& rng, int32_t records, int32_t self) {
    switch (rng.Below(12)) {
      case 0: return 0;
      case 1: return -1;
      case 2: return self;
      case 3: return Int32At(soundIdx, 8);  // the root
      case 4: return records;               // just past the end
      case 5: return 32767;
      case 6: return 32768;
      case 7: return 65536 + 1 + rng.Below(records);  // low 16 bits inside the file
      case 8: return INT32_MIN;
      case 9: return INT32_MAX;
      case 10: return static_cast<int32_t>(rng.gen());
      default: return 1 + rng.Below(records);  // some other record of the file
    }
  }

  void DamageIndex(Rng& rng, Bytes& b) {
    const int32_t pages = static_cast<int32_t>(b.size() / kPageSize);
    const int32_t page = 1 + rng.Below(pages - 1);
    const std::size_t at = static_cast<std::size_t>(page) * kPageSize;
    const std::size_t item = at + 5 + static_cast<std::size_t>(rng.Below(16)) * 17;
    switch (rng.Below(10)) {
      case 0: Put32(b, 0, OddNumber(rng, pages, 0)); break;            // FreeHead
      case 1: Put32(b, 4, static_cast<int32_t>(rng.gen())); break;     // FreeCount
      case 2: Put32(b, 8, OddNumber(rng, pages, 0)); break;            // RootPage
      case 3: b.at(at) = static_cast<uint8_t>(rng.OneIn(2) ? rng.Below(20) : rng.Below(256)); break;
      case 4: Put32(b, at + 1, OddNumber(rng, pages, page)); break;    // FirstChild, or a free link
      case 5: Put32(b, item + 4, OddNumber(rng, pages, page)); break;  // Child
      case 6: Put32(b, item, OddNumber(rng, static_cast<int32_t>(soundDat.size() / kRecSize), 0)); break;
      case 7: b.at(item + 8) = static_cast<uint8_t>(rng.OneIn(2) ? 7 + rng.Below(5) : rng.Below(256)); break;
      case 8: b.at(item + 9 + static_cast<std::size_t>(rng.Below(8))) = static_cast<uint8_t>(rng.Below(256)); break;
      default:
        for (int n = 1 + rng.Below(8); n > 0; --n)
          b.at(static_cast<std::size_t>(rng.Below(static_cast<int>(b.size())))) ^=
              static_cast<uint8_t>(1 + rng.Below(255));
    }
  }

  void DamageData(Rng& rng, Bytes& b) {
    const int32_t records = static_cast<int32_t>(b.size() / kRecSize);
    if (records < 2) return;  // cut already
    const std::size_t at = static_cast<std::size_t>(1 + rng.Below(records - 1)) * kRecSize;
    switch (rng.Below(5)) {
      case 0: Put32(b, 0, OddNumber(rng, records, 0)); break;  // FreeHead
      case 1: Put32(b, 4, static_cast<int32_t>(rng.gen())); break;
      case 2: Put32(b, at, OddNumber(rng, records, static_cast<int32_t>(at / kRecSize))); break;
      case 3: b.resize(static_cast<std::size_t>(rng.Below(static_cast<int>(b.size()) + 1))); break;
      default: b.at(static_cast<std::size_t>(rng.Below(static_cast<int>(b.size())))) ^= 0xFF;
    }
  }

  // The table operations the description editor makes, at random.
  void Operate(Rng& rng) {
    store::StoreStartUp();
    store::Store().FatalHook = CloseTableHook;
    store::TAOpen(g_table, kDat, kRecSize, kIdx, 8);
    if (!store::Store().StoreOk) return;
    uint8_t rec[kRecSize] = {};
    for (int op = 0; op < 80; ++op) {
      TableKey key(rng.OneIn(8) ? KeyPool(rng, 1)[0] : pool[static_cast<std::size_t>(rng.Below(400))]);
      switch (rng.Below(7)) {
        case 0: store::TARead(g_table, rec, key, true); break;
        case 1:
          key.len = static_cast<uint8_t>(rng.Below(key.len + 1));
          store::TARead(g_table, rec, key, false);
          for (int n = rng.Below(20); n > 0 && store::Store().StoreOk; --n) store::TANext(g_table, rec, key);
          break;
        case 2: store::TANext(g_table, rec, key); break;
        case 3:
        case 4: store::TAWrite(g_table, rec, key); break;
        case 5: store::TADelete(g_table, key); break;
        default:
          store::TAClose(g_table);
          store::TAOpen(g_table, kDat, kRecSize, kIdx, 8);
          if (!store::Store().StoreOk) return;
      }
    }
    store::TAClose(g_table);
  }

  // The open and the tool's listing apply one set of rules: the open
  // refuses what the listing finds, with the error number of its first line,
  // and takes what it passes. Empty when they agree.
  std::string OpenAgreesWithTheListing() {
    const std::vector<std::string> listed = store::CheckTableFiles(kDat, kRecSize, kIdx, 8);
    const testing_support::ChildEnd open = testing_support::RunInChild(
        [] {
          store::StoreStartUp();
          store::TAOpen(g_table, kDat, kRecSize, kIdx, 8);
        },
        10);
    const std::string first = listed.empty() ? "nothing listed" : "listed " + listed.front();
    if (!open.exited) return "open: " + open.Describe();
    if (open.status == 0) return listed.empty() ? "" : "opened, but " + first;
    const std::string code = " (error " + std::to_string(std::atoi(open.err.c_str())) + ")";
    if (listed.empty() || !listed.front().ends_with(code))
      return "open stopped with " + open.err.substr(0, open.err.find('\n')) + ", " + first;
    return "";
  }

  // One round: damaged copies of the table, then the operations in a child.
  // Empty when the child ended as allowed; otherwise what went wrong.
  std::string Round(uint32_t seed) {
    Rng rng(seed);
    Bytes idx = soundIdx, dat = soundDat;
    for (int n = 1 + rng.Below(4); n > 0; --n) {
      if (rng.OneIn(5)) DamageData(rng, dat);
      else DamageIndex(rng, idx);
    }
    if (rng.OneIn(15)) idx.resize(idx.size() - static_cast<std::size_t>(rng.Below(3 * kPageSize)));
    TempDir::Write(kIdx, idx);
    TempDir::Write(kDat, dat);
    std::filesystem::remove("TACCESS.ERR");
    if (std::string differs = OpenAgreesWithTheListing(); !differs.empty()) return differs;
    TempDir::Write(kIdx, idx);
    TempDir::Write(kDat, dat);
    std::filesystem::remove("TACCESS.ERR");
    testing_support::ChildEnd end = testing_support::RunInChild([&] { Operate(rng); }, 10);
    if (end.exited && end.status == 0) {
      ++unnoticed;
      return "";
    }
    if (!end.exited || end.status != 1) return end.Describe();
    if (!TempDir::Exists("TACCESS.ERR")) return "status 1 without TACCESS.ERR; " + end.Describe();
    const int code = std::atoi(end.err.c_str());
    static const std::set<int> damageCodes = {1003, 1004, 1006, 1007, 1008, 1009, 1010, 1014,
                                              1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024,
                                              1025, 1026};
    if (damageCodes.count(code) == 0) {
      Bytes report = TempDir::Read("TACCESS.ERR");
      return "reported code " + std::to_string(code) + "; " + end.Describe() + std::string(report.begin(), report.end());
    }
    ++reported[code];
    return "";
  }

  std::vector<std::string> pool;
  Bytes soundIdx, soundDat;
  int unnoticed = 0;
  std::map<int, int> reported;
};

TEST_F(DamagedTableTest, RandomDamageEndsInTheFatalReportOrGoesUnnoticed) {
  for (uint32_t seed = 1; seed <= testing_support::FuzzRounds(400); ++seed) {
    std::string fault = Round(seed);
    if (!fault.empty()) ADD_FAILURE() << "seed " << seed << ": " << fault;
  }
  // The damage reaches both endings and the checks behind several codes.
  EXPECT_GT(unnoticed, 0);
  EXPECT_GE(reported.size(), 4u);
}

}  // namespace
