// An import is one change across the grid file and the description table:
// killed before any of its file changes, the directory holds the old level
// set with the old descriptions or the new set with the new ones, once the
// next start has finished what the kill left (the editor's start-up steps:
// the level change carried forward, the table's journal replayed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/level_format.h"
#include "app/level_transaction.h"
#include "platform/files.h"
#include "store/status.h"
#include "store/table.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"
#include "tools/dir_files.h"

namespace {

using tool_tests::kDemo;

using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;


std::string Text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a level set is, as the editor's next start will find it.
struct State {
  Bytes grid;
  std::map<std::string, std::string> lines;
  bool operator==(const State&) const = default;
};

State Settle() {
  app::ChangeFailure failure;
  EXPECT_EQ(app::RecoverLevelChange(failure), 0) << failure.File;
  store::StoreStartUp();
  store::Table t;
  store::TAOpen(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName, app::kDescKeyLength);
  EXPECT_TRUE(store::Status().StoreOk);
  State s;
  uint8_t rec[54];
  store::TableKey key;
  for (store::TANext(t, rec, key); store::Status().StoreOk; store::TANext(t, rec, key))
    s.lines[key.Str()] = std::string(reinterpret_cast<char*>(rec + 1), rec[0]);
  store::TAClose(t);
  s.grid = TempDir::Read(app::kGridFileName);
  return s;
}

void Quiet(const std::function<void()>& f) {
  // The tool reports on stderr; the test's output stays readable.
  fflush(stderr);
  const int saved = dup(2);
  FILE* null = freopen("/dev/null", "w", stderr);
  (void)null;
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
}

TEST(ImportCrash, AKillAtEveryChangeLeavesTheOldSetOrTheNewOneWhole) {
  TempDir dir;
  // The new text: fewer levels, one word's lines changed, one word dropped, one added.
  std::string text = Text(kDemo);
  const std::size_t level3 = text.find("\nlevel 3\n"), words = text.find("\nword ");
  ASSERT_NE(level3, std::string::npos);
  ASSERT_NE(words, std::string::npos);
  text = text.substr(0, level3 + 1) + text.substr(words + 1);
  const std::size_t cat = text.find("word CAT\n");
  ASSERT_NE(cat, std::string::npos);
  text.insert(cat, "word ZEBRA\n1 Striped horse.\n\n");
  std::ofstream("new.txt") << text;

  Quiet([] {
    ASSERT_EQ(tool::Init(), 0);
    ASSERT_EQ(tool::Import(kDemo), 0);
  });
  const State before = Settle();
  std::map<std::string, Bytes> files;
  for (const char* name : {"TSGRIDS.DAT", "TSDESC.DAT", "TSDESC.IDX", "TSSCR.DAT", "TSBEST.DAT"})
    files[name] = TempDir::Read(name);
  auto restore = [&] {
    for (const auto& [name, bytes] : files) TempDir::Write(name, bytes);
    for (const char* name : {"TSDESC.JNL", "TSLEVELS.JNL"}) std::remove(name);
  };
  Quiet([] { ASSERT_EQ(tool::Import("new.txt"), 0); });
  const State after = Settle();
  ASSERT_NE(before, after);
  ASSERT_EQ(after.lines.count("ZEBRA1"), 1u);

  int kills = 0;
  for (int n = 1;; ++n) {
    restore();
    testing_support::ChildEnd end = testing_support::RunInChild(
        [&] {
          platform::ArmKillBeforeChange(n);
          Quiet([] { std::_Exit(tool::Import("new.txt") == 0 ? 7 : 8); });
        },
        30);
    const State now = Settle();
    EXPECT_TRUE(now == before || now == after) << "killed before change " << n;
    if (end.exited) {
      EXPECT_EQ(end.status, 7) << end.err;
      EXPECT_EQ(now, after) << "the import returned";
      break;
    }
    ASSERT_EQ(end.signal, SIGKILL) << end.Describe();
    ++kills;
    ASSERT_LT(n, 500);
  }
  EXPECT_GT(kills, 5);
}

}  // namespace
