// Stages 2 and 3 of the level loop: typing the END and START layouts cell by
// cell, with the letter panel that counts what is still to be placed.
//
// Cells read from a grid file may hold bytes other than space, "+" and
// "A".."Z"; they are drawn as they are. Only codes 32..90 are counted: in the
// START stage any other byte is blanked by the recount, and in END it adds
// nothing to what START must place.
#pragma once

#include "app/editor_state.h"

namespace app {

// Edits `grid` in place; `reference` (the END layout in the START stage) is
// only read. Returns when EditStage changed or a quit was confirmed.
void EditLayout(LayoutGrid& grid, const LayoutGrid& reference);

}  // namespace app
