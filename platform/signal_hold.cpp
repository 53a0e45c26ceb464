/*
 * Blocks signals through the signal mask, keeping the earlier mask for the destructor.
 */
#include "platform/signal_hold.h"

#include <initializer_list>

namespace platform {

SignalHold::SignalHold() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&stop, sig);
  sigprocmask(SIG_BLOCK, &stop, &previous_);
}

// Restoring, not unblocking, lets holds nest.
SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace platform
