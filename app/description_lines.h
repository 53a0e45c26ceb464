// A word's description lines in the description table, shared by the
// description editor and the files tool. Keys are the word followed by the
// line digit "1".."9" (CAT3 is line 3 of CAT), one record per non-empty line.
// A key of a longer word (CATS1) never counts as a line of CAT, and a key of
// the word whose last character is no line digit (CAT0) is passed over.
// Failures of the table's files end the program through the store's fatal
// report, as every table operation does.
#pragma once

#include <array>

#include "app/level_format.h"
#include "store/table.h"

namespace app {

// Lines 1..9 at their own index; index 0 is not used.
using DescriptionLines = std::array<CountedStr<40>, 10>;

// Fills the lines stored for `word`; the others stay as they are.
void LoadDescriptionLines(store::Table& table, const CountedStr<7>& word,
                          DescriptionLines& lines);
// Writes every non-empty line and deletes the key of every empty one, as one
// batch of the table: all nine lines change, or none.
void StoreDescriptionLines(store::Table& table, const CountedStr<7>& word,
                           const DescriptionLines& lines);

}  // namespace app
