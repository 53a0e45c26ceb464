#include "platform/terminal_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/program_stop.h"

namespace platform {

namespace {

constexpr int kEscapeWaitMs = 50;
constexpr int kResizeCheckMs = 200;
constexpr int kPollSliceMs = 10;

// The held terminal, kept where a signal handler can reach it: the restore
// may only use these precomputed bytes, write(2) and tcsetattr.
struct HeldTerminal {
  int inFd = -1, outFd = -1;
  termios saved{};  // as the terminal was before
  termios raw{};    // as the program runs it
  char restoreBytes[96] = {};
  std::size_t restoreLength = 0;
  char takeBytes[32] = {};
  std::size_t takeLength = 0;
  volatile sig_atomic_t held = 0;
};
HeldTerminal g_held;

// Set when what the terminal shows is no longer known (a resize, a return
// from a stop); the next frame is drawn in full.
volatile sig_atomic_t g_repaint = 0;
struct sigaction g_previousWinch {}, g_previousTstp {}, g_previousCont {};

void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nothing sensible to do about a terminal that will not take output
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void RestoreHeldTerminal() {
  if (!g_held.held) return;
  g_held.held = 0;
  WriteAll(g_held.outFd, g_held.restoreBytes, g_held.restoreLength);
  tcsetattr(g_held.inFd, TCSANOW, &g_held.saved);
}

extern "C" void OnResize(int) { g_repaint = 1; }

void GiveBackForStop() {
  if (!g_held.held) return;
  WriteAll(g_held.outFd, g_held.restoreBytes, g_held.restoreLength);
  tcsetattr(g_held.inFd, TCSANOW, &g_held.saved);
}

void InstallHandler(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, previous);
}

volatile sig_atomic_t g_continued = 0;

void TakeAgain() {
  if (!g_held.held) return;
  tcsetattr(g_held.inFd, TCSANOW, &g_held.raw);
  WriteAll(g_held.outFd, g_held.takeBytes, g_held.takeLength);
  g_repaint = 1;
}

// Continued (after a stop of any kind, SIGSTOP included, whatever the shell
// did to the terminal meanwhile): take the terminal again, repaint in full.
extern "C" void OnContinue(int) {
  int savedErrno = errno;
  g_continued = 1;
  TakeAgain();
  errno = savedErrno;
}

// A stop from outside (kill -TSTP; Ctrl+Z itself arrives as a key): the
// terminal is given back while the program stands still.
extern "C" void OnStop(int) {
  int savedErrno = errno;
  GiveBackForStop();
  g_continued = 0;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  raise(SIGTSTP);  // held back until unblocked: it is blocked in here
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // the program stops here
  // The system drops the stop when no shell could continue the program (an
  // orphaned process group); then no SIGCONT comes to take the terminal.
  if (!g_continued) TakeAgain();
  InstallHandler(SIGTSTP, OnStop, nullptr);
  errno = savedErrno;
}

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool StartsWith(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The terminal's size, or false when it cannot tell.
bool TerminalSize(int fd, int& columns, int& rows) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

}  // namespace

std::string EnlargeNotice(int columns, int rows) {
  std::string now = std::to_string(columns) + "x" + std::to_string(rows);
  // The fullest wording that fits on the one line there is.
  const std::string wordings[] = {
      "Please enlarge the terminal to at least 80 columns by 25 rows (now " +
          std::to_string(columns) + " by " + std::to_string(rows) + ").",
      "Please enlarge the terminal to 80x25 (now " + now + ").",
      "Enlarge to 80x25 (now " + now + ")",
      "Need 80x25",
  };
  for (const std::string& w : wordings)
    if (static_cast<int>(w.size()) <= columns) return w;
  return wordings[3].substr(0, static_cast<std::size_t>(std::max(columns, 0)));
}

bool TerminalConsole::StdioIsTerminal() { return isatty(0) && isatty(1); }

void TerminalConsole::RefuseWithoutTerminal() {
  std::fputs("TESSARIN TOOLBOX needs a terminal: start it with standard input and output "
             "connected to one.\n",
             stderr);
  std::fflush(stderr);
  std::exit(2);
}

TerminalConsole::TerminalConsole(int inFd, int outFd) : in_(inFd), out_(outFd) {
  const char* term = std::getenv("TERM");
  mode_ = ColourModeFor(term, std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
  linuxConsole_ = term != nullptr && std::strcmp(term, "linux") == 0;
  decoder_.flavour = KeyFlavourForTerm(term);
  // xterm's modifyOtherKeys is what lets Ctrl+Enter be told from Enter;
  // terminals of other families are not sent it, as some would misread it.
  bool modifyOtherKeys =
      StartsWith(term, "xterm") || StartsWith(term, "tmux") || StartsWith(term, "screen");

  for (int i = 0; i < screen::kScreenBytes; i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = 7;
  }

  termios saved{};
  if (tcgetattr(in_, &saved) != 0 || !isatty(out_)) RefuseWithoutTerminal();

  std::string restore = "\x1b[0m\x1b[?25h\x1b[?7h";
  if (modifyOtherKeys) restore += "\x1b[>4m";
  if (linuxConsole_) restore += "\x1b[10]\x1b[11]";  // the bell's own pitch and length
  restore += "\x1b[?1049l";
  g_held.inFd = in_;
  g_held.outFd = out_;
  g_held.saved = saved;
  std::memcpy(g_held.restoreBytes, restore.data(), restore.size());
  g_held.restoreLength = restore.size();
  SetTerminalRestore(RestoreHeldTerminal);
  InstallStopHandlers();

  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  std::string take = "\x1b[?1049h\x1b[?7l\x1b[0m";
  if (modifyOtherKeys) take += "\x1b[>4;1m";
  g_held.raw = raw;
  std::memcpy(g_held.takeBytes, take.data(), take.size());
  g_held.takeLength = take.size();

  InstallHandler(SIGWINCH, OnResize, &g_previousWinch);
  InstallHandler(SIGTSTP, OnStop, &g_previousTstp);
  InstallHandler(SIGCONT, OnContinue, &g_previousCont);

  g_held.held = 1;
  tcsetattr(in_, TCSANOW, &raw);
  WriteAll(out_, take.data(), take.size());
}

TerminalConsole::~TerminalConsole() {
  RestoreHeldTerminal();
  SetTerminalRestore(nullptr);
  sigaction(SIGWINCH, &g_previousWinch, nullptr);
  sigaction(SIGTSTP, &g_previousTstp, nullptr);
  sigaction(SIGCONT, &g_previousCont, nullptr);
}

void TerminalConsole::SetCursorPos(int column, int row) {
  cursorColumn_ = column;
  cursorRow_ = row;
}

void TerminalConsole::SetCursorShape(int firstLine, int lastLine) {
  cursorVisible_ = firstLine <= lastLine;
}

void TerminalConsole::WaitUntilLargeEnough() {
  int columns = 0, rows = 0;
  while (TerminalSize(out_, columns, rows) &&
         (columns < screen::kScreenCols || rows < screen::kScreenRows)) {
    std::string notice = EnlargeNotice(columns, rows);
    std::string bytes = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l" + notice;
    WriteAll(out_, bytes.data(), bytes.size());
    haveShown_ = false;
    g_repaint = 0;
    // Keys typed meanwhile are kept for later.
    while (!g_repaint) {
      ReadInput(kResizeCheckMs);
      int c = 0, r = 0;
      if (TerminalSize(out_, c, r) && (c != columns || r != rows)) break;
    }
  }
}

void TerminalConsole::Present(const std::string& extra) {
  if (g_repaint) {
    g_repaint = 0;
    haveShown_ = false;
  }
  WaitUntilLargeEnough();

  Frame next;
  if (videoOn_) {
    std::memcpy(next.cells, cells_, sizeof cells_);
  } else {
    std::memset(next.cells, 0, sizeof next.cells);  // black spaces; the cells are kept
  }
  next.cursorVisible = videoOn_ && cursorVisible_ && cursorColumn_ >= 1 &&
                       cursorColumn_ <= screen::kScreenCols && cursorRow_ >= 1 &&
                       cursorRow_ <= screen::kScreenRows;
  next.cursorColumn = std::clamp(cursorColumn_, 1, screen::kScreenCols);
  next.cursorRow = std::clamp(cursorRow_, 1, screen::kScreenRows);

  std::string bytes = RenderFrame(haveShown_ ? &shown_ : nullptr, next, mode_);
  bytes += extra;
  if (!bytes.empty()) WriteAll(out_, bytes.data(), bytes.size());
  shown_ = next;
  haveShown_ = true;
}

int TerminalConsole::EscapeWaitLeft() const {
  if (!KeyDecoderPending(decoder_) || escapeSince_ < 0) return -1;
  long long left = escapeSince_ + kEscapeWaitMs - NowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

void TerminalConsole::ReadInput(int timeoutMs) {
  int escapeLeft = EscapeWaitLeft();
  if (escapeLeft >= 0 && (timeoutMs < 0 || escapeLeft < timeoutMs)) timeoutMs = escapeLeft;
  pollfd p{in_, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  if (ready > 0) {
    uint8_t buffer[512];
    ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      StopProgram(1, "The terminal has gone away.");
    }
    for (ssize_t i = 0; i < n; ++i) {
      bool wasPending = KeyDecoderPending(decoder_);
      FeedKeyByte(decoder_, buffer[i], keys_);
      if (!KeyDecoderPending(decoder_))
        escapeSince_ = -1;
      else if (!wasPending)
        escapeSince_ = NowMs();
    }
  }
  if (EscapeWaitLeft() == 0) {
    KeyDecoderTimeout(decoder_, keys_);
    escapeSince_ = -1;
  }
}

bool TerminalConsole::KeyWaiting() {
  Present();
  // A short wait rather than none: the kit polls in a loop while idle, and
  // a key arriving ends the wait at once.
  if (keys_.empty()) ReadInput(kPollSliceMs);
  return !keys_.empty();
}

uint8_t TerminalConsole::ReadKey() {
  Present();
  while (keys_.empty()) {
    ReadInput(kResizeCheckMs);
    if (g_repaint) Present();
  }
  DecodedKey k = keys_.front();
  keys_.pop_front();
  lastCtrl_ = k.ctrl;
  return k.code;
}

std::string TerminalConsole::BellBytes(int hertz, int milliseconds) const {
  std::string bytes;
  if (linuxConsole_) {
    bytes += "\x1b[10;" + std::to_string(hertz) + "]";
    bytes += "\x1b[11;" + std::to_string(std::max(1, milliseconds)) + "]";
  }
  bytes += '\a';
  return bytes;
}

void TerminalConsole::StartTone(int hertz) {
  if (hertz == 2000 || hertz <= 0) return;  // the key click is not worth a bell
  if (!sounding_) bellHertz_ = hertz;
  sounding_ = true;
}

void TerminalConsole::StopTone() {
  if (bellHertz_ != 0) Present(BellBytes(bellHertz_, 100));  // a tone that had no wait
  bellHertz_ = 0;
  sounding_ = false;
}

void TerminalConsole::Wait(int milliseconds) {
  std::string bell;
  if (bellHertz_ != 0) bell = BellBytes(bellHertz_, milliseconds);
  bellHertz_ = 0;
  Present(bell);
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

platform::ClockReading TerminalConsole::Clock() { return ReadClock(); }

}  // namespace platform
