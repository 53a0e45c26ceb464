// Stage 4 of the level loop: the words of the END layout and their
// descriptions of up to nine lines, kept in the description table.
//
// Table keys are the word followed by the line digit "1".."9" (CAT3 is line
// 3 of CAT); one record per non-empty line. A key of a longer word (CATS1)
// never counts as a line of CAT, and a key of the word whose last character
// is no line digit (CAT0) is passed over. Lines reach the table only on Enter.
#pragma once

#include <cstdint>
#include <string>

#include "app/editor_state.h"

namespace app {

struct WordList {
  CountedStr<7> Words[30];
  int Count = 0;
};

// The description table's files and its record and key sizes, as start-up
// opens it.
constexpr const char* kDescDataFileName = "TSDESC.DAT";
constexpr const char* kDescIndexFileName = "TSDESC.IDX";
constexpr uint16_t kDescRecordSize = 54;
constexpr uint8_t kDescKeyLength = 8;

// The text of one stored description record (kDescRecordSize bytes).
std::string DescriptionLineText(const void* record);

// Runs of two or more letters, across (top row first) then down.
void ExtractWords(const LayoutGrid& endLayout, WordList& list);
// Words last first; EditStage becomes 5, or EditStage - 1 on PgUp.
void EditDescriptions(const WordList& list);

}  // namespace app
