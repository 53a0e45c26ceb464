// Shared fixture of the record-store tests: a fresh temporary directory as the
// current directory, a freshly started record store, a pinned clock, no armed
// file faults; and readers of raw file bytes that know the layouts only as
// offsets, so that tests check bytes rather than the store's own decoding.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "store/status.h"
#include "store/store_state.h"
#include "tests/support/temp_dir.h"

namespace store_test {

using Bytes = std::vector<uint8_t>;

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    platform::ClearFileFaults();
    platform::SetClockOverride(platform::ClockReading{9, 5, 3, 7, 6, 2024});
    store::StoreStartUp();
    // Thousands of commits per test: a flush each would only measure the
    // disk. A kill still cannot tear a batch; power cuts have a test of
    // their own, with syncing on.
    store::SetTableSync(false);
  }
  ~StoreTest() override {
    store::SetTableSync(true);
    platform::ClearFileFaults();
    platform::SetClockOverride(std::nullopt);
  }
  testing_support::TempDir dir;
};

inline int32_t Int32At(const Bytes& b, std::size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
  return static_cast<int32_t>(u);
}

inline void Put32(Bytes& b, std::size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

inline Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// Header fields of a file, read at their offsets.
struct RawHeader {
  int32_t freeHead, freeCount, rootPage;
  int recordSize;
  bool operator==(const RawHeader&) const = default;
};
inline RawHeader HeaderOf(const Bytes& file) {
  return {Int32At(file, 0), Int32At(file, 4), Int32At(file, 8), file.at(12) | (file.at(13) << 8)};
}
inline std::ostream& operator<<(std::ostream& os, const RawHeader& h) {
  return os << "{head " << h.freeHead << ", count " << h.freeCount << ", root " << h.rootPage
            << ", size " << h.recordSize << "}";
}

// The meaningful content of one index page record (key length k): the bytes
// past ItemCount and past each key's length carry no meaning and are skipped.
struct RawItem {
  int32_t ref, child;
  std::string key;
  bool operator==(const RawItem&) const = default;
};
struct RawPage {
  int32_t firstChild;
  std::vector<RawItem> items;
  bool operator==(const RawPage&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const RawPage& p) {
  os << "{first " << p.firstChild << ":";
  for (const auto& i : p.items) os << " (" << i.ref << "," << i.child << "," << i.key << ")";
  return os << "}";
}
inline RawPage PageOf(const Bytes& file, int pageNo, int k = 8) {
  const std::size_t size = 16 * (k + 9) + 5, base = size * pageNo;
  RawPage p{Int32At(file, base + 1), {}};
  for (int i = 0; i < file.at(base); ++i) {
    std::size_t at = base + 5 + i * (k + 9);
    int len = file.at(at + 8);
    p.items.push_back({Int32At(file, at), Int32At(file, at + 4),
                       std::string(file.begin() + static_cast<long>(at + 9),
                                   file.begin() + static_cast<long>(at + 9 + len))});
  }
  return p;
}

}  // namespace store_test
