#include "app/description_lines.h"

#include <string>
#include <string_view>

#include "app/level_history.h"
#include "app/word_acts.h"
#include "store/status.h"

namespace app {

namespace {

// A key of `word` is the word and one character more, whatever that is.
bool IsKeyOfWord(const store::TableKey& key, const CountedStr<7>& word) {
  const std::string_view k = key.View();
  return k.size() == word.Length() + 1 && k.substr(0, word.Length()) == word.View();
}

// Fills the line that a key of the word names and returns its number; a last
// character other than "1".."9" names no line (0).
int FillLine(const store::TableKey& key, const DescRecord& rec, DescriptionLines& lines) {
  const char d = key.View().back();
  if (d < '1' || d > '9') return 0;
  lines[d - '0'] = UnpackDescriptionLine(rec);
  return d - '0';
}

store::TableKey LineKey(const CountedStr<7>& word, int line) {
  std::string k = word.Str();
  k += static_cast<char>('0' + line);
  return store::TableKey(k);
}

int LineCount(const DescriptionLines& lines) {
  int n = 0;
  for (int i = 1; i <= 9; ++i) n += lines[i].Empty() ? 0 : 1;
  return n;
}

// Inside the save's batch: its record in the history, where it changes
// anything; the act's number, or 0.
uint32_t RecordWordSave(store::Table& table, const CountedStr<7>& word, const DescriptionLines& lines) {
  DescriptionLines before;
  LoadDescriptionLines(table, word, before);
  bool same = true;
  for (int i = 1; i <= 9; ++i) same = same && before[i].View() == lines[i].View();
  if (same) return 0;
  const uint32_t seq = NextActSeq();
  store::TANoteUndo(table, WordActNote(seq, HistoryNow(), word.Str(), LineCount(before), LineCount(lines)));
  return seq;
}

}  // namespace

// The word's keys follow one another in the index; the scan stops at the
// first key that is not one of them, so a key naming no line does not end it.
void LoadDescriptionLines(store::Table& table, const CountedStr<7>& word,
                          DescriptionLines& lines) {
  DescRecord rec{};
  store::TableKey key(word.View());
  store::TARead(table, rec.data(), key, false);
  if (!store::Status().StoreOk) return;
  if (IsKeyOfWord(key, word)) FillLine(key, rec, lines);
  for (;;) {
    store::TANext(table, rec.data(), key);
    if (!store::Status().StoreOk || !IsKeyOfWord(key, word)) return;
    if (FillLine(key, rec, lines) == 9) return;
  }
}

// One batch: the word's nine lines change together or not at all, and are
// on disk when this returns.
void StoreDescriptionLines(store::Table& table, const CountedStr<7>& word,
                           const DescriptionLines& lines) {
  store::TABegin(table);
  const uint32_t seq = store::TAUndoLogInUse(table) ? RecordWordSave(table, word, lines) : 0;
  for (int i = 1; i <= 9; ++i) {
    store::TableKey key = LineKey(word, i);
    if (lines[i].Empty()) {
      store::TADelete(table, key);
    } else {
      const DescRecord rec = PackDescriptionLine(lines[i]);
      store::TAWrite(table, rec.data(), key);
    }
  }
  store::TACommit(table);
  if (seq != 0) NoteWordSeq(seq);
}

}  // namespace app
