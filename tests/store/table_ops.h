// A fixed list of mixed table operations, as the description editor makes
// them (words with line digits 1 to 9), long enough to split and merge pages
// and to grow the index to three levels; and a model of what the table holds
// after the first n of them. Shared by the byte-identity and the crash tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "store/table.h"

namespace store_test {

enum class OpKind { Write, Update, Delete };

struct TableOp {
  OpKind kind;
  std::string key;
  std::string text;  // the record's content for Write and Update
};

using TableModel = std::map<std::string, std::string>;

constexpr uint16_t kOpsRecSize = 54;

// Deterministic on every platform: a plain linear congruential generator.
struct OpsRng {
  uint32_t state;
  uint32_t Next() { return state = state * 1103515245u + 12345u, state >> 8; }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

inline std::vector<TableOp> MixedTableOps() {
  static const char* const words[] = {"CAT", "DOG", "COW", "OX", "ANT", "BEE", "ELK", "EMU",
                                      "GNU", "HEN", "YAK", "APE", "BAT", "EEL", "FOX", "OWL",
                                      "PIG", "RAM", "RAT", "SOW", "TOAD", "WREN", "MOLE", "LARK",
                                      "HARE", "CRAB", "DOVE", "KIWI", "LION", "MULE"};
  OpsRng rng{20261222};
  std::vector<TableOp> ops;
  std::vector<std::string> present;
  auto text = [&](const std::string& key) {
    return key + " line " + std::to_string(ops.size());
  };
  auto newKey = [&] {
    for (;;) {
      std::string k = std::string(words[rng.Below(30)]) + static_cast<char>('1' + rng.Below(9));
      bool used = false;
      for (const auto& p : present) used = used || p == k;
      if (!used) return k;
    }
  };
  auto take = [&](bool remove) {
    std::size_t i = static_cast<std::size_t>(rng.Below(static_cast<int>(present.size())));
    std::string k = present[i];
    if (remove) present.erase(present.begin() + static_cast<long>(i));
    return k;
  };
  // Grow to three levels, with a few updates and deletes on the way.
  while (present.size() < 230) {
    int r = rng.Below(10);
    if (r < 8 || present.size() < 20) {
      std::string k = newKey();
      present.push_back(k);
      ops.push_back({OpKind::Write, k, text(k)});
    } else if (r == 8) {
      std::string k = take(false);
      ops.push_back({OpKind::Update, k, text(k)});
    } else {
      ops.push_back({OpKind::Delete, take(true), ""});
    }
  }
  // Shrink again: merges, borrows, a dropped level; rewrites of existing keys.
  while (present.size() > 60) {
    int r = rng.Below(10);
    if (r < 7) {
      ops.push_back({OpKind::Delete, take(true), ""});
    } else if (r < 9) {
      std::string k = take(false);
      ops.push_back({OpKind::Write, k, text(k)});
    } else {
      std::string k = newKey();
      present.push_back(k);
      ops.push_back({OpKind::Write, k, text(k)});
    }
  }
  // A key that is missing for an update and a delete changes nothing.
  ops.push_back({OpKind::Update, "ZZZ9", "never stored"});
  ops.push_back({OpKind::Delete, "ZZZ9", ""});
  return ops;
}

inline void ApplyToModel(TableModel& m, const TableOp& op) {
  switch (op.kind) {
    case OpKind::Write: m[op.key] = op.text; break;
    case OpKind::Update:
      if (m.count(op.key)) m[op.key] = op.text;
      break;
    case OpKind::Delete: m.erase(op.key); break;
  }
}

inline void RunTableOp(store::Table& t, const TableOp& op) {
  uint8_t rec[kOpsRecSize] = {};
  std::memcpy(rec, op.text.data(), op.text.size() < kOpsRecSize ? op.text.size() : kOpsRecSize);
  store::TableKey key(op.key);
  switch (op.kind) {
    case OpKind::Write: store::TAWrite(t, rec, key); break;
    case OpKind::Update: store::TAUpdate(t, rec, key); break;
    case OpKind::Delete: store::TADelete(t, key); break;
  }
}

}  // namespace store_test
