// Stages 2 and 3 of the level loop: typing the END and START layouts cell by
// cell, with the letter panel that counts what is still to be placed.
#pragma once

#include "app/editor_state.h"

namespace app {

// Edits `grid` in place; `reference` (the END layout in the START stage) is
// only read. Returns when EditStage changed or a quit was confirmed.
void EditLayout(LayoutGrid& grid, const LayoutGrid& reference);

}  // namespace app
