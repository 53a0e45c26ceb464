// A START made from END by random slides of the blank, as the player makes
// them, so that it can always be solved. The same seed gives the same slides
// on every machine: the generator is the standard 64-bit Mersenne Twister and
// a slide is chosen by taking its output modulo the number of choices.
#pragma once

#include <cstdint>
#include <string>

#include "tools/level_rules.h"

namespace tool {

struct Scramble {
  Grid start{};
  std::string moves;  // the blank's moves from END to START (U D L R)
};

// `slides` moves of the blank from END, none undoing the one before. END
// must hold exactly one blank.
Scramble ScrambleLevel(const Grid& end, int slides, uint64_t seed);

}  // namespace tool
