/*
 * Checks how the program ends: by a run-time error, a plain stop, a signal or an uncaught
 * exception. Each ending runs inside EXPECT_EXIT, in a child process, and is judged by its exit
 * status and its whole stderr text. Small hooks write marks to stderr, so the text shows which of
 * them ran and in what order relative to the messages. Handlers and hooks must be set up inside
 * the child's statement, before the event that ends it.
 */
#include "platform/program_stop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Text = ::testing::Matcher<const std::string&>;

// Stands in for the terminal layer: marks stderr when it runs, once only,
// as the real restore does.
void MarkRestored() {
  // The restore can run inside a signal handler, hence the volatile sig_atomic_t flag and the bare
  // write instead of stdio.
  static volatile sig_atomic_t done = 0;
  if (done) return;
  done = 1;
  const char mark[] = "[restored]\n";
  ssize_t ignored = write(2, mark, sizeof mark - 1);
  (void)ignored;
}

// Called inside the EXPECT_EXIT statements, so the handlers are installed in the child and the
// test process keeps its own.
void Arm() {
  platform::InstallStopHandlers();
  platform::SetTerminalRestore(MarkRestored);
}

TEST(RunTimeError, RestoresThenNamesOperationFileCodeAndTextWithStatus1) {
  EXPECT_EXIT(
      {
        Arm();
        platform::RunTimeError("write", "TSGRIDS.DAT", 101);
      },
      ::testing::ExitedWithCode(1),
      Text(std::string("[restored]\nRun-time error 101 during write of TSGRIDS.DAT: Disk write error\n")));
}

// With no text known for the code, the colon is left out as well.
TEST(RunTimeError, CodeWithoutTextEndsAfterTheFileName) {
  EXPECT_EXIT(
      {
        Arm();
        platform::RunTimeError("read", "TSSCR.DAT", 250);
      },
      ::testing::ExitedWithCode(1),
      Text(std::string("[restored]\nRun-time error 250 during read of TSSCR.DAT\n")));
}

TEST(StopProgram, RestoresBeforeWritingTheMessage) {
  EXPECT_EXIT(
      {
        Arm();
        platform::StopProgram(3, "bye");
      },
      ::testing::ExitedWithCode(3), Text(std::string("[restored]\nbye\n")));
  EXPECT_EXIT(
      {
        Arm();
        platform::StopProgram(0);
      },
      ::testing::ExitedWithCode(0), Text(std::string("[restored]\n")));
}

// A null restore means there is none: no mark appears, but the message and the status stay the
// same.
TEST(StopProgram, WithoutRegisteredRestoreJustStops) {
  EXPECT_EXIT(
      {
        platform::SetTerminalRestore(nullptr);
        platform::StopProgram(2, "no terminal");
      },
      ::testing::ExitedWithCode(2), Text(std::string("no terminal\n")));
}

void MarkCleanedUp() {
  const char mark[] = "[cleanup]\n";
  ssize_t ignored = write(2, mark, sizeof mark - 1);
  (void)ignored;
}

// Every signal whose default action ends the process, crash signals sent
// from outside included.
const int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,
                              SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
                              SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGTRAP, SIGSYS};

// A cleanup is registered but must not run, since safe points were not switched on: the expected
// text has no "[cleanup]". SIGTERM, number 15, ends with status 143.
TEST(StopHandlers, WithoutSafePointsEverySignalRestoresAndEndsWith128PlusItsNumber) {
  std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
  for (int sig : signals) {
    EXPECT_EXIT(
        {
          Arm();
          platform::SetSignalCleanup(MarkCleanedUp);
          kill(getpid(), sig);
          pause();
        },
        ::testing::ExitedWithCode(128 + sig), Text(std::string("[restored]\n")))
        << strsignal(sig);
  }
}

// As `kill -SIG` from a shell does it: from another process.
void SendFromOutside(int sig) {
  // Taken before the fork, as getpid in the child would give the child's own number. The wait
  // means the signal has been sent by the time this returns. The sender matters for crash signals:
  // one raised by the program itself counts as a real fault and is not held back.
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    kill(parent, sig);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

// The signal is only noted, work goes on, and EndIfSignalled then runs the cleanup, the restore
// and the exit. Status 99 would mean the signal was not noted, 98 that EndIfSignalled returned.
TEST(StopHandlers, AtASafePointTheCleanupRunsFirstAndOnlyThere) {
  for (int sig : kEndingSignals) {
    EXPECT_EXIT(
        {
          Arm();
          platform::SetSignalCleanup(MarkCleanedUp);
          platform::SetSignalSafePoints(true);
          SendFromOutside(sig);
          if (!platform::SignalPending()) _exit(99);
          const char mark[] = "[work goes on]\n";
          (void)!write(2, mark, sizeof mark - 1);
          platform::EndIfSignalled();
          _exit(98);
        },
        ::testing::ExitedWithCode(128 + sig),
        Text(std::string("[work goes on]\n[cleanup]\n[restored]\n")))
        << strsignal(sig);
  }
}

// The second signal gives the status: 129 for SIGHUP, not 143 for the SIGTERM still waiting.
TEST(StopHandlers, ASecondSignalBeforeTheSafePointEndsAtOnceWithoutCleanup) {
  EXPECT_EXIT(
      {
        Arm();
        platform::SetSignalCleanup(MarkCleanedUp);
        platform::SetSignalSafePoints(true);
        kill(getpid(), SIGTERM);
        kill(getpid(), SIGHUP);
        pause();
      },
      ::testing::ExitedWithCode(128 + SIGHUP), Text(std::string("[restored]\n")));
}

TEST(StopHandlers, ARealFaultEndsAtOnceWithoutCleanup) {
  EXPECT_EXIT(
      {
        Arm();
        platform::SetSignalCleanup(MarkCleanedUp);
        platform::SetSignalSafePoints(true);
        raise(SIGSEGV);  // raised by the program itself: the program is not sound
        pause();
      },
      ::testing::ExitedWithCode(128 + SIGSEGV), Text(std::string("[restored]\n")));
}

// Both signals must be survived, and a write to a pipe without a reader must then fail with EPIPE.
// Status 5 means success, 96 and 97 tell the failures apart, and the empty text shows that no
// restore ran.
TEST(StopHandlers, BrokenPipesAndFileSizeLimitsAreErrorsNotTheEnd) {
  EXPECT_EXIT(
      {
        Arm();
        kill(getpid(), SIGPIPE);
        kill(getpid(), SIGXFSZ);
        int fds[2];
        if (pipe(fds) != 0) _exit(97);
        close(fds[0]);
        bool failed = write(fds[1], "x", 1) < 0 && errno == EPIPE;
        _exit(failed ? 5 : 96);
      },
      ::testing::ExitedWithCode(5), Text(std::string("")));
}

TEST(StopHandlers, UncaughtExceptionRestoresAndReportsIt) {
  EXPECT_EXIT(
      {
        Arm();
        // gtest catches what escapes the statement; this is what the
        // runtime does with an exception nobody catches
        try {
          throw std::runtime_error("boom");
        } catch (...) {
          // Called within the catch block, where the exception is still current, so that its text
          // "boom" can be reported.
          std::terminate();
        }
      },
      ::testing::ExitedWithCode(128 + SIGABRT),
      Text(std::string("[restored]\nStopped by an unexpected error: boom\n")));
}

}  // namespace
