/*
 * Measures how long a run lasts, draws pseudo-random delays no longer than that, and sends a
 * signal once such a delay has passed. The time from the first step is the upper limit given to
 * KillMoments, whose draws are the waits for SignalAfter.
 */
#include "tests/support/random_kill.h"

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <thread>

namespace testing_support {

long QuickestRunMicros(const std::function<void()>& prepare, const std::function<void()>& run,
                       int tries) {
  long quickest = 0;
  for (int i = 0; i < tries; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    const long took = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count());
    if (i == 0 || took < quickest) quickest = took;
  }
  return quickest;
}

// A limit of 0 or less becomes 1, so the modulo in Next never divides by zero.
KillMoments::KillMoments(long latestMicros) : rng_(20261222), latest_(latestMicros > 0 ? latestMicros : 1) {}

// The remainder is 0 to latest_ - 1, hence the 1 added: with latest_ 500, a draw of 1234 gives
// 235.
long KillMoments::Next() { return 1 + static_cast<long>(rng_() % static_cast<unsigned long>(latest_)); }

void SignalAfter(long pid, long micros, int signal) {
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  ::kill(static_cast<pid_t>(pid), signal);
}

}  // namespace testing_support
