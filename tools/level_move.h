// Moving level `from` to position `to`: the levels between shift by one
// towards `from`'s old place, each with its best score, its ten scoreboard
// entries and its move file, as one change of the level files
// (app/level_transaction.h). Pure: the images and the names of the move
// files that exist come in, the change goes out.
#pragma once

#include <set>
#include <string>

#include "app/level_format.h"
#include "app/level_transaction.h"

namespace tool {

// `from` and `to` are levels the grid holds. A scoreboard entry that moves
// takes the level field of its new place, as in a swap.
app::LevelChange MoveLevelChange(int from, int to, app::GridImage grid, app::BestImage best,
                                 app::ScoreImage scores, const std::set<std::string>& moveFiles);

}  // namespace tool
