// The description table as the editor opens it, and one Enter of the
// description editor made by a test as the editor makes it: the table
// opened with the history's word log, the word's lines saved as one batch,
// the table closed.
#pragma once

#include <initializer_list>

#include "app/description_lines.h"
#include "app/level_format.h"
#include "app/word_acts.h"
#include "store/status.h"
#include "store/table.h"

namespace testing_support {

// The folder's table opened as the editor opens it: the word log taken up
// first, so that the open replays its part of the journal too. `create`: a
// table that will not open is made; `makeLog`: the log made for the saves
// to come (a start-up's check makes none).
inline void OpenTableAsEditor(store::Table& t, bool create, bool makeLog = true) {
  app::UseWordLog(t);
  store::TAOpen(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName, app::kDescKeyLength);
  if (!store::Status().StoreOk && create)
    store::TACreate(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName, app::kDescKeyLength);
  if (store::Status().StoreOk && makeLog) app::PrepareWordLog(t);
}

inline void SaveWord(const char* word, std::initializer_list<const char*> texts) {
  app::DescriptionLines lines;
  int i = 1;
  for (const char* t : texts) lines[i++] = platform::CountedStr<40>(t);
  store::StoreStartUp();
  store::Table t;
  OpenTableAsEditor(t, true);
  app::StoreDescriptionLines(t, platform::CountedStr<7>(word), lines);
  store::TAClose(t);
}

}  // namespace testing_support
