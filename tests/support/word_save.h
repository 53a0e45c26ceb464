// One Enter of the description editor, made by a test as the editor makes
// it: the table opened with the history's word log, the word's lines saved
// as one batch, the table closed.
#pragma once

#include <initializer_list>

#include "app/description_lines.h"
#include "app/level_format.h"
#include "app/word_acts.h"
#include "store/status.h"
#include "store/table.h"

namespace testing_support {

inline void SaveWord(const char* word, std::initializer_list<const char*> texts) {
  app::DescriptionLines lines;
  int i = 1;
  for (const char* t : texts) lines[i++] = platform::CountedStr<40>(t);
  store::StoreStartUp();
  store::Table t;
  app::UseWordLog(t);
  store::TAOpen(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName, app::kDescKeyLength);
  if (!store::Status().StoreOk)
    store::TACreate(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName, app::kDescKeyLength);
  app::PrepareWordLog(t);
  app::StoreDescriptionLines(t, platform::CountedStr<7>(word), lines);
  store::TAClose(t);
}

}  // namespace testing_support
