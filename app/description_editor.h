// Stage 4 of the level loop: the words of the END layout and their
// descriptions of up to nine lines, kept in the description table.
#pragma once

#include "app/editor_state.h"

namespace app {

struct WordList {
  CountedStr<7> Words[30];
  int Count = 0;
};

// Runs of two or more letters, across (top row first) then down.
void ExtractWords(const LayoutGrid& endLayout, WordList& list);
void EditDescriptions(const WordList& list);

}  // namespace app
