#include "platform/program_stop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace {

using Text = ::testing::Matcher<const std::string&>;

// Stands in for the terminal layer: marks stderr when it runs, once only,
// as the real restore does.
void MarkRestored() {
  static volatile sig_atomic_t done = 0;
  if (done) return;
  done = 1;
  const char mark[] = "[restored]\n";
  ssize_t ignored = write(2, mark, sizeof mark - 1);
  (void)ignored;
}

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

TEST(StopProgram, WithoutRegisteredRestoreJustStops) {
  EXPECT_EXIT(
      {
        platform::SetTerminalRestore(nullptr);
        platform::StopProgram(2, "no terminal");
      },
      ::testing::ExitedWithCode(2), Text(std::string("no terminal\n")));
}

TEST(StopHandlers, SignalsRestoreAndThenActAsBefore) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
    EXPECT_EXIT(
        {
          Arm();
          kill(getpid(), sig);
          pause();
        },
        ::testing::KilledBySignal(sig), Text(std::string("[restored]\n")))
        << strsignal(sig);
  }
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
          std::terminate();
        }
      },
      ::testing::KilledBySignal(SIGABRT),
      Text(std::string("[restored]\nStopped by an unexpected error: boom\n")));
}

}  // namespace
