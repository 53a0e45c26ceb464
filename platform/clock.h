// Local time of day and date. Tests may pin the clock to a fixed reading.
#pragma once

#include <optional>

namespace platform {

struct ClockReading {
  int hour = 0, minute = 0, second = 0;  // time of day
  int day = 1, month = 1, year = 2000;   // date, year in full
};

ClockReading ReadClock();

// While set, ReadClock returns this reading instead of the system clock.
void SetClockOverride(std::optional<ClockReading> reading);

}  // namespace platform
