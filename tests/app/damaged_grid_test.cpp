// Grid files of any bytes and any length through the whole editor: Modify
// level 1 through every stage, then Delete and Swap, with stray keys mixed
// in. The editor ends normally or with a run-time error report; it never
// crashes, trips a sanitizer or hangs, whatever the file holds.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/description_editor.h"
#include "app/editor_state.h"
#include "app/level_files.h"
#include "app/main_loop.h"
#include "screen/console.h"
#include "store/store_state.h"
#include "store/table.h"
#include "tests/app/level_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace {

using level_test::Bytes;
using testing_support::ScriptedConsole;
using testing_support::TempDir;

struct Rng {
  std::mt19937 gen;
  explicit Rng(uint32_t seed) : gen(seed) {}
  int Below(int n) { return static_cast<int>(gen() % static_cast<uint32_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
  uint8_t Byte() { return static_cast<uint8_t>(gen()); }
};

// A cell byte: mostly what the editor writes, sometimes anything.
uint8_t CellByte(Rng& rng) {
  if (rng.OneIn(6)) return rng.Byte();
  if (rng.OneIn(4)) return ' ';
  return static_cast<uint8_t>('A' + rng.Below(26));
}

// 49 cells of letters and spaces with exactly one blank square.
std::string SoundLayout(Rng& rng) {
  std::string cells(49, ' ');
  for (char& c : cells)
    if (!rng.OneIn(3)) c = static_cast<char>('A' + rng.Below(4));
  cells[static_cast<std::size_t>(rng.Below(49))] = '+';
  return cells;
}

// Whole levels whose colours and cells may hold any byte (often exactly
// one blank square in END, so that the walk can pass stage 2 as loaded),
// or nothing but random bytes, of a random length.
Bytes DamagedGrid(Rng& rng) {
  Bytes b;
  if (rng.OneIn(4)) {
    b.resize(static_cast<std::size_t>(rng.Below(1200)));
    for (uint8_t& x : b) x = rng.Byte();
    return b;
  }
  for (int level = 1 + rng.Below(4); level > 0; --level) {
    for (int i = 0; i < 8; ++i) b.push_back(rng.OneIn(3) ? rng.Byte() : static_cast<uint8_t>(rng.Below(16)));
    std::vector<uint8_t> cells(98);
    for (uint8_t& c : cells) c = CellByte(rng);
    for (int i = 49; i < 98; ++i)
      if (cells[static_cast<std::size_t>(i)] == '+') cells[static_cast<std::size_t>(i)] = ' ';
    if (!rng.OneIn(4)) cells[static_cast<std::size_t>(49 + rng.Below(49))] = '+';
    for (int column = 0; column < 14; ++column) {
      b.push_back(rng.OneIn(5) ? rng.Byte() : 7);
      for (int row = 0; row < 7; ++row) b.push_back(cells[static_cast<std::size_t>(column * 7 + row)]);
    }
  }
  if (rng.OneIn(3)) b.resize(b.size() + static_cast<std::size_t>(rng.Below(120)), rng.Byte());
  return b;
}

// Level 1's END layout as the editor will load it, when the file has one.
bool EndOfLevel1(const Bytes& grid, app::LayoutGrid& end) {
  if (grid.size() < 120) return false;
  for (int column = 0; column < 7; ++column)
    for (int row = 0; row < 7; ++row)
      end[static_cast<std::size_t>(column * 7 + row)] = grid[static_cast<std::size_t>(8 + (7 + column) * 8 + 1 + row)];
  return true;
}

// The keys of a user who modifies level 1 through all four stages, then
// deletes level 1 and swaps levels 1 and 2; with `noise`, stray keys are
// mixed in at random.
class Walk {
 public:
  Walk(ScriptedConsole& console, Rng& rng, bool noise) : con_(console), rng_(rng), noise_(noise) {}

  void Modify(const Bytes& grid) {
    Type("m\r01\r");
    for (int n = rng_.Below(6); n > 0; --n) Ext(std::vector<int>{app::kUp, app::kDown, app::kLeft, app::kRight}[static_cast<std::size_t>(rng_.Below(4))]);
    Ext(app::kPgDn);

    app::LayoutGrid end;
    end.fill(' ');
    const bool loaded = EndOfLevel1(grid, end);
    int blanks = 0;
    for (uint8_t c : end) blanks += c == '+';
    if (!loaded || blanks != 1 || rng_.OneIn(3)) {
      const std::string typed = SoundLayout(rng_);
      std::copy(typed.begin(), typed.end(), end.begin());
      // Typing goes along the rows; the grid is held by columns.
      for (int i = 0; i < 49; ++i) {
        const int row = i / 7 + 1, column = i % 7 + 1;
        Type(std::string(1, static_cast<char>(app::Cell(end, column, row) = static_cast<uint8_t>(typed[static_cast<std::size_t>(i)]))));
      }
    }
    Ext(app::kPgDn);

    // START: blank every cell, then place every character END supplies.
    Type(std::string(49, ' '));
    for (uint8_t c : end)
      if (c >= '+' && c <= 'Z') Type(std::string(1, static_cast<char>(c)));
    Ext(app::kPgDn);

    app::WordList words;
    app::ExtractWords(end, words);
    for (int w = 0; w < words.Count; ++w) {
      for (int line = rng_.Below(3); line > 0; --line) {
        Type("line " + std::to_string(w));
        Ext(app::kDown);
        ++linesTyped;
      }
      Type("\r");
    }
  }

  void DeleteAndSwap() {
    Type("d\r01\r");
    Type("s\r01\r02\r");
    Type("f\r");
  }

  int linesTyped = 0;

 private:
  void Noise() {
    if (!noise_ || !rng_.OneIn(25)) return;
    switch (rng_.Below(4)) {
      case 0: con_.Key(rng_.Byte()); break;
      case 1: con_.Extended(rng_.Byte()); break;
      case 2: con_.Key(app::kEsc); break;
      default: con_.Extended(app::kF1);
    }
  }
  void Type(const std::string& keys) {
    for (char c : keys) {
      Noise();
      con_.Key(static_cast<uint8_t>(c));
    }
  }
  void Ext(int scan) {
    Noise();
    con_.Extended(scan);
  }

  ScriptedConsole& con_;
  Rng& rng_;
  bool noise_;
};

void WriteLevelFiles(const Bytes& grid) {
  for (const auto& entry : std::filesystem::directory_iterator("."))
    std::filesystem::remove_all(entry.path());
  TempDir::Write(app::kGridFileName, grid);
  TempDir::Write(app::kScoreFileName, level_test::ScoreBytes());
  TempDir::Write(app::kBestFileName, level_test::BestBytes());
}

using testing_support::kKeysRanOut;

// The editor on the walk's keys: its exit status, or kKeysRanOut when it
// waited for a key after the last one.
int RunWalk(ScriptedConsole& console) {
  return testing_support::RunUntilKeysRunOut(console, app::RunEditor);
}

class DamagedGridTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ClearFileFaults(); }
  TempDir dir;
};

// The walk itself reaches every stage: on a sound file its layouts and
// descriptions are stored.
TEST_F(DamagedGridTest, TheWalkOnASoundFileSavesTheLevelAndItsDescriptions) {
  Rng rng(7);
  const Bytes grid = level_test::GridBytes(2);
  WriteLevelFiles(grid);
  ScriptedConsole console;
  Walk walk(console, rng, false);
  walk.Modify(grid);  // level 1 has no blank square, so END is typed anew
  console.Type("f\r");
  EXPECT_EQ(RunWalk(console), 0) << "finished with the last key";
  EXPECT_EQ(console.KeysLeft(), 0u);

  const Bytes saved = TempDir::Read(app::kGridFileName);
  ASSERT_EQ(saved.size(), grid.size());
  app::LayoutGrid end;
  ASSERT_TRUE(EndOfLevel1(saved, end));
  app::WordList words;
  app::ExtractWords(end, words);
  ASSERT_GT(words.Count, 0);
  int blanks = 0;
  for (uint8_t c : end) blanks += c == '+';
  EXPECT_EQ(blanks, 1);
  // START holds the same characters as END.
  std::vector<int> count(256, 0);
  for (int i = 0; i < 49; ++i) {
    ++count[saved[static_cast<std::size_t>(8 + (i / 7) * 8 + 1 + i % 7)]];
    --count[end[static_cast<std::size_t>(i)]];
  }
  ASSERT_GT(walk.linesTyped, 0);
  store::StoreStartUp();
  store::Table table;
  store::TAOpen(table, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
  ASSERT_TRUE(store::Store().StoreOk);
  uint8_t rec[54];
  store::TableKey key("");
  int stored = 0;
  for (store::TARead(table, rec, key, false); store::Store().StoreOk; store::TANext(table, rec, key)) {
    EXPECT_EQ(app::DescriptionLineText(rec).substr(0, 5), "line ") << key.Str();
    ++stored;
  }
  store::TAClose(table);
  EXPECT_GT(stored, 0);
  for (int c = 0; c < 256; ++c)
    if (c != ' ') {
      EXPECT_EQ(count[static_cast<std::size_t>(c)], 0) << "character " << c;
    }
}

TEST_F(DamagedGridTest, AnyGridFileEndsNormallyOrInARunTimeError) {
  int finished = 0;
  for (uint32_t seed = 1; seed <= testing_support::FuzzRounds(200); ++seed) {
    Rng rng(seed);
    const Bytes grid = DamagedGrid(rng);
    WriteLevelFiles(grid);
    const bool noise = !rng.OneIn(3);
    testing_support::ChildEnd end = testing_support::RunInChild(
        [&] {
          ScriptedConsole console;
          Walk walk(console, rng, noise);
          walk.Modify(grid);
          walk.DeleteAndSwap();
          const int status = RunWalk(console);
          // A finish with keys left over: the walk lost its step (a stray
          // Esc confirmed, a message that took a key).
          std::_Exit(status == 0 && console.KeysLeft() > 0 ? kKeysRanOut : status);
        },
        10);
    const bool ranOut = end.exited && end.status == kKeysRanOut;
    const bool stopped = end.exited && end.status == 1 && end.err.find("Run-time error") != std::string::npos;
    if (end.exited && end.status == 0) ++finished;
    else if (!ranOut && !stopped) ADD_FAILURE() << "seed " << seed << ": " << end.Describe();
  }
  // Many walks keep their step to the last key, the finish.
  EXPECT_GT(finished, 10);
}

}  // namespace
