// Long random runs of table operations against a std::map model, including
// the position that TANext continues from, with closes, reopens and a full
// check of both files after every close.
#include <cstring>
#include <map>
#include <optional>
#include <random>

#include "store/index_file.h"
#include "store/table.h"
#include "store/tree_check.h"
#include "tests/store/store_fixture.h"

namespace {

using namespace store_test;
using store::Table;
using store::TableKey;

constexpr uint16_t kRecSize = 54;

struct Model {
  std::map<std::string, std::string> rows;
  // TANext gives the first key above this one; none: the smallest key.
  std::optional<std::string> after;

  // upper_bound needs no row equal to `after`: with rows B1 and D1 and `after` at C1 it gives D1,
  // so a position left by a read that found nothing still works.
  std::optional<std::string> Next() const {
    auto it = after ? rows.upper_bound(*after) : rows.begin();
    if (it == rows.end()) return std::nullopt;
    return it->first;
  }
};

class RandomTableTest : public StoreTest {
 protected:
  void Open() {
    store::TAOpen(t, "R.DAT", kRecSize, "R.IDX", 8);
    ASSERT_TRUE(store::Store().StoreOk);
    // A freshly opened table starts its walk at the smallest key, so the old position must go.
    model.after.reset();
  }
  void CloseAndCheck() {
    store::TAClose(t);
    std::vector<std::string> problems = store::CheckTableFiles("R.DAT", kRecSize, "R.IDX", 8);
    ASSERT_TRUE(problems.empty()) << problems.front();
    ++closes;
  }
  // Follows the first children down to a leaf, whose FirstChild is 0. One path is enough because
  // the leaves of a sound tree lie at one depth; a Root of 0 gives 0.
  int Depth() {
    int depth = 0;
    for (int32_t page = t.index.Root; page != 0; page = store::FetchPage(t.index, page).FirstChild)
      ++depth;
    return depth;
  }
  static std::string RecordText(const uint8_t* rec) {
    return std::string(reinterpret_cast<const char*>(rec), strnlen(reinterpret_cast<const char*>(rec), kRecSize));
  }

  // Runs `ops` operations on keys drawn from `pool`; returns the deepest tree seen.
  int Run(uint32_t seed, int poolSize, int ops) {
    std::mt19937 rng(seed);
    // Taking the remainder directly, instead of using a library distribution, makes a seed give
    // the same run with every standard library.
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    std::vector<std::string> pool;
    const std::string letters = "ABCDEFGH";
    // Keys have 1 to 7 letters and a digit, so at most 8 characters, and the table does not
    // shorten them. Duplicates may occur; such a key is just drawn more often.
    while (static_cast<int>(pool.size()) < poolSize) {
      std::string k;
      for (int n = 1 + below(7); n > 0; --n) k += letters[below(8)];
      k += static_cast<char>('1' + below(9));
      pool.push_back(k);
    }
    store::TACreate(t, "R.DAT", kRecSize, "R.IDX", 8);
    EXPECT_TRUE(store::Store().StoreOk);
    model = {};
    int deepest = 0;
    uint8_t rec[kRecSize];

    for (int op = 0; op < ops; ++op) {
      const std::string& key = pool[below(poolSize)];
      const int kind = below(100);
      std::string what;
      if (kind < 40) {
        std::string value = key + "#" + std::to_string(op);
        std::memset(rec, 0, kRecSize);
        std::memcpy(rec, value.data(), value.size());
        TableKey k(key);
        store::TAWrite(t, rec, k);
        if (!store::Store().StoreOk) return Fail(seed, op, "TAWrite " + key);
        // Must come before the row is stored, or count would find every key present. An overwrite
        // leaves the position at the key; an insert puts it back to the start.
        model.after = model.rows.count(key) ? std::optional(key) : std::nullopt;
        model.rows[key] = value;
      } else if (kind < 65) {
        TableKey k(key);
        store::TADelete(t, k);
        bool present = model.rows.erase(key) > 0;
        if (store::Store().StoreOk != present) return Fail(seed, op, "TADelete " + key);
        model.after = present ? std::nullopt : std::optional(key);
      } else if (kind < 80) {
        TableKey k(key);
        store::TARead(t, rec, k, true);
        auto it = model.rows.find(key);
        bool present = it != model.rows.end();
        if (store::Store().StoreOk != present || (present && RecordText(rec) != it->second))
          return Fail(seed, op, "exact TARead " + key);
        model.after = key;
      } else if (kind < 95) {
        std::string part = key.substr(0, 1 + below(static_cast<int>(key.size())));
        // One time in four the text is a tail, such as B3 of CAB3, which can match inside the key
        // found rather than at its start.
        if (below(4) == 0) part = key.substr(below(static_cast<int>(key.size())));
        TableKey k(part);
        store::TARead(t, rec, k, false);
        auto lb = model.rows.lower_bound(part);
        if (lb == model.rows.end()) {
          if (store::Store().StoreOk || k.View() != part) return Fail(seed, op, "partial TARead " + part);
          model.after.reset();
        } else {
          // The read lands on the smallest key not below the text and succeeds if that key holds
          // the text anywhere; key and position move there even on failure.
          bool holds = lb->first.find(part) != std::string::npos;
          if (store::Store().StoreOk != holds || k.View() != lb->first ||
              (holds && RecordText(rec) != lb->second))
            return Fail(seed, op, "partial TARead " + part);
          model.after = lb->first;
        }
        what = "walk";
      } else {
        what = "walk";
      }
      if (what == "walk") {
        for (int steps = below(6); steps > 0; --steps) {
          // Nine characters, one more than the key length, so a failing TANext that merely
          // shortened the key would show as well.
          TableKey k("unchanged");
          store::TANext(t, rec, k);
          std::optional<std::string> expected = model.Next();
          if (store::Store().StoreOk != expected.has_value()) return Fail(seed, op, "TANext");
          if (expected && (k.View() != *expected || RecordText(rec) != model.rows[*expected]))
            return Fail(seed, op, "TANext gave " + k.Str() + " for " + *expected);
          if (!expected && k.View() != "unchanged") return Fail(seed, op, "TANext changed the key");
          // At the end of the rows this becomes empty, so the next step expects the smallest key
          // again.
          model.after = expected;
        }
      }
      if (store::Store().TraceDepth != 0) return Fail(seed, op, "trace depth");
      if (op % 500 == 0) deepest = std::max(deepest, Depth());
      if (below(2500) == 0) {
        CloseAndCheck();
        Open();
      }
    }
    deepest = std::max(deepest, Depth());
    CloseAndCheck();
    // The reopened table holds exactly the model's rows, in order.
    Open();
    std::map<std::string, std::string> found;
    for (;;) {
      TableKey k;
      store::TANext(t, rec, k);
      if (!store::Store().StoreOk) break;
      found[k.Str()] = RecordText(rec);
    }
    EXPECT_EQ(found, model.rows);
    store::TAClose(t);
    return deepest;
  }

  // Ends the run at the first mismatch, since table and model no longer agree; -1000 is no
  // possible depth, so the caller's comparison fails too.
  int Fail(uint32_t seed, int op, const std::string& what) {
    ADD_FAILURE() << "seed " << seed << ", operation " << op << ": " << what;
    return -1000;
  }

  Table t;
  Model model;
  int closes = 0;
};

// With at most 16 items to a page, two levels hold up to 288 keys; four levels need at least 1457,
// with 8 items in each page but the root.
TEST_F(RandomTableTest, ThreeLevelTreesMatchTheModel) {
  EXPECT_EQ(Run(11, 1500, 60000), 3);
  EXPECT_EQ(Run(12, 1500, 60000), 3);
  EXPECT_GT(closes, 20);
}

// Three levels hold at most 17 * 17 * 17 - 1 = 4912 keys, and five need at least 2 * 9 * 9 * 9 * 9
// - 1 = 13121, more than the pool has.
TEST_F(RandomTableTest, FourLevelTreesMatchTheModel) {
  EXPECT_EQ(Run(21, 12000, 200000), 4);
  EXPECT_GT(closes, 40);
}

}  // namespace
