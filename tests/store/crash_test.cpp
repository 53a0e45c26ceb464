// Kill tests of the description table: a child drives the real table code
// through a fixed list of mixed operations and is killed just before its
// n-th file change, for every n over the whole list, and at random moments.
// After each kill the next TAOpen must roll back whatever was cut short: the
// table passes the checker, holds every operation the child reported done
// and nothing else (the one in flight wholly there or wholly not), and no
// journal entry remains after a close.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "store/status.h"
#include "store/table.h"
#include "tests/store/store_fixture.h"
#include "tests/store/table_ops.h"
#include "tests/support/random_kill.h"
#include "tests/support/child_process.h"

namespace {

using namespace store_test;
using testing_support::TempDir;

constexpr const char* kDat = "K.DAT";
constexpr const char* kIdx = "K.IDX";
constexpr const char* kJnl = "K.JNL";
constexpr int kShards = 6;

const std::vector<TableOp>& Ops() {
  static const std::vector<TableOp> ops = MixedTableOps();
  return ops;
}

// models[c]: the table after the first c operations.
const std::vector<TableModel>& Models() {
  static const std::vector<TableModel> models = [] {
    std::vector<TableModel> m(1);
    for (const TableOp& op : Ops()) {
      m.push_back(m.back());
      ApplyToModel(m.back(), op);
    }
    return m;
  }();
  return models;
}

// The child's side: open, then every operation, each reported done on `fd`
// by its number, then close.
[[noreturn]] void DriveTable(int fd, int64_t killAt) {
  store::StoreStartUp();
  store::Table t;
  store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
  if (!store::Status().StoreOk) std::_Exit(4);
  platform::ArmKillBeforeChange(killAt);
  const int64_t before = platform::FileChangeCount();
  for (std::size_t i = 0; i < Ops().size(); ++i) {
    RunTableOp(t, Ops()[i]);
    uint32_t done = static_cast<uint32_t>(i + 1);
    if (write(fd, &done, sizeof done) != sizeof done) std::_Exit(5);
  }
  store::TAClose(t);
  const int64_t changes = platform::FileChangeCount() - before;
  if (write(fd, &changes, sizeof changes) != sizeof changes) std::_Exit(5);
  std::_Exit(0);
}

// What the child reported: the operations done (and the changes made, when
// it ran to the end).
struct Report {
  uint32_t done = 0;
  int64_t changes = -1;
};

Report ReadReport(int fd, bool finished) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  Report r;
  std::size_t words = bytes.size() / 4;
  if (finished && bytes.size() >= 8) words = (bytes.size() - 8) / 4;
  // A kill after the child wrote its whole report, just before it ended,
  // leaves the count of changes behind the operations: every one was done.
  r.done = static_cast<uint32_t>(std::min(words, Ops().size()));
  if (finished && bytes.size() >= 8) std::memcpy(&r.changes, bytes.data() + bytes.size() - 8, 8);
  return r;
}

// Runs the child; killAt 0 and delay 0: to the end. With a delay the parent
// kills it after that many microseconds.
Report RunChild(int64_t killAt, int delayMicros, bool& killed) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(20);
    DriveTable(fds[1], killAt);
  }
  close(fds[1]);
  if (delayMicros > 0) testing_support::SignalAfter(pid, delayMicros, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  Report r = ReadReport(fds[0], WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fds[0]);
  if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    r.done = UINT32_MAX;  // ended some other way
  return r;
}

// Empty when the table after a kill is as it must be.
std::string Verify(uint32_t done) {
  testing_support::ChildEnd end = testing_support::RunInChild(
      [&] {
        store::StoreStartUp();
        store::Table t;
        store::TAOpen(t, kDat, kOpsRecSize, kIdx, 8);
        auto fail = [](const std::string& why) {
          std::fprintf(stderr, "%s\n", why.c_str());
          std::fflush(stderr);
          std::_Exit(1);
        };
        if (!store::Status().StoreOk) fail("the table does not open");
        for (const std::string& p : store::CheckTableFiles(kDat, kOpsRecSize, kIdx, 8)) fail("checker: " + p);
        TableModel found;
        uint8_t rec[kOpsRecSize];
        store::TableKey key("");
        store::TARead(t, rec, key, false);
        while (store::Status().StoreOk) {
          found[key.Str()] = std::string(reinterpret_cast<const char*>(rec), strnlen(reinterpret_cast<const char*>(rec), kOpsRecSize));
          store::TANext(t, rec, key);
        }
        const bool before = found == Models()[done];
        const bool after = done < Ops().size() && found == Models()[done + 1];
        if (!before && !after)
          fail("holds " + std::to_string(found.size()) + " keys, neither the table after operation " +
               std::to_string(done) + " nor after the next");
        store::TAClose(t);
        if (TempDir::Exists(kJnl) && !TempDir::Read(kJnl).empty()) fail("a journal entry remains after a close");
      },
      20);
  return end.exited && end.status == 0 ? "" : end.Describe();
}

class CrashTest : public StoreTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    store::Table t;
    store::TACreate(t, kDat, kOpsRecSize, kIdx, 8);
    store::TAClose(t);
    emptyData = TempDir::Read(kDat);
    emptyIndex = TempDir::Read(kIdx);
  }
  void Reset() {
    TempDir::Write(kDat, emptyData);
    TempDir::Write(kIdx, emptyIndex);
    std::remove(kJnl);
  }
  Report FullRun() {
    Reset();
    bool killed = false;
    Report r = RunChild(0, 0, killed);
    EXPECT_FALSE(killed);
    EXPECT_EQ(r.done, Ops().size());
    return r;
  }
  Bytes emptyData, emptyIndex;
};

TEST_P(CrashTest, KilledBeforeEachFileChangeRollsBackWhole) {
  const Report full = FullRun();
  ASSERT_GT(full.changes, 1000) << "the list makes enough changes to kill in";
  int kills = 0, failures = 0;
  for (int64_t n = 1 + GetParam(); n <= full.changes; n += kShards) {
    Reset();
    bool killed = false;
    Report r = RunChild(n, 0, killed);
    ASSERT_TRUE(killed) << "kill before change " << n;
    ++kills;
    std::string fault = Verify(r.done);
    if (!fault.empty() && ++failures <= 5)
      ADD_FAILURE() << "killed before change " << n << " after " << r.done << " operations: " << fault;
  }
  EXPECT_EQ(failures, 0) << "of " << kills << " kills";
  std::printf("shard %d: %d kills, %d failures\n", GetParam(), kills, failures);
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashTest, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int>& shard) { return "Shard" + std::to_string(shard.param); });

class RandomKillTest : public CrashTest {};

TEST_F(RandomKillTest, KilledAtRandomMomentsRollsBackWhole) {
  testing_support::KillMoments moments(
      testing_support::QuickestRunMicros([] {}, [this] { FullRun(); }));
  int kills = 0, failures = 0;
  for (unsigned round = 0; round < testing_support::FuzzRounds(120); ++round) {
    Reset();
    bool killed = false;
    Report r = RunChild(0, static_cast<int>(moments.Next()), killed);
    ASSERT_NE(r.done, UINT32_MAX) << "the child ended in neither a kill nor success";
    if (!killed) continue;
    ++kills;
    std::string fault = Verify(r.done);
    if (!fault.empty() && ++failures <= 5)
      ADD_FAILURE() << "random kill after " << r.done << " operations: " << fault;
  }
  EXPECT_GT(kills, 60);
  EXPECT_EQ(failures, 0) << "of " << kills << " kills";
  std::printf("%d random kills, %d failures\n", kills, failures);
}

}  // namespace
