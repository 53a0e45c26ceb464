// Stage 4 of the level loop: the words of the END layout and their
// descriptions of up to nine lines, kept in the description table.
//
// The lines are loaded and stored through description_lines.h; they reach
// the table only on Enter.
#pragma once

#include "app/editor_state.h"
#include "app/level_format.h"

namespace app {

struct WordList {
  CountedStr<7> Words[30];
  int Count = 0;
};

// Runs of two or more letters, across (top row first) then down.
void ExtractWords(const LayoutGrid& endLayout, WordList& list);
// Words last first; EditStage becomes 5, or EditStage - 1 on PgUp.
void EditDescriptions(const WordList& list);

}  // namespace app
