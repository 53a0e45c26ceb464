/*
 * Forks a child to run a test body, waits for its end, and turns the wait status and the caught
 * stderr into a ChildEnd. Stderr travels through a temporary file, which the parent reads once the
 * child is gone. The sanitizer defaults set here make a report abort the child, and the round
 * count of randomized tests comes from the environment.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// A sanitizer report must not pass for the fatal report's exit status 1.
extern "C" const char* __asan_default_options() { return "abort_on_error=1:detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }

namespace testing_support {

std::string ChildEnd::Describe() const {
  std::string what = exited ? "exit status " + std::to_string(status)
                            : std::string("signal ") + strsignal(signal) +
                                  (signal == SIGALRM ? " (it hung)" : "");
  if (!err.empty()) what += "; stderr: " + err.substr(0, 2000);
  return what;
}

ChildEnd RunInChild(const std::function<void()>& body, unsigned seconds) {
  char errName[] = "/tmp/tt-child-err-XXXXXX";
  int errFd = mkstemp(errName);
  if (errFd < 0) throw std::runtime_error("mkstemp failed");
  // Unflushed stdio text would be copied by the fork and written a second time when the child
  // flushes.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(errFd, STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    // A handler or an ignored SIGALRM would be inherited through fork, and the alarm would then
    // not kill a hung child.
    signal(SIGALRM, SIG_DFL);
    alarm(seconds);
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "uncaught exception: %s\n", e.what());
      std::fflush(nullptr);
      // Status 3 keeps an escaped exception apart from a body that returned.
      std::_Exit(3);
    }
    std::fflush(nullptr);
    std::_Exit(0);
  }
  int wstatus = 0;
  // A signal caught by the parent interrupts the wait, which is then taken up again.
  while (waitpid(pid, &wstatus, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  ChildEnd end;
  end.exited = WIFEXITED(wstatus);
  if (end.exited) end.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) end.signal = WTERMSIG(wstatus);
  // Opened anew by name, because errFd shares its file position with the child and stands where
  // the child stopped writing.
  std::ifstream in(errName, std::ios::binary);
  end.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  close(errFd);
  std::filesystem::remove(errName);
  return end;
}

unsigned FuzzRounds(unsigned normal) {
  const char* text = std::getenv("TT_FUZZ_ROUNDS");
  if (text == nullptr || *text == '\0') return normal;
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

}  // namespace testing_support
