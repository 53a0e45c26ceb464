#include <cstring>
#include <fstream>
#include <string>

#include "store/store_state.h"
#include "store/table.h"
#include "tests/fuzz/fuzz_walks.h"

namespace fuzz_walks {

namespace {

constexpr const char* kDat = "TSDESC.DAT";
constexpr const char* kIdx = "TSDESC.IDX";
constexpr uint16_t kRecordSize = 54;
constexpr uint8_t kKeyLength = 8;
constexpr std::size_t kPageBytes = 277;

// The fatal report, caught: the store has written its report and would now
// end the program.
struct FatalStop {};

void ThrowingHook() { throw FatalStop{}; }

void WriteFile(const char* name, const uint8_t* bytes, std::size_t n) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

// Runs one table operation; false when it ended in the fatal report.
template <typename Op>
bool Survives(Op op) {
  try {
    op();
    return true;
  } catch (const FatalStop&) {
    return false;
  }
}

}  // namespace

std::string WalkTable(const uint8_t* data, std::size_t size) {
  if (size < 2) return "";
  const std::size_t rest = size - 2;
  const std::size_t dataBytes = (data[0] | data[1] << 8) % (rest + 1);
  WriteFile(kDat, data + 2, dataBytes);
  WriteFile(kIdx, data + 2 + dataBytes, rest - dataBytes);
  // A tree can hold no more keys than its pages have items; a walk that
  // yields more has gone round in a circle.
  const std::size_t mostKeys = (rest - dataBytes) / kPageBytes * 16 + 1;

  store::StoreStartUp();
  store::Store().FatalHook = ThrowingHook;
  std::string fault;
  {
    store::Table t;
    bool opened = false;
    const bool sound = Survives([&] {
      store::TAOpen(t, kDat, kRecordSize, kIdx, kKeyLength);
      if (!store::Store().StoreOk) return;
      opened = true;
      uint8_t record[kRecordSize] = {};
      store::TableKey exact("WORD1");
      store::TARead(t, record, exact, true);

      store::TableKey key("");
      store::TARead(t, record, key, false);
      std::string firstKey = store::Store().StoreOk ? key.Str() : "";
      std::size_t steps = 0;
      while (store::Store().StoreOk && fault.empty()) {
        if (++steps > mostKeys) fault = "TANext went on past every key the index can hold";
        store::TANext(t, record, key);
      }
      if (!fault.empty()) return;

      std::memcpy(record, "a fuzzed line", 13);
      store::TableKey added("FUZZ1");
      store::TAWrite(t, record, added);
      if (!firstKey.empty()) {
        store::TableKey gone(firstKey);
        store::TADelete(t, gone);
      }
      store::TAClose(t);
      opened = false;
    });
    // The application's hook closes the table; a failure there ends the
    // program at once, which is also what catching it here stands for.
    if (!sound && opened) {
      store::Store().InFatal = false;
      Survives([&] { store::TAClose(t); });
    }
  }
  store::StoreStartUp();
  return fault;
}

}  // namespace fuzz_walks
