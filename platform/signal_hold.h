// Holds the stop signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) for the life of
// a SignalHold: they stay pending, and arrive once it ends, so that a change
// of several files is never cut short by them. Crash signals and SIGKILL are
// not held.
#pragma once

#include <signal.h>

namespace platform {

class SignalHold {
 public:
  SignalHold();
  ~SignalHold();  // pending stop signals are delivered here
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace platform
