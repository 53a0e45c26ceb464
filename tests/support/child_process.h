// Runs a piece of a test in a forked child, so that a test can accept more
// than one way of ending (exit 0 or the fatal report's exit 1) and still see
// a crash, a sanitizer report or a hang as what it is.
//
// In the sanitizer build a sanitizer report aborts the child (it would
// otherwise end with status 1, the same as a fatal report), so it shows as
// a signal.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct ChildEnd {
  bool exited = false;  // ended through exit; otherwise killed by a signal
  int status = 0;       // the exit status, when exited
  int signal = 0;       // the signal, when killed (SIGALRM: it hung)
  std::string err;      // what it wrote to stderr

  std::string Describe() const;
};

// Runs body in a child with an alarm of `seconds`; when body returns, the
// child ends with status 0 without running destructors or exit handlers.
// The child's stderr is caught; its stdout is discarded.
ChildEnd RunInChild(const std::function<void()>& body, unsigned seconds);

// The number of rounds a randomized test runs: `normal`, or the value of
// TT_FUZZ_ROUNDS when it is set, for a longer search by hand.
unsigned FuzzRounds(unsigned normal);

}  // namespace testing_support
