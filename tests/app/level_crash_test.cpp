// Delete, Swap and SaveLevel killed at every file change and at random
// moments: after the next start-up, every level file and move file is wholly
// as before the operation in flight or wholly as after it, and no temp file,
// parked move file or intent record remains. A stop signal (SIGTERM) at a
// random moment is held until the operation has finished, so there is
// nothing to recover.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/editor_state.h"
#include "app/level_delete.h"
#include "app/level_select.h"
#include "app/level_swap.h"
#include "app/level_transaction.h"
#include "app/main_loop.h"
#include "platform/files.h"
#include "screen/console.h"
#include "screen/screen_kit.h"
#include "tests/app/level_actions.h"
#include "tests/app/level_fixture.h"
#include "tests/support/random_kill.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace {

using level_test::Bytes;
using testing_support::TempDir;

// Every file the level operations own, by name; the description table that
// the start-up creates is not one of them.
using Snapshot = std::map<std::string, Bytes>;
Snapshot TakeSnapshot() {
  Snapshot s;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name == "TSDESC.DAT" || name == "TSDESC.IDX") continue;
    s[name] = TempDir::Read(name);
  }
  return s;
}

std::string Describe(const Snapshot& s) {
  std::string text;
  for (const auto& [name, bytes] : s) text += name + "(" + std::to_string(bytes.size()) + ") ";
  return text;
}

void Fresh() {
  for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
  TempDir::Write("TSGRIDS.DAT", level_test::GridBytes(6));
  TempDir::Write("TSSCR.DAT", level_test::ScoreBytes());
  TempDir::Write("TSBEST.DAT", level_test::BestBytes());
  for (int k : {2, 3, 5, 6}) TempDir::Write(app::MoveFileName(k), {static_cast<uint8_t>(k), 'm'});
}

struct Op {
  const char* what;
  void (*run)();
};

using level_test::CreateLevel;
using level_test::DeleteLevel;
using level_test::ModifyLevel;
using level_test::SwapLevels;

const std::vector<Op> kListA = {
    {"delete 2", [] { DeleteLevel("02"); }},
    {"swap 1 and 4", [] { SwapLevels("01", "04"); }},
    {"modify 3", [] { ModifyLevel("03", 'Q'); }},
    {"delete 5", [] { DeleteLevel("05"); }},
};
const std::vector<Op> kListB = {
    {"swap 2 and 5", [] { SwapLevels("02", "05"); }},
    {"swap 6 and 3", [] { SwapLevels("06", "03"); }},
    {"delete 1", [] { DeleteLevel("01"); }},
    {"create", [] { CreateLevel('S'); }},
    {"delete 6", [] { DeleteLevel("06"); }},
};

// The editor started and its main screen open, as when an action runs.
void StartOnMainScreen(testing_support::ScriptedConsole& console) {
  screen::SetConsole(&console);
  app::ResetEditorState();
  app::StartEditor();
  app::OpenMainScreen();
}

// The directory after each operation of the list, run whole: states[i] is
// the state once i operations are done.
std::vector<Snapshot> States(const std::vector<Op>& ops) {
  Fresh();
  testing_support::ScriptedConsole console;
  StartOnMainScreen(console);
  std::vector<Snapshot> states{TakeSnapshot()};
  for (const Op& op : ops) {
    op.run();
    states.push_back(TakeSnapshot());
  }
  screen::ScreenKitShutDown();
  screen::SetConsole(nullptr);
  return states;
}

struct ChildRun {
  pid_t pid;
  int done;  // read end of the pipe the child reports finished operations on
};

// Runs `body` in a child, which may report progress by writing bytes to
// the pipe it is given.
template <typename Body>
ChildRun StartChildWith(Body body) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    alarm(20);
    body(fds[1]);
    std::_Exit(0);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Runs the list in a child, which writes one byte after each operation and
// first kills itself before its `killAt`-th file change (0: never).
ChildRun StartChild(const std::vector<Op>& ops, int64_t killAt) {
  return StartChildWith([&](int done) {
    testing_support::ScriptedConsole console;
    StartOnMainScreen(console);
    platform::ArmKillBeforeChange(killAt);
    for (const Op& op : ops) {
      op.run();
      if (write(done, "+", 1) != 1) std::_Exit(9);
    }
  });
}

template <typename Body>
ChildRun StartChildDoing(Body body) {
  return StartChildWith([&](int) { body(); });
}

struct ChildEnd {
  int status;     // raw waitpid status
  int completed;  // operations reported finished
};

ChildEnd WaitChild(const ChildRun& run) {
  int status = 0;
  while (waitpid(run.pid, &status, 0) < 0) {
  }
  int completed = 0;
  char buf[16];
  ssize_t n;
  while ((n = read(run.done, buf, sizeof buf)) > 0) completed += static_cast<int>(n);
  close(run.done);
  return {status, completed};
}

// The next start-up of the editor, which finishes what it finds, then Finish.
void StartUpAndFinish() {
  testing_support::ScriptedConsole console;
  console.Type("f\r");
  screen::SetConsole(&console);
  const int status = app::RunEditor();
  screen::SetConsole(nullptr);
  EXPECT_EQ(status, 0);
}

// Wholly before or wholly after the operation in flight.
void ExpectWhole(const std::vector<Snapshot>& states, int completed, const std::string& what) {
  const Snapshot now = TakeSnapshot();
  const bool before = now == states[static_cast<std::size_t>(completed)];
  const bool after = static_cast<std::size_t>(completed) + 1 < states.size() &&
                     now == states[static_cast<std::size_t>(completed) + 1];
  EXPECT_TRUE(before || after) << what << ": " << completed << " done; now " << Describe(now)
                               << "; before " << Describe(states[static_cast<std::size_t>(completed)]);
}

class LevelCrashTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ClearFileFaults(); }
  TempDir dir;
};

TEST_F(LevelCrashTest, KilledBeforeAnyFileChangeEveryLevelFileIsWhollyOldOrNew) {
  int kills = 0;
  for (const std::vector<Op>* ops : {&kListA, &kListB}) {
    const std::vector<Snapshot> states = States(*ops);
    ASSERT_NE(states.front(), states.back());
    for (int64_t n = 1;; ++n) {
      Fresh();
      const ChildEnd end = WaitChild(StartChild(*ops, n));
      if (WIFEXITED(end.status)) {
        ASSERT_EQ(WEXITSTATUS(end.status), 0);
        ASSERT_EQ(end.completed, static_cast<int>(ops->size()));
        EXPECT_EQ(TakeSnapshot(), states.back());
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGKILL) << "change " << n;
      ++kills;
      StartUpAndFinish();
      ExpectWhole(states, end.completed, "killed before change " + std::to_string(n));
      ASSERT_LT(n, 1000) << "the lists never end";
    }
  }
  EXPECT_GE(kills, 100);
  std::printf("kills before a file change: %d\n", kills);
}

// A start-up killed while it finishes an earlier change finishes it the next
// time: each step looks whether it is already done.
TEST_F(LevelCrashTest, AStartUpKilledWhileFinishingAChangeFinishesItNextTime) {
  const std::vector<Op> ops = {kListB[0], kListB[2]};  // a swap and a delete with move files
  int kills = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const std::vector<Op> one = {ops[i]};
    // The files as they are before and after the operation.
    std::vector<Snapshot> states = States(std::vector<Op>(ops.begin(), ops.begin() + i + 1));
    states.erase(states.begin(), states.end() - 2);
    for (int64_t n = 1;; ++n) {
      Fresh();
      if (i > 0) WaitChild(StartChild(std::vector<Op>(ops.begin(), ops.begin() + i), 0));
      const ChildEnd end = WaitChild(StartChild(one, n));
      if (WIFEXITED(end.status)) break;
      if (!TempDir::Exists("TSLEVELS.JNL")) continue;  // killed before the record was in place
      for (int64_t m = 1;; ++m) {
        const Snapshot killedAt = TakeSnapshot();
        // What the start-up runs before it opens anything else.
        const ChildRun recovery = StartChildDoing([m] {
          app::ChangeFailure failure;
          platform::ArmKillBeforeChange(m);
          if (app::RecoverLevelChange(failure) != platform::kFileOk ||
              app::RemoveLeftoverTempFiles(failure) != platform::kFileOk)
            std::_Exit(1);
        });
        const ChildEnd recovered = WaitChild(recovery);
        if (WIFEXITED(recovered.status)) {
          EXPECT_EQ(WEXITSTATUS(recovered.status), 0);
          break;
        }
        ++kills;
        StartUpAndFinish();
        EXPECT_EQ(TakeSnapshot(), states[1])
            << "change " << n << ", start-up killed at " << m << ": a change whose record was in place goes forward";
        // Back to the moment of the first kill for the next m.
        for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
        for (const auto& [name, bytes] : killedAt) TempDir::Write(name, bytes);
        ASSERT_LT(m, 200);
      }
      ASSERT_LT(n, 200);
    }
  }
  EXPECT_GE(kills, 20);
  std::printf("start-ups killed while finishing: %d\n", kills);
}

TEST_F(LevelCrashTest, KilledOrStoppedAtRandomMomentsEveryLevelFileIsWhollyOldOrNew) {
  const std::vector<Snapshot> states = States(kListB);
  const long whole = testing_support::QuickestRunMicros(
      [] { Fresh(); }, [] { WaitChild(StartChild(kListB, 0)); });
  testing_support::KillMoments moments(whole * 3 / 4 + 1);
  int kills = 0, stops = 0;
  for (int round = 0; round < 90; ++round) {
    const bool stop = round % 3 == 2;  // every third a SIGTERM
    Fresh();
    const ChildRun run = StartChild(kListB, 0);
    testing_support::SignalAfter(run.pid, moments.Next(), stop ? SIGTERM : SIGKILL);
    const ChildEnd end = WaitChild(run);
    if (WIFEXITED(end.status)) continue;  // it had finished
    ASSERT_TRUE(WIFSIGNALED(end.status)) << "round " << round;
    if (stop) {
      ++stops;
      // Held until the operation ended: nothing is left to finish.
      ExpectWhole(states, end.completed, "stopped in round " + std::to_string(round));
      const Snapshot now = TakeSnapshot();
      EXPECT_EQ(now.count("TSLEVELS.JNL"), 0u);
    } else {
      ++kills;
      StartUpAndFinish();
      ExpectWhole(states, end.completed, "killed in round " + std::to_string(round));
    }
  }
  EXPECT_GE(kills + stops, 40);
  std::printf("random kills: %d, random stops: %d\n", kills, stops);
}

}  // namespace
