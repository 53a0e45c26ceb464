// The companion tool, run as a program on real files in a temporary directory.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "store/store_state.h"
#include "store/table.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

struct RunResult {
  int status;
  std::string out;
};

RunResult RunTool(const std::string& args) {
  const char* dir = std::getenv("TT_BINARY_DIR");
  const std::string bin = std::string(dir ? dir : ".") + "/tessarin-files";
  FILE* p = popen((bin + " " + args + " 2>&1").c_str(), "r");
  if (p == nullptr) return {-1, ""};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int raw = pclose(p);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

void WriteDescriptions(const std::vector<std::pair<std::string, std::string>>& lines) {
  store::StoreStartUp();
  store::Table t;
  store::TACreate(t, "TSDESC.DAT", 54, "TSDESC.IDX", 8);
  ASSERT_TRUE(store::Store().StoreOk);
  for (const auto& [key, text] : lines) {
    uint8_t rec[54] = {};
    rec[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), rec + 1);
    store::TableKey k(key);
    store::TAWrite(t, rec, k);
  }
  store::TAClose(t);
}

TEST(CompanionTool, WrongUsageExitsWithTwo) {
  TempDir dir;
  EXPECT_EQ(RunTool("").status, 2);
  EXPECT_EQ(RunTool("frobnicate").status, 2);
  EXPECT_EQ(RunTool("--help").status, 0);
}

TEST(CompanionTool, InitScoresCreatesEmptyScoreFilesOnlyWhereMissing) {
  TempDir dir;
  ASSERT_EQ(RunTool("init-scores").status, 0);
  const auto scores = TempDir::Read("TSSCR.DAT");
  ASSERT_EQ(scores.size(), 990u * 25);
  // Entry 0 belongs to level 1, entry 989 to level 99.
  EXPECT_EQ(std::string(scores.begin(), scores.begin() + 3), "\x02" "01");
  EXPECT_EQ(std::string(scores.begin() + 989 * 25, scores.begin() + 989 * 25 + 3), "\x02" "99");
  EXPECT_EQ(std::string(scores.begin() + 3, scores.begin() + 10), "\x06Noname");
  EXPECT_EQ(std::string(scores.begin() + 19, scores.begin() + 25), "\x05" "10000");
  const auto best = TempDir::Read("TSBEST.DAT");
  ASSERT_EQ(best.size(), 198u);
  for (std::size_t i = 0; i < best.size(); i += 2) {
    EXPECT_EQ(best[i] | best[i + 1] << 8, 9999) << "score " << i / 2 + 1;
  }

  TempDir::Write("TSBEST.DAT", {1, 2, 3});
  ASSERT_EQ(RunTool("init-scores").status, 0);
  EXPECT_EQ(TempDir::Read("TSBEST.DAT"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(CompanionTool, CheckPassesASoundTableAndFlagsADamagedOne) {
  TempDir dir;
  EXPECT_EQ(RunTool("check").status, 1);  // no table at all

  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < 60; ++i) lines.push_back({"W" + std::to_string(100 + i) + "1", "line"});
  WriteDescriptions(lines);
  RunResult sound = RunTool("check");
  EXPECT_EQ(sound.status, 0) << sound.out;

  // Put a record that the index names onto the data file's free list.
  auto data = TempDir::Read("TSDESC.DAT");
  data[0] = 1;
  data[1] = data[2] = data[3] = 0;
  data[4] = 1;
  TempDir::Write("TSDESC.DAT", data);
  RunResult damaged = RunTool("check");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("data file"), std::string::npos) << damaged.out;
}

TEST(CompanionTool, WordsListsEveryLineInKeyOrder) {
  TempDir dir;
  WriteDescriptions({{"DOG1", "barks"}, {"CAT2", "second"}, {"CAT1", "a small cat"}});
  RunResult r = RunTool("words");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "CAT1     a small cat\n"
            "CAT2     second\n"
            "DOG1     barks\n"
            "3 lines\n");
}

TEST(CompanionTool, LevelsShowsColoursAndBothLayouts) {
  TempDir dir;
  std::vector<uint8_t> grid = {7, 14, 11, 2, 0, 0, 0, ' '};
  const char* start[7] = {"+      ", "       ", "       ", "       ", "       ", "       ", "       "};
  const char* end[7] = {"C      ", "A      ", "T      ", "+      ", "       ", "       ", "       "};
  for (const char** layout : {start, end})
    for (int c = 0; c < 7; ++c) {
      grid.push_back(7);
      for (int r = 0; r < 7; ++r) grid.push_back(static_cast<uint8_t>(layout[c][r]));
    }
  grid.push_back(7);  // a stray record after the last whole level
  for (int i = 0; i < 7; ++i) grid.push_back(' ');
  TempDir::Write("TSGRIDS.DAT", grid);

  RunResult r = RunTool("levels");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Level 01  colours 14 11 2 0 0 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  CAT+     +      \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("8 bytes after the last whole level"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 level\n"), std::string::npos) << r.out;
}

}  // namespace
