// Moments to kill a child at, for tests that stop a run at random and judge
// what it left. The moments come from one fixed seed, so a failure repeats,
// and lie within the quickest of a few whole runs: a slow first run (cold
// caches, a loaded machine) would put most kills after the end.
#pragma once

#include <functional>
#include <random>

namespace testing_support {

// The quickest of `tries` runs of `run`, in microseconds; `prepare` runs
// before each and is not timed.
long QuickestRunMicros(const std::function<void()>& prepare, const std::function<void()>& run,
                       int tries = 3);

class KillMoments {
 public:
  // Moments of 1 to `latestMicros` microseconds.
  explicit KillMoments(long latestMicros);
  long Next();

 private:
  std::mt19937 rng_;
  long latest_;
};

// Waits `micros` microseconds, then sends `signal` to process `pid`.
void SignalAfter(long pid, long micros, int signal);

}  // namespace testing_support
