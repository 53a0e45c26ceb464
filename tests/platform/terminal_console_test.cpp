#include "platform/terminal_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/program_stop.h"

namespace {

using platform::TerminalConsole;

// A pseudo-terminal: the console holds the slave side, the test plays the
// terminal on the master side.
class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COLORTERM");
    unsetenv("NO_COLOR");
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  // Everything the console has written so far.
  std::string Drain() {
    std::string got;
    pollfd p{master_, POLLIN, 0};
    char buffer[8192];
    while (poll(&p, 1, 30) > 0) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  termios Mode() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  static void Put(TerminalConsole& c, int column, int row, uint8_t ch, uint8_t attr) {
    c.Cells()[(row - 1) * 160 + (column - 1) * 2] = ch;
    c.Cells()[(row - 1) * 160 + (column - 1) * 2 + 1] = attr;
  }
  static bool Has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
  }

  int master_ = -1, slave_ = -1;
};

TEST_F(TerminalConsoleTest, HoldsTheTerminalRawAndGivesItBackOnDestruction) {
  termios before = Mode();
  {
    TerminalConsole console(slave_, slave_);
    termios raw = Mode();
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ISIG);  // Ctrl+C must arrive as a key
    EXPECT_FALSE(raw.c_iflag & IXON);  // and Ctrl+S, Ctrl+Q too
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    std::string entered = Drain();
    EXPECT_TRUE(Has(entered, "\x1b[?1049h"));
    EXPECT_TRUE(Has(entered, "\x1b[?7l"));
  }
  termios after = Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  std::string left = Drain();
  EXPECT_TRUE(Has(left, "\x1b[0m"));
  EXPECT_TRUE(Has(left, "\x1b[?25h"));
  EXPECT_TRUE(Has(left, "\x1b[?7h"));
  EXPECT_TRUE(Has(left, "\x1b[>4m"));  // the keyboard mode it switched on
  EXPECT_EQ(left.substr(left.size() - 8), "\x1b[?1049l");
}

TEST_F(TerminalConsoleTest, PresentsTheCellsWhenWaitingAndThenOnlyWhatChanged) {
  TerminalConsole console(slave_, slave_);
  console.SetCursorShape(8, 0);
  Drain();
  Put(console, 3, 2, 'A', 0x1E);
  EXPECT_EQ(Drain(), "");  // writing cells shows nothing by itself
  EXPECT_FALSE(console.KeyWaiting());
  std::string first = Drain();
  EXPECT_TRUE(Has(first, "\x1b[2J"));
  EXPECT_TRUE(Has(first, "\x1b[0;93;44mA"));
  Put(console, 3, 2, 0x1B, 0x1E);  // an escape byte is drawn as its arrow glyph
  console.Wait(0);
  EXPECT_EQ(Drain(), "\x1b[2;3H\x1b[0;93;44m\u2190");
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(Drain(), "");
}

TEST_F(TerminalConsoleTest, VideoOffBlanksTheScreenButKeepsTheCells) {
  TerminalConsole console(slave_, slave_);
  Put(console, 1, 1, 'Z', 0x07);
  console.KeyWaiting();
  Drain();
  console.SetVideo(false);
  console.KeyWaiting();
  std::string dark = Drain();
  EXPECT_FALSE(Has(dark, "Z"));
  EXPECT_TRUE(Has(dark, "\x1b[?25l"));
  EXPECT_EQ(console.Cells()[0], 'Z');
  console.SetVideo(true);
  console.KeyWaiting();
  EXPECT_TRUE(Has(Drain(), "Z"));
}

TEST_F(TerminalConsoleTest, TypedKeysDecodeInOrderAndLoneEscArrivesAfterItsWait) {
  TerminalConsole console(slave_, slave_);
  Send("\x1b[Aq\x1b[13;5u\x7f\x03");
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), 72);
  EXPECT_EQ(console.ReadKey(), 'q');
  EXPECT_FALSE(console.CtrlHeld());
  EXPECT_EQ(console.ReadKey(), 13);
  EXPECT_TRUE(console.CtrlHeld());
  EXPECT_EQ(console.ReadKey(), 8);
  EXPECT_FALSE(console.CtrlHeld());
  EXPECT_EQ(console.ReadKey(), 3);
  Send("\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(console.ReadKey(), 27);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(TerminalConsoleTest, KeyWaitingSeesALoneEscOnlyAfterItsWait) {
  TerminalConsole console(slave_, slave_);
  Send("\x1b");
  int polls = 0;
  while (!console.KeyWaiting() && polls < 100) ++polls;
  EXPECT_GE(polls, 1);
  EXPECT_LT(polls, 100);
  EXPECT_EQ(console.ReadKey(), 27);
}

TEST_F(TerminalConsoleTest, EachSoundRingsTheBellOnceAndTheClickIsSilent) {
  TerminalConsole console(slave_, slave_);
  Drain();
  for (int hz : {400, 750, 500}) {  // a warning beep
    console.StartTone(hz);
    console.Wait(1);
  }
  console.StopTone();
  console.StartTone(2000);  // key click
  console.Wait(1);
  console.StopTone();
  std::string got = Drain();
  EXPECT_EQ(std::count(got.begin(), got.end(), '\a'), 1);
  console.StartTone(800);  // error tone
  console.Wait(1);
  console.StopTone();
  got = Drain();
  EXPECT_EQ(std::count(got.begin(), got.end(), '\a'), 1);
}

TEST_F(TerminalConsoleTest, LinuxConsoleGetsPitchAndLengthBeforeTheBell) {
  setenv("TERM", "linux", 1);
  TerminalConsole console(slave_, slave_);
  Drain();
  console.StartTone(400);
  console.Wait(100);
  console.StopTone();
  EXPECT_TRUE(Has(Drain(), "\x1b[10;400]\x1b[11;100]\a"));
}

TEST_F(TerminalConsoleTest, MonochromeFromEnvironment) {
  {
    TerminalConsole console(slave_, slave_);
    EXPECT_FALSE(console.IsMonochrome());
  }
  setenv("NO_COLOR", "1", 1);
  TerminalConsole console(slave_, slave_);
  EXPECT_TRUE(console.IsMonochrome());
}

TEST_F(TerminalConsoleTest, SmallTerminalShowsANoticeUntilEnlargedThenRepaintsInFull) {
  TerminalConsole console(slave_, slave_);
  Put(console, 80, 25, 'E', 0x07);
  console.KeyWaiting();
  Drain();
  Resize(60, 20);
  std::thread waiter([&] { console.KeyWaiting(); });
  std::string seen;
  for (int i = 0; i < 100 && !Has(seen, "Please enlarge"); ++i) seen += Drain();
  EXPECT_TRUE(Has(seen, "Please enlarge the terminal"));
  Resize(80, 25);
  waiter.join();
  std::string repaint = Drain();
  EXPECT_TRUE(Has(repaint, "\x1b[2J"));
  EXPECT_TRUE(Has(repaint, "E"));
}

TEST_F(TerminalConsoleTest, StopsRestoreTheTerminal) {
  EXPECT_EXIT(
      {
        TerminalConsole console(slave_, slave_);
        kill(getpid(), SIGTERM);
        pause();
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(Mode().c_lflag & ICANON);
  EXPECT_TRUE(Has(Drain(), "\x1b[?1049l"));

  EXPECT_EXIT(
      {
        TerminalConsole console(slave_, slave_);
        platform::RunTimeError("read", "TSGRIDS.DAT", 100);
      },
      ::testing::ExitedWithCode(1), "Run-time error 100 during read of TSGRIDS.DAT");
  EXPECT_TRUE(Mode().c_lflag & ICANON);
  EXPECT_TRUE(Has(Drain(), "\x1b[?1049l"));
}

// A child holds the terminal and reads keys until "x", in a process group of
// its own when asked (so that a stop is not dropped). It keeps no master
// side open and has an alarm, so a failed test never leaves it behind.
pid_t StartHolder(int master, int slave, bool ownGroup) {
  pid_t child = fork();
  if (child == 0) {
    close(master);
    alarm(20);
    if (ownGroup) setpgid(0, 0);
    {
      TerminalConsole console(slave, slave);
      console.Cells()[4 * 160 + 8] = 'Q';
      while (console.ReadKey() != 'x') {
      }
    }
    _exit(0);
  }
  return child;
}

TEST_F(TerminalConsoleTest, AStopGivesTheTerminalBackAndContinuingTakesItAndRepaints) {
  std::string seen;
  pid_t child = StartHolder(master_, slave_, true);
  for (int i = 0; i < 100 && !Has(seen, "Q"); ++i) seen += Drain();
  ASSERT_TRUE(Has(seen, "Q"));
  EXPECT_FALSE(Mode().c_lflag & ICANON);

  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(Mode().c_lflag & ICANON);
  EXPECT_TRUE(Mode().c_lflag & ECHO);
  std::string left = Drain();
  EXPECT_TRUE(Has(left, "\x1b[?1049l"));
  EXPECT_TRUE(Has(left, "\x1b[?25h"));

  kill(child, SIGCONT);
  seen.clear();
  for (int i = 0; i < 100 && !Has(seen, "Q"); ++i) seen += Drain();
  EXPECT_TRUE(Has(seen, "\x1b[?1049h"));
  EXPECT_TRUE(Has(seen, "\x1b[2J"));  // drawn in full, not by difference
  EXPECT_TRUE(Has(seen, "Q"));
  EXPECT_FALSE(Mode().c_lflag & ICANON);

  Send("x");
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Mode().c_lflag & ICANON);
}

TEST_F(TerminalConsoleTest, AStopTheSystemDropsLeavesTheTerminalHeld) {
  // The holder's parent ends at once, which orphans its process group: the
  // system then ignores a stop, and no continue will follow.
  int pidPipe[2];
  ASSERT_EQ(pipe(pidPipe), 0);
  pid_t parent = fork();
  if (parent == 0) {
    setpgid(0, 0);
    pid_t holder = StartHolder(master_, slave_, false);
    (void)!write(pidPipe[1], &holder, sizeof holder);
    _exit(0);
  }
  pid_t holder = -1;
  ASSERT_EQ(read(pidPipe[0], &holder, sizeof holder), static_cast<ssize_t>(sizeof holder));
  close(pidPipe[0]);
  close(pidPipe[1]);
  waitpid(parent, nullptr, 0);
  std::string seen;
  for (int i = 0; i < 100 && !Has(seen, "Q"); ++i) seen += Drain();
  ASSERT_TRUE(Has(seen, "Q"));

  kill(holder, SIGTSTP);
  seen.clear();
  for (int i = 0; i < 100 && !Has(seen, "Q"); ++i) seen += Drain();
  EXPECT_TRUE(Has(seen, "\x1b[?1049l"));
  EXPECT_TRUE(Has(seen.substr(seen.rfind("\x1b[?1049l")), "\x1b[?1049h"));
  EXPECT_TRUE(Has(seen, "Q"));
  EXPECT_FALSE(Mode().c_lflag & ICANON);

  Send("x");
  for (int i = 0; i < 100 && !(Mode().c_lflag & ICANON); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Mode().c_lflag & ICANON);
}

TEST(EnlargeNotice, SaysTheMostThatFitsOnTheLine) {
  struct Case {
    int columns, rows;
    std::string notice;
  } cases[] = {
      {79, 25, "Please enlarge the terminal to at least 80 columns by 25 rows (now 79 by 25)."},
      {60, 20, "Please enlarge the terminal to 80x25 (now 60x20)."},
      {40, 10, "Enlarge to 80x25 (now 40x10)"},
      {20, 5, "Need 80x25"},
      {4, 2, "Need"},
  };
  for (const Case& c : cases) {
    std::string got = platform::EnlargeNotice(c.columns, c.rows);
    EXPECT_EQ(got, c.notice) << c.columns;
    EXPECT_LE(static_cast<int>(got.size()), c.columns);
  }
}

TEST(TerminalConsoleRefusal, WithoutATerminalSaysSoAndExitsWith2) {
  EXPECT_EXIT(TerminalConsole::RefuseWithoutTerminal(), ::testing::ExitedWithCode(2),
              "needs a terminal");
}

}  // namespace
