/*
 * Splits system time into local date and time fields unless a process-wide reading is pinned.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {

namespace {
std::optional<ClockReading> g_override;
}

ClockReading ReadClock() {
  if (g_override) return *g_override;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm holds January as 0 and 2024 as 124.
  return {local.tm_hour, local.tm_min, local.tm_sec,
          local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

// std::nullopt brings back the system clock.
void SetClockOverride(std::optional<ClockReading> reading) { g_override = reading; }

}  // namespace platform
