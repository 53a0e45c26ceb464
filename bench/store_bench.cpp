// Time per table operation at 1,000, 10,000 and 100,000 keys, in a scratch
// directory, with the resulting file sizes printed as counters. The exact
// lookup also prints itself as a multiple of two dependent memory waits
// (per_two_waits): the floor of a lookup that must reach its leaf and then
// its record, measured as a pointer chase over as many bytes as the table's
// two files hold.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/store_state.h"
#include "store/table.h"

namespace {

constexpr uint16_t kRecSize = 54;

// Distinct 8-character keys in a shuffled order.
std::vector<std::string> Keys(int n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "W%06d1", i);
    keys.emplace_back(buf);
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

struct ScratchDir {
  ScratchDir() : previous(std::filesystem::current_path()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tt-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path = tmpl;
    std::filesystem::current_path(path);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
  }
  std::filesystem::path previous, path;
};

void Fill(store::Table& t, const std::vector<std::string>& keys) {
  uint8_t rec[kRecSize] = {};
  for (const auto& k : keys) {
    store::TableKey key(k);
    std::memcpy(rec, k.data(), k.size());
    store::TAWrite(t, rec, key);
  }
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Nanoseconds of one load whose address comes from the load before, over
// `bytes` of memory in one random cycle of cache lines. Small pages, as the
// file mappings the table reads through have.
double MemoryWaitNs(std::size_t bytes) {
  constexpr std::size_t kLine = 64;
  const std::size_t lines = bytes / kLine;
  void* area = mmap(nullptr, lines * kLine, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) std::abort();
  madvise(area, lines * kLine, MADV_NOHUGEPAGE);
  auto* slots = static_cast<std::size_t*>(area);
  constexpr std::size_t kStride = kLine / sizeof(std::size_t);
  std::vector<std::size_t> order(lines);
  for (std::size_t i = 0; i < lines; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (std::size_t i = 0; i < lines; ++i) slots[order[i] * kStride] = order[(i + 1) % lines] * kStride;
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines; ++i) at = slots[at];  // every line and page touched once
  constexpr int kLoads = 4'000'000;
  const double start = Now();
  for (int i = 0; i < kLoads; ++i) at = slots[at];
  const double ns = (Now() - start) * 1e9 / kLoads;
  benchmark::DoNotOptimize(at);
  munmap(area, lines * kLine);
  return ns;
}

void Sizes(benchmark::State& state) {
  state.counters["data_bytes"] = static_cast<double>(std::filesystem::file_size("B.DAT"));
  state.counters["index_bytes"] = static_cast<double>(std::filesystem::file_size("B.IDX"));
}

// Each iteration writes one new key; the table is rebuilt every n writes.
void BM_TAWrite(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::string> keys = Keys(n);
  ScratchDir dir;
  store::StoreStartUp();
  store::Table t;
  store::TACreate(t, "B.DAT", kRecSize, "B.IDX", 8);
  uint8_t rec[kRecSize] = {};
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == keys.size()) {
      state.PauseTiming();
      store::TAClose(t);
      store::TACreate(t, "B.DAT", kRecSize, "B.IDX", 8);
      next = 0;
      state.ResumeTiming();
    }
    store::TableKey key(keys[next++]);
    store::TAWrite(t, rec, key);
  }
  store::TAClose(t);
  store::TACreate(t, "B.DAT", kRecSize, "B.IDX", 8);
  Fill(t, keys);
  store::TAClose(t);
  Sizes(state);
}

void BM_TAReadExact(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::string> keys = Keys(n);
  ScratchDir dir;
  store::StoreStartUp();
  store::Table t;
  store::TACreate(t, "B.DAT", kRecSize, "B.IDX", 8);
  Fill(t, keys);
  std::mt19937 rng(3);
  uint8_t rec[kRecSize];
  const double start = Now();
  for (auto _ : state) {
    store::TableKey key(keys[rng() % keys.size()]);
    store::TARead(t, rec, key, true);
    benchmark::DoNotOptimize(rec[0]);
  }
  const double perLookupNs = (Now() - start) * 1e9 / static_cast<double>(state.iterations());
  store::TAClose(t);
  Sizes(state);
  const auto tableBytes = static_cast<std::size_t>(state.counters["data_bytes"] + state.counters["index_bytes"]);
  const double waitNs = MemoryWaitNs(tableBytes);
  state.counters["wait_ns"] = waitNs;
  state.counters["per_two_waits"] = perLookupNs / (2 * waitNs);
}

void BM_TANext(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ScratchDir dir;
  store::StoreStartUp();
  store::Table t;
  store::TACreate(t, "B.DAT", kRecSize, "B.IDX", 8);
  Fill(t, Keys(n));
  uint8_t rec[kRecSize];
  store::TableKey key;
  for (auto _ : state) {
    store::TANext(t, rec, key);  // wraps to the smallest key after the greatest
    benchmark::DoNotOptimize(rec[0]);
  }
  store::TAClose(t);
  Sizes(state);
}

BENCHMARK(BM_TAWrite)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_TAReadExact)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_TANext)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
