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

// Read from signal handlers, so they must be lock-free atomics.
std::atomic<RestoreFn> g_restore{nullptr};
std::atomic<CleanupFn> g_cleanup{nullptr};
static_assert(std::atomic<RestoreFn>::is_always_lock_free);
volatile sig_atomic_t g_safePoints = 0;
volatile sig_atomic_t g_pending = 0;  // the signal that asked for the end

// Signals whose default action ends the process without a fault behind it.
constexpr int kEndSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1,
                               SIGUSR2, SIGALRM,   SIGXCPU, SIGVTALRM, SIGPROF,
                               SIGIO,   SIGPWR,    SIGSTKFLT};
// Signals that a fault raises; sent from outside they count as end signals.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// A stack overflow leaves no stack for the handler; it runs on this one.
alignas(16) char g_signalStack[64 * 1024];

[[noreturn]] void EndNow(int sig) {
  RestoreTerminalNow();
  _exit(128 + sig);
}

extern "C" void OnEndSignal(int sig) {
  if (g_safePoints && !g_pending) {
    g_pending = sig;  // poll and sleep break off, and the next safe point ends
    return;
  }
  EndNow(sig);
}

extern "C" void OnCrashSignal(int sig, siginfo_t* info, void*) {
  // Sent by another process: the program itself is sound.
  bool fromOutside = info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
  if (fromOutside && sig != SIGABRT) {
    OnEndSignal(sig);
    return;
  }
  EndNow(sig);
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

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);  // one handler at a time: the second signal waits for the first
  sa.sa_flags = SA_ONSTACK;
  sigaction(sig, &sa, nullptr);
}

void InstallCrash(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = OnCrashSignal;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_SIGINFO;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void SetTerminalRestore(RestoreFn restore) { g_restore.store(restore); }

void RestoreTerminalNow() {
  if (RestoreFn restore = g_restore.load()) restore();
}

void StopProgram(int exitCode, const std::string& message) {
  // What the cleanup closes the normal way leaves no journal or temp file.
  if (CleanupFn cleanup = g_cleanup.exchange(nullptr)) cleanup();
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
  for (int sig : kEndSignals) Install(sig, OnEndSignal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Install(sig, OnEndSignal);
  for (int sig : kCrashSignals) InstallCrash(sig);
  for (int sig : kIgnoredSignals) signal(sig, SIG_IGN);
  std::set_terminate(OnTerminate);
}

void SetSignalCleanup(CleanupFn cleanup) { g_cleanup.store(cleanup); }

void SetSignalSafePoints(bool on) { g_safePoints = on ? 1 : 0; }


bool SignalPending() { return g_pending != 0; }

void EndIfSignalled() {
  int sig = g_pending;
  if (sig == 0) return;
  if (CleanupFn cleanup = g_cleanup.exchange(nullptr)) cleanup();
  EndNow(sig);
}

}  // namespace platform
