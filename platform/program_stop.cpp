#include "platform/program_stop.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/files.h"

namespace platform {

namespace {

// Read from signal handlers, so it must be a lock-free atomic.
std::atomic<RestoreFn> g_restore{nullptr};
static_assert(std::atomic<RestoreFn>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

// A stack overflow leaves no stack for the handler; it runs on this one.
alignas(16) char g_signalStack[64 * 1024];

// Restores, then lets the signal do what it would have done: the handler
// was reset to the default on entry, and the raised signal is delivered as
// soon as the handler returns (a crash signal also recurs at the fault).
extern "C" void OnSignal(int sig) {
  int savedErrno = errno;
  RestoreTerminalNow();
  raise(sig);
  errno = savedErrno;
}

[[noreturn]] void OnTerminate() {
  RestoreTerminalNow();
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      std::fprintf(stderr, "Stopped by an unexpected error: %s\n", x.what());
    } catch (...) {
      std::fputs("Stopped by an unexpected error\n", stderr);
    }
  }
  std::fflush(stderr);
  std::abort();
}

void Install(int sig) {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void SetTerminalRestore(RestoreFn restore) { g_restore.store(restore); }

void RestoreTerminalNow() {
  if (RestoreFn restore = g_restore.load()) restore();
}

void StopProgram(int exitCode, const std::string& message) {
  RestoreTerminalNow();
  if (!message.empty()) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
  std::exit(exitCode);
}

void RunTimeError(const std::string& operation, const std::string& file, int code) {
  std::string line = "Run-time error " + std::to_string(code) + " during " + operation +
                     " of " + file;
  std::string text = ResultCodeText(code);
  if (!text.empty()) line += ": " + text;
  StopProgram(1, line);
}

void InstallStopHandlers() {
  stack_t ss{};
  ss.ss_sp = g_signalStack;
  ss.ss_size = sizeof g_signalStack;
  sigaltstack(&ss, nullptr);
  for (int sig : kStopSignals) Install(sig);
  for (int sig : kCrashSignals) Install(sig);
  std::set_terminate(OnTerminate);
}

}  // namespace platform
