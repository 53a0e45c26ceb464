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
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>
#include <string>
#include <thread>

#include "platform/posix_terminal.h"
#include "platform/program_stop.h"

namespace {

using platform::PosixTerminal;
using platform::TerminalConsole;

// The OS part played by the test: bytes in by script, bytes out collected,
// the size and the clock set by hand. Reads never wait: a read that finds
// nothing lets the clock run on by its time limit (a second when it has
// none), and one without a limit takes the next input whenever it comes.
class FakeTerminal : public platform::TerminalIo {
 public:
  std::string written, held, restore;
  bool holding = false, repaint = false;
  int columns = 80, rows = 25;
  long long now = 1000;
  std::deque<std::pair<long long, std::string>> input;  // (time it arrives, bytes)
  int reads = 0;
  std::vector<int> timeouts;  // of every read, in order

  void Hold(const std::string& take, const std::string& restoreBytes) override {
    holding = true;
    held = take;
    restore = restoreBytes;
    written += take;
  }
  void Release() override {
    if (holding) written += restore;
    holding = false;
  }
  int Read(uint8_t* buffer, int size, int timeoutMs) override {
    if (++reads > 100000) throw std::runtime_error("the console never stops reading");
    timeouts.push_back(timeoutMs);
    if (!input.empty() && (timeoutMs < 0 || input.front().first <= now + timeoutMs)) {
      now = std::max(now, input.front().first);
      std::string bytes = input.front().second;
      input.pop_front();
      int n = std::min(size, static_cast<int>(bytes.size()));
      std::memcpy(buffer, bytes.data(), static_cast<std::size_t>(n));
      if (n < static_cast<int>(bytes.size())) input.push_front({now, bytes.substr(n)});
      if (onRead) onRead(*this);
      return n;
    }
    now += timeoutMs < 0 ? 1000 : timeoutMs;
    if (onRead) onRead(*this);
    return 0;
  }
  void Write(const std::string& bytes) override { written += bytes; }
  bool Size(int& c, int& r) override {
    c = columns;
    r = rows;
    return true;
  }
  bool TakeRepaint() override { return std::exchange(repaint, false); }
  long long NowMs() override { return now; }
  void Sleep(int milliseconds) override { now += milliseconds; }

  void Send(const std::string& bytes, long long afterMs = 0) { input.push_back({now + afterMs, bytes}); }
  std::string Take() { return std::exchange(written, ""); }
  std::function<void(FakeTerminal&)> onRead;
};

platform::TerminalEnv Env(const char* term = "xterm-256color", const char* noColor = nullptr,
                          const char* escDelay = nullptr) {
  return {term, nullptr, noColor, escDelay};
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

void Put(TerminalConsole& c, int column, int row, uint8_t ch, uint8_t attr) {
  c.Cells()[platform::CellOffset(column, row)] = ch;
  c.Cells()[platform::CellOffset(column, row) + 1] = attr;
}

std::vector<int> ReadAll(TerminalConsole& c) {
  std::vector<int> codes;
  while (c.KeyWaiting()) codes.push_back(c.ReadKey());
  return codes;
}

TEST(AnsiConsole, HoldsWithTheModesItNeedsAndGivesThemAllBack) {
  FakeTerminal t;
  {
    TerminalConsole console(t, Env());
    EXPECT_TRUE(t.holding);
    for (const char* mode : {"\x1b[?1049h", "\x1b[?7l", "\x1b>", "\x1b[>4;1m"})
      EXPECT_TRUE(Has(t.held, mode)) << mode;
    EXPECT_FALSE(Has(t.held, "\x1b="));  // the keypad as Num Lock says
  }
  EXPECT_FALSE(t.holding);
  for (const char* mode : {"\x1b[0m", "\x1b[?25h", "\x1b[?7h", "\x1b>", "\x1b[>4m"})
    EXPECT_TRUE(Has(t.restore, mode)) << mode;
  EXPECT_EQ(t.restore.substr(t.restore.size() - 8), "\x1b[?1049l");
  FakeTerminal lx;
  { TerminalConsole console(lx, Env("linux")); }
  EXPECT_FALSE(Has(lx.held, "\x1b[>4"));  // xterm's keyboard mode only where it is known
  EXPECT_TRUE(Has(lx.restore, "\x1b[10]\x1b[11]"));
}

TEST(AnsiConsole, PresentsTheCellsWhenWaitingOrAskedAndThenOnlyWhatChanged) {
  FakeTerminal t;
  TerminalConsole console(t, Env());
  console.SetCursorShape(8, 0);
  t.Take();
  Put(console, 3, 2, 'A', 0x1E);
  EXPECT_EQ(t.Take(), "");  // writing cells shows nothing by itself
  EXPECT_FALSE(console.KeyWaiting());
  std::string first = t.Take();
  // xterm erases with the current colours: the clear paints the blanks
  EXPECT_TRUE(Has(first, "\x1b[0;37;40m\x1b[2J"));
  EXPECT_FALSE(Has(first, "  "));
  EXPECT_TRUE(Has(first, "\x1b[93;44mA"));  // only the colours that change
  Put(console, 3, 2, 0x1B, 0x1E);  // an escape byte is drawn as its arrow glyph
  console.Present();
  EXPECT_EQ(t.Take(), "\x1b[2;3H\x1b[0;93;44m\u2190");
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(t.Take(), "");
  t.repaint = true;  // a resize or a return from a stop
  console.Present();
  EXPECT_TRUE(Has(t.Take(), "\x1b[2J"));
}

// GNU screen, like a VT100, erases with the default colours: spaces; the
// same TERM inside tmux erases with the current ones.
TEST(AnsiConsole, TheFieldCursorShowsWhereTypingGoesAndHowAndGoesWithTheEdit) {
  FakeTerminal t;
  TerminalConsole console(t, Env());
  console.SetCursorShape(8, 0);  // the kit hides its cursor
  console.Present();
  t.Take();
  console.SetFieldCursor(true, 17, 4, false);
  console.Present();
  EXPECT_EQ(t.Take(), "\x1b[2 q\x1b[4;17H\x1b[?25h");
  console.SetFieldCursor(true, 18, 4, true);  // Ins, one to the right
  console.Present();
  EXPECT_EQ(t.Take(), "\x1b[6 q\x1b[4;18H");
  console.SetFieldCursor(false, 18, 4, true);
  console.Present();
  EXPECT_EQ(t.Take(), "\x1b[?25l");  // hidden, and no style bytes for nothing
  console.SetVideo(false);
  console.SetFieldCursor(true, 18, 4, true);
  console.Present();
  EXPECT_FALSE(Has(t.Take(), "\x1b[?25h"));  // a blanked display shows no cursor
  console.SetVideo(true);
  t.repaint = true;  // back from a stop: drawn in full, the style again
  console.Present();
  const std::string full = t.Take();
  EXPECT_TRUE(Has(full, "\x1b[6 q"));
  EXPECT_TRUE(Has(full, "\x1b[4;18H\x1b[?25h"));
  // Every way out puts the terminal's own cursor style back.
  EXPECT_TRUE(Has(t.restore, "\x1b[0 q"));
  FakeTerminal lx;
  { TerminalConsole linuxConsole(lx, Env("linux")); }
  EXPECT_TRUE(Has(lx.restore, "\x1b[?0c"));
  EXPECT_FALSE(Has(lx.restore, " q"));
}

TEST(AnsiConsole, TerminalsWithoutEraseGetSpaces) {
  for (const char* term : {"vt100", "screen-256color"}) {
    FakeTerminal t;
    TerminalConsole console(t, Env(term));
    console.Present();
    std::string frame = t.Take();
    EXPECT_FALSE(Has(frame, "X")) << term;
    EXPECT_TRUE(Has(frame, std::string(80, ' '))) << term;
  }
  FakeTerminal t;
  platform::TerminalEnv inTmux = Env("screen-256color");
  inTmux.tmux = "/tmp/tmux-0/default,1,0";
  TerminalConsole console(t, inTmux);
  console.Present();
  EXPECT_FALSE(Has(t.Take(), std::string(80, ' ')));
}

TEST(AnsiConsole, VideoOffBlanksTheScreenButKeepsTheCells) {
  FakeTerminal t;
  TerminalConsole console(t, Env());
  Put(console, 1, 1, 'Z', 0x07);
  console.KeyWaiting();
  t.Take();
  console.SetVideo(false);
  console.KeyWaiting();
  std::string dark = t.Take();
  EXPECT_FALSE(Has(dark, "Z"));
  EXPECT_TRUE(Has(dark, "\x1b[?25l"));
  EXPECT_EQ(console.Cells()[0], 'Z');
  console.SetVideo(true);
  console.KeyWaiting();
  EXPECT_TRUE(Has(t.Take(), "Z"));
}

TEST(AnsiConsole, TypedKeysDecodeInOrder) {
  FakeTerminal t;
  TerminalConsole console(t, Env());
  t.Send("\x1b[Aq\x1b[109;5u\x7f\x03");
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), 72);
  EXPECT_EQ(console.ReadKey(), 'q');
  EXPECT_FALSE(console.CtrlHeld());
  EXPECT_EQ(console.ReadKey(), 13);
  EXPECT_TRUE(console.CtrlHeld());
  EXPECT_EQ(console.ReadKey(), 8);
  EXPECT_FALSE(console.CtrlHeld());
  EXPECT_EQ(console.ReadKey(), 3);
}

// Where terminals send the same bytes for different keys, the TERM in use
// decides; Ctrl+Return in xterm's report is Ctrl+Enter everywhere.
TEST(AnsiConsole, KeysFollowTheTermInUse) {
  struct Case {
    const char* term;
    std::vector<int> codes;  // for CSI 25~, CSI 23~, CSI 27;5;13~
  } cases[] = {
      {"xterm-256color", {0, 84, 0, 133, 10}},
      {"linux", {0, 86, 0, 84, 10}},
      {"rxvt-unicode", {0, 86, 0, 133, 10}},
  };
  for (const Case& c : cases) {
    FakeTerminal t;
    TerminalConsole console(t, Env(c.term));
    t.Send("\x1b[25~\x1b[23~\x1b[27;5;13~");
    std::vector<int> got;
    for (std::size_t i = 0; i < c.codes.size(); ++i) got.push_back(console.ReadKey());
    EXPECT_EQ(got, c.codes) << c.term;
  }
}

// The wait for the rest of a sequence runs from its last byte: a sequence
// dribbling in over a slow link stays one key.
TEST(AnsiConsole, EscapeWaitCountsFromTheLastByteAndFollowsEscdelay) {
  struct Case {
    const char* escDelay;
    int gapMs;          // between the bytes of ESC [ 6 ~
    std::vector<int> codes;
  } cases[] = {
      {nullptr, 90, {0, 81}},          // default 100 ms: each gap is short enough
      {nullptr, 110, {27, '[', '6', '~'}},
      {"300", 250, {0, 81}},
      {"20", 30, {27, '[', '6', '~'}},
      {"junk", 90, {0, 81}},
  };
  for (const Case& c : cases) {
    FakeTerminal t;
    TerminalConsole console(t, Env("xterm", nullptr, c.escDelay));
    t.Send("\x1b", 0);
    t.Send("[", c.gapMs);
    t.Send("6", 2 * c.gapMs);
    t.Send("~", 3 * c.gapMs);
    std::vector<int> got;
    for (int i = 0; i < 500 && got.size() < c.codes.size(); ++i) {
      std::vector<int> more = ReadAll(console);
      got.insert(got.end(), more.begin(), more.end());
      console.AwaitKey(10);
    }
    EXPECT_EQ(got, c.codes) << (c.escDelay ? c.escDelay : "default") << " gap " << c.gapMs;
  }
}

// Idle costs nothing: KeyWaiting only looks, AwaitKey and ReadKey sleep in
// one read until a byte, a signal or their time (an escape's wait at most),
// and the size is asked only when a resize said it changed.
TEST(AnsiConsole, WaitsSleepInOneReadAndNothingPollsWhileIdle) {
  FakeTerminal t;
  TerminalConsole console(t, Env());
  console.KeyWaiting();
  t.timeouts.clear();
  EXPECT_FALSE(console.KeyWaiting());
  console.AwaitKey(299000);
  console.AwaitKey(-1);
  EXPECT_EQ(t.timeouts, (std::vector<int>{0, 299000, -1}));
  t.Send("\x1b", 0);  // a lone Esc: the wait is the escape's
  t.timeouts.clear();
  EXPECT_FALSE(console.KeyWaiting());
  console.AwaitKey(299000);
  ASSERT_EQ(t.timeouts.size(), 2u);
  EXPECT_LE(t.timeouts[1], platform::kDefaultEscapeWaitMs);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), 27);
  t.timeouts.clear();
  t.Send("q", 5000);
  EXPECT_EQ(console.ReadKey(), 'q');
  EXPECT_EQ(t.timeouts, (std::vector<int>{-1}));
}

TEST(AnsiConsole, ALoneEscArrivesOnceItsWaitIsOver) {
  FakeTerminal t;
  TerminalConsole console(t, Env());
  t.Send("\x1b");
  long long sent = t.now;
  EXPECT_EQ(console.ReadKey(), 27);
  EXPECT_GE(t.now - sent, platform::kDefaultEscapeWaitMs);
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(platform::EscapeWaitFor("250"), 250);
  EXPECT_EQ(platform::EscapeWaitFor("-5"), platform::kDefaultEscapeWaitMs);
  EXPECT_EQ(platform::EscapeWaitFor(""), platform::kDefaultEscapeWaitMs);
}

TEST(AnsiConsole, EachSoundRingsTheBellOnceAndTheClickIsSilent) {
  FakeTerminal t;
  TerminalConsole console(t, Env());
  t.Take();
  for (int hz : {400, 750, 500}) {  // a warning beep
    console.StartTone(hz);
    console.Wait(1);
  }
  console.StopTone();
  console.Click();
  std::string got = t.Take();
  EXPECT_EQ(std::count(got.begin(), got.end(), '\a'), 1);
  console.StartTone(2000);  // a tone of that pitch is no click: it rings
  console.Wait(1);
  console.StopTone();
  got = t.Take();
  EXPECT_EQ(std::count(got.begin(), got.end(), '\a'), 1);
}

TEST(AnsiConsole, LinuxConsoleGetsPitchAndLengthBeforeTheBell) {
  FakeTerminal t;
  TerminalConsole console(t, Env("linux"));
  t.Take();
  console.StartTone(400);
  console.Wait(100);
  console.StopTone();
  EXPECT_TRUE(Has(t.Take(), "\x1b[10;400]\x1b[11;100]\a"));
}

TEST(AnsiConsole, MonochromeFromEnvironment) {
  FakeTerminal t;
  EXPECT_FALSE(TerminalConsole(t, Env()).IsMonochrome());
  EXPECT_TRUE(TerminalConsole(t, Env("xterm", "1")).IsMonochrome());
}

TEST(AnsiConsole, ASmallTerminalGetsANoticeAndKeysTypedAtItAreThrownAway) {
  FakeTerminal t;
  TerminalConsole console(t, Env());
  Put(console, 80, 25, 'E', 0x07);
  console.KeyWaiting();
  t.Take();
  t.columns = 60;
  t.rows = 20;
  t.repaint = true;  // as the resize's signal asks
  t.Send("y\r\x1b", 50);  // would answer the quit window, unseen
  t.Send("\x1b[", 100);   // and the start of a sequence
  t.onRead = [](FakeTerminal& f) {
    if (f.input.empty() && f.now > 2000) f.columns = 80, f.rows = 25;
  };
  EXPECT_FALSE(console.KeyWaiting());
  std::string seen = t.Take();
  EXPECT_TRUE(Has(seen, "Please enlarge the terminal to 80x25 (now 60x20)."));
  EXPECT_TRUE(Has(seen.substr(seen.rfind("Please")), "\x1b[2J"));  // then drawn in full
  EXPECT_TRUE(Has(seen, "E"));
  t.onRead = nullptr;
  t.Send("6~q");
  EXPECT_EQ(ReadAll(console), (std::vector<int>{'6', '~', 'q'}));
}


// The OS part on a pseudo-terminal: the console holds the slave side, the
// test plays the terminal on the master side.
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

  int master_ = -1, slave_ = -1;
};

TEST_F(TerminalConsoleTest, HoldsTheTerminalRawAndGivesItBackOnDestruction) {
  termios before = Mode();
  {
    PosixTerminal io(slave_, slave_);
    TerminalConsole console(io, platform::TerminalEnv::FromEnvironment());
    termios raw = Mode();
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ISIG);  // Ctrl+C must arrive as a key
    EXPECT_FALSE(raw.c_iflag & IXON);  // and Ctrl+S, Ctrl+Q too
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    std::string entered = Drain();
    EXPECT_TRUE(Has(entered, "\x1b[?1049h"));
    EXPECT_TRUE(Has(entered, "\x1b[?7l"));
    EXPECT_TRUE(Has(entered, "\x1b>"));  // the keypad in numeric mode, whatever it was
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
  EXPECT_TRUE(Has(left, "\x1b>"));     // and the keypad back in numeric mode
  EXPECT_EQ(left.substr(left.size() - 8), "\x1b[?1049l");
}

TEST_F(TerminalConsoleTest, StopsRestoreTheTerminal) {
  EXPECT_EXIT(
      {
        PosixTerminal io(slave_, slave_);
        TerminalConsole console(io, platform::TerminalEnv::FromEnvironment());
        console.SetFieldCursor(true, 5, 5, true);
        console.Present();
        kill(getpid(), SIGTERM);
        console.ReadKey();  // the wait ends the program
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_TRUE(Mode().c_lflag & ICANON);
  std::string left = Drain();
  EXPECT_TRUE(Has(left, "\x1b[?1049l"));
  EXPECT_TRUE(Has(left, "\x1b>"));
  EXPECT_TRUE(Has(left, "\x1b[0 q"));  // the cursor style a field had set

  EXPECT_EXIT(
      {
        PosixTerminal io(slave_, slave_);
        TerminalConsole console(io, platform::TerminalEnv::FromEnvironment());
        platform::RunTimeError("read", "TSGRIDS.DAT", 100);
      },
      ::testing::ExitedWithCode(1), "Run-time error 100 during read of TSGRIDS.DAT");
  EXPECT_TRUE(Mode().c_lflag & ICANON);
  EXPECT_TRUE(Has(Drain(), "\x1b[?1049l"));
}

// A signal that comes after the last safe point but before the wait begins
// still ends the wait at once: a resize is drawn, an end signal ends.
TEST_F(TerminalConsoleTest, ASignalJustBeforeAWaitEndsItAtOnce) {
  EXPECT_EXIT(
      {
        PosixTerminal io(slave_, slave_);
        TerminalConsole console(io, platform::TerminalEnv::FromEnvironment());
        signal(SIGALRM, [](int) { _exit(9); });  // a wait that never ends
        alarm(5);
        console.Present();
        raise(SIGWINCH);
        uint8_t buffer[16];
        if (io.Read(buffer, sizeof buffer, -1) != 0 || !io.TakeRepaint()) std::_Exit(3);
        raise(SIGTERM);
        io.Read(buffer, sizeof buffer, -1);
        console.Present();  // the safe point after the wait ends the program
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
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
      PosixTerminal io(slave, slave);
      TerminalConsole console(io, platform::TerminalEnv::FromEnvironment());
      console.Cells()[platform::CellOffset(5, 5)] = 'Q';
      console.SetFieldCursor(true, 5, 5, true);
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
  EXPECT_TRUE(Has(left, "\x1b>"));  // the shell gets a numeric keypad
  EXPECT_TRUE(Has(left, "\x1b[0 q"));  // and its own cursor style

  kill(child, SIGCONT);
  seen.clear();
  for (int i = 0; i < 100 && !Has(seen, "Q"); ++i) seen += Drain();
  EXPECT_TRUE(Has(seen, "\x1b[?1049h"));
  EXPECT_TRUE(Has(seen.substr(seen.rfind("\x1b[?1049h")), "\x1b>"));
  EXPECT_TRUE(Has(seen, "\x1b[2J"));  // drawn in full, not by difference
  EXPECT_TRUE(Has(seen.substr(seen.rfind("\x1b[2J")), "\x1b[6 q"));  // the field's bar again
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
  EXPECT_EXIT(PosixTerminal::RefuseWithoutTerminal(), ::testing::ExitedWithCode(2),
              "needs a terminal");
}

}  // namespace
