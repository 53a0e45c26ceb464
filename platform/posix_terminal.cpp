#include "platform/posix_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/program_stop.h"

namespace platform {

namespace {

// The held terminal, kept where a signal handler can reach it: the restore
// may only use these precomputed bytes, write(2) and tcsetattr.
struct HeldTerminal {
  int inFd = -1, outFd = -1;
  termios saved{};  // as the terminal was before
  termios raw{};    // as the program runs it
  char restoreBytes[128] = {};
  std::size_t restoreLength = 0;
  char takeBytes[64] = {};
  std::size_t takeLength = 0;
  volatile sig_atomic_t held = 0;
};
HeldTerminal g_held;

// Set when what the terminal shows is no longer known.
volatile sig_atomic_t g_repaint = 0;
volatile sig_atomic_t g_continued = 0;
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

void GiveBack() {
  WriteAll(g_held.outFd, g_held.restoreBytes, g_held.restoreLength);
  tcsetattr(g_held.inFd, TCSANOW, &g_held.saved);
}

void RestoreHeldTerminal() {
  if (!g_held.held) return;
  g_held.held = 0;
  GiveBack();
}

void TakeAgain() {
  if (!g_held.held) return;
  tcsetattr(g_held.inFd, TCSANOW, &g_held.raw);
  WriteAll(g_held.outFd, g_held.takeBytes, g_held.takeLength);
  g_repaint = 1;
}

void InstallHandler(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, previous);
}

extern "C" void OnResize(int) { g_repaint = 1; }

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
  if (g_held.held) GiveBack();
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

template <std::size_t N>
std::size_t CopyBytes(char (&to)[N], const std::string& from) {
  std::size_t n = from.size() < N ? from.size() : N;
  std::memcpy(to, from.data(), n);
  return n;
}

}  // namespace

bool PosixTerminal::StdioIsTerminal() { return isatty(0) && isatty(1); }

void PosixTerminal::RefuseWithoutTerminal() {
  std::fputs("TESSARIN TOOLBOX needs a terminal: start it with standard input and output "
             "connected to one.\n",
             stderr);
  std::fflush(stderr);
  std::exit(2);
}

PosixTerminal::PosixTerminal(int inFd, int outFd) : in_(inFd), out_(outFd) {
  termios saved{};
  if (tcgetattr(in_, &saved) != 0 || !isatty(out_)) RefuseWithoutTerminal();
  g_held.inFd = in_;
  g_held.outFd = out_;
  g_held.saved = saved;

  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_held.raw = raw;
}

PosixTerminal::~PosixTerminal() { Release(); }

void PosixTerminal::Hold(const std::string& take, const std::string& restore) {
  g_held.restoreLength = CopyBytes(g_held.restoreBytes, restore);
  g_held.takeLength = CopyBytes(g_held.takeBytes, take);
  SetTerminalRestore(RestoreHeldTerminal);
  InstallStopHandlers();
  InstallHandler(SIGWINCH, OnResize, &g_previousWinch);
  InstallHandler(SIGTSTP, OnStop, &g_previousTstp);
  InstallHandler(SIGCONT, OnContinue, &g_previousCont);
  g_held.held = 1;
  tcsetattr(in_, TCSANOW, &g_held.raw);
  WriteAll(out_, g_held.takeBytes, g_held.takeLength);
}

void PosixTerminal::Release() {
  if (!g_held.held) return;
  RestoreHeldTerminal();
  SetTerminalRestore(nullptr);
  sigaction(SIGWINCH, &g_previousWinch, nullptr);
  sigaction(SIGTSTP, &g_previousTstp, nullptr);
  sigaction(SIGCONT, &g_previousCont, nullptr);
}

int PosixTerminal::Read(uint8_t* buffer, int size, int timeoutMs) {
  // Signals are held from the look at what they leave until the wait has
  // begun, so that one that comes in between still ends the wait.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  if (g_repaint || SignalPending()) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return 0;
  }
  pollfd p{in_, POLLIN, 0};
  timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  const int ready = ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, &before);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (ready <= 0) return 0;  // nothing in time, or a signal
  ssize_t n = ::read(in_, buffer, static_cast<std::size_t>(size));
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  StopProgram(1, "The terminal has gone away.");
}

void PosixTerminal::Write(const std::string& bytes) { WriteAll(out_, bytes.data(), bytes.size()); }

bool PosixTerminal::Size(int& columns, int& rows) {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

bool PosixTerminal::TakeRepaint() {
  if (!g_repaint) return false;
  g_repaint = 0;
  return true;
}

long long PosixTerminal::NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void PosixTerminal::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (SignalPending()) return;  // the caller's next step ends the program
  }
}

}  // namespace platform
