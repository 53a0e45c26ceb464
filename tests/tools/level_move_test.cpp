// `move N M` against a model that deletes level N and inserts it at M, the
// program run on real files; and a move killed before each of its file
// changes, which the next start-up must finish or leave undone, whole.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/level_format.h"
#include "app/level_transaction.h"
#include "platform/files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_program.h"
#include "tools/assistant_commands.h"

namespace {

using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;

constexpr int kLevels = 6;
constexpr int kBlock = 120;  // one level in the grid file
constexpr int kEntry = 25;   // one scoreboard entry
const int kWithMoveFile[] = {2, 3, 5};

std::string Two(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }
std::string MoveFile(int n) { return "TSMOVE" + Two(n) + ".DAT"; }

// Level k: END and START alike, letters of its own in the first column.
Bytes Block(int k) {
  Bytes b(kBlock);
  for (int r = 0; r < 15; ++r) {
    b[r * 8] = 7;
    for (int i = 1; i <= 7; ++i) b[r * 8 + i] = ' ';
  }
  const uint8_t colours[6] = {14, 11, 2, 0, 0, 0};
  for (int i = 0; i < 6; ++i) b[1 + i] = colours[i];
  for (int half : {1, 8}) {
    b[half * 8 + 1] = static_cast<uint8_t>('A' + k);
    b[half * 8 + 2] = static_cast<uint8_t>('A' + k);
    b[(half + 6) * 8 + 7] = '+';
  }
  return b;
}

uint16_t Best(int k) { return static_cast<uint16_t>(1000 + k); }

// Entry i of level k, with the level field `field`.
Bytes Entry(int k, int i, int field) {
  Bytes e(kEntry, 0);
  e[0] = 2;
  e[1] = static_cast<uint8_t>('0' + field / 10);
  e[2] = static_cast<uint8_t>('0' + field % 10);
  const std::string name = "P" + Two(k) + "-" + std::to_string(i);
  e[3] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), e.begin() + 4);
  e[19] = 3;
  e[20] = '5';
  e[21] = static_cast<uint8_t>('0' + i);
  e[22] = '0';
  return e;
}

// The files when position p holds original level order[p - 1] (positions
// past the levels hold level p's scores, as they were).
Files Expected(const std::vector<int>& order) {
  Files f;
  Bytes grid, best, scores;
  for (int p = 1; p <= 99; ++p) {
    const int k = p <= static_cast<int>(order.size()) ? order[static_cast<std::size_t>(p - 1)] : p;
    if (p <= kLevels) {
      const Bytes b = Block(k);
      grid.insert(grid.end(), b.begin(), b.end());
    }
    best.push_back(static_cast<uint8_t>(Best(k) & 0xFF));
    best.push_back(static_cast<uint8_t>(Best(k) >> 8));
    // A moved entry takes its new place's level field.
    for (int i = 0; i < 10; ++i) {
      const Bytes e = Entry(k, i, p);
      scores.insert(scores.end(), e.begin(), e.end());
    }
    if (p <= kLevels && std::count(std::begin(kWithMoveFile), std::end(kWithMoveFile), k) != 0)
      f[MoveFile(p)] = {static_cast<uint8_t>(k), 'm'};
  }
  f["TSGRIDS.DAT"] = grid;
  f["TSBEST.DAT"] = best;
  f["TSSCR.DAT"] = scores;
  return f;
}

std::vector<int> Unmoved() {
  std::vector<int> order;
  for (int k = 1; k <= kLevels; ++k) order.push_back(k);
  return order;
}

// Delete level `from`, then insert it at `to`.
std::vector<int> DeleteAndInsert(int from, int to) {
  std::vector<int> order = Unmoved();
  order.erase(order.begin() + (from - 1));
  order.insert(order.begin() + (to - 1), from);
  return order;
}

Files Snapshot() {
  Files s;
  for (const auto& e : std::filesystem::directory_iterator("."))
    s[e.path().filename().string()] = TempDir::Read(e.path().filename().string());
  return s;
}

void Fresh() {
  for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
  for (const auto& [name, bytes] : Expected(Unmoved())) TempDir::Write(name, bytes);
}

std::string Names(const Files& f) {
  std::string text;
  for (const auto& [name, bytes] : f) text += name + "(" + std::to_string(bytes.size()) + ") ";
  return text;
}

class MoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearFileFaults();
    Fresh();
  }
  TempDir dir;
};

TEST_F(MoveTest, EveryFileEndsAsDeletingTheLevelAndInsertingItAtItsNewPlaceGives) {
  const std::pair<int, int> cases[] = {{2, 5}, {5, 2}, {1, 6}, {6, 1}, {3, 4}, {4, 3}, {2, 3}};
  for (const auto& [from, to] : cases) {
    Fresh();
    const tool_tests::ProgramEnd end =
        tool_tests::RunProgram("tessarin-files", "move " + std::to_string(from) + " " + std::to_string(to));
    EXPECT_EQ(end.status, 0) << from << " to " << to << ": " << end.err;
    const Files now = Snapshot();
    const Files expected = Expected(DeleteAndInsert(from, to));
    EXPECT_EQ(Names(now), Names(expected)) << from << " to " << to;
    for (const auto& [name, bytes] : expected)
      EXPECT_EQ(now.count(name) ? now.at(name) : Bytes{}, bytes) << name << ", " << from << " to " << to;
  }
}

TEST_F(MoveTest, AMoveThatCannotBeMadeChangesNothing) {
  const Files before = Snapshot();
  const std::pair<std::string, int> cases[] = {
      {"move 7 1", 1},   // no level 7
      {"move 1 7", 1},   // no place 7
      {"move 4 4", 0},   // already there
      {"move 1", 2},     {"move 0 2", 2}, {"move 1 2 3", 2}, {"move a 2", 2},
  };
  for (const auto& [args, status] : cases) {
    const tool_tests::ProgramEnd end = tool_tests::RunProgram("tessarin-files", args);
    EXPECT_EQ(end.status, status) << args << ": " << end.err;
    EXPECT_EQ(Snapshot(), before) << args;
  }
  TempDir::Write("TSMOVE03.TMP", {1});  // a parking name taken
  EXPECT_EQ(tool_tests::RunProgram("tessarin-files", "move 2 5").status, 1);
  std::filesystem::remove("TSMOVE03.TMP");
  EXPECT_EQ(Snapshot(), before);
  std::filesystem::remove("TSSCR.DAT");
  const tool_tests::ProgramEnd missing = tool_tests::RunProgram("tessarin-files", "move 2 5");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("TSSCR.DAT"), std::string::npos) << missing.err;
}

TEST_F(MoveTest, KilledBeforeAnyFileChangeTheNextStartUpLeavesTheMoveWhollyDoneOrUndone) {
  const Files before = Expected(Unmoved());
  const Files after = Expected(DeleteAndInsert(5, 2));
  int kills = 0, forward = 0;
  for (int64_t n = 1;; ++n) {
    Fresh();
    const testing_support::ChildEnd end = testing_support::RunInChild(
        [n] {
          platform::ArmKillBeforeChange(n);
          if (tool::MoveCommand(5, 2) != 0) std::_Exit(3);
        },
        20);
    if (end.exited) {
      ASSERT_EQ(end.status, 0) << end.Describe();
      EXPECT_EQ(Snapshot(), after);
      break;
    }
    ASSERT_EQ(end.signal, SIGKILL) << end.Describe();
    ++kills;
    // What the editor's start-up does first.
    app::ChangeFailure failure;
    ASSERT_EQ(app::RecoverLevelChange(failure), platform::kFileOk) << failure.File;
    ASSERT_EQ(app::RemoveLeftoverTempFiles(failure), platform::kFileOk) << failure.File;
    const Files now = Snapshot();
    EXPECT_TRUE(now == before || now == after) << "killed before change " << n << ": " << Names(now);
    if (now == after) ++forward;
    ASSERT_LT(n, 500);
  }
  // Three replaces, two renames, each in several steps.
  EXPECT_GE(kills, 10);
  EXPECT_GT(forward, 0);
  EXPECT_LT(forward, kills);
  std::printf("kills before a file change of a move: %d, %d of them carried forward\n", kills, forward);
}

}  // namespace
