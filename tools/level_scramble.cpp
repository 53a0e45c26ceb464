/*
 * Walks the blank away from END one random slide at a time and records the path, so the opposite
 * moves in reverse order solve the level.
 */
#include "tools/level_scramble.h"

#include <algorithm>
#include <random>

#include "tools/level_solve.h"

namespace tool {

Scramble ScrambleLevel(const Grid& end, int slides, uint64_t seed) {
  constexpr char kMoves[4] = {'U', 'D', 'L', 'R'};
  constexpr char kUndo[4] = {'D', 'U', 'R', 'L'};
  std::mt19937_64 random(seed);
  Scramble s;
  s.start = end;
  for (int k = 0; k < slides; ++k) {
    char choices[4];
    int n = 0;
    for (int m = 0; m < 4; ++m) {
      // After 'U' the candidate 'D' is skipped, its kUndo being 'U'.
      if (!s.moves.empty() && s.moves.back() == kUndo[m]) continue;
      // Tried on a copy, so s.start changes only by the chosen slide.
      Grid probe = s.start;
      const char move[1] = {kMoves[m]};
      if (ApplyBlankMoves(probe, std::string_view(move, 1))) choices[n++] = kMoves[m];
    }
    if (n == 0) break;  // no blank to move
    const char chosen = choices[random() % static_cast<uint64_t>(n)];
    ApplyBlankMoves(s.start, std::string_view(&chosen, 1));
    s.moves.push_back(chosen);
  }
  return s;
}

}  // namespace tool
