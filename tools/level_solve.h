// How hard a level is: a lower bound on the slides from START to END, and a
// search for a solution within a time budget. A slide moves one tile into the
// blank; a solution is written as the blank's moves, U D L R (up, down, left,
// right on the grid as shown, row 1 at the top).
//
// The bound: for each character (space included), its tiles in START matched
// to the cells of END that hold it at the least total Manhattan distance; the
// blank is left out. A slide moves one tile by one cell, so no solution is
// shorter than the bound.
//
// The search: IDA* with that bound, which finds a shortest solution; when it
// runs out of its share of the budget, weighted best-first searches spend the
// rest, which find a solution sooner but do not prove it shortest: the
// weights 5, 3 and 2 in turn, each looking for a shorter one than the last.
//
// Every function takes START and END as the level files hold them and does
// nothing when START does not hold exactly END's characters with one blank.
#pragma once

#include <string>
#include <string_view>

#include "tools/level_rules.h"

namespace tool {

// -1 when START does not hold exactly END's characters, with one blank each.
int MoveBound(const Grid& start, const Grid& end);

// Applies the blank's moves to `grid`; false, with the grid as far as it got,
// at a move that would leave the grid or a grid without one blank.
bool ApplyBlankMoves(Grid& grid, std::string_view moves);

struct Solution {
  bool found = false;
  bool shortest = false;  // found by the optimal search
  std::string moves;      // the blank's moves, START to END
  long nodes = 0;         // positions looked at, both searches together
};

// A quarter of the budget goes to the shortest solution, the rest, when that
// fails, to any solution, heavier weights first. Each search looks at a thousand positions at least,
// whatever its share.
Solution SolveLevel(const Grid& start, const Grid& end, long budgetMs);
// The two shares given apart.
Solution SolveLevel(const Grid& start, const Grid& end, long shortestMs, long anyMs);

// Every START that holds END's characters can be solved here: 48 tiles of at
// most 27 kinds (space and A..Z) always hold two alike, and swapping those
// two changes the parity of the arrangement, which is all that could make a
// sliding puzzle unsolvable.

}  // namespace tool
