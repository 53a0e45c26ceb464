#include "app/description_editor.h"

#include <cstring>
#include <string>

#include "app/screen_texts.h"
#include "screen/field_editor.h"
#include "screen/screen_kit.h"
#include "store/store_state.h"
#include "store/table.h"

namespace app {

namespace {

// Description record, 54 bytes:
//   byte 0       length of the line, 1..40
//   bytes 1..40  the line's characters; bytes past the length are zero
//   bytes 41..53 unused, written as zero and ignored when read
struct DescRecord {
  CountedStr<40> Text;
  uint8_t Unused[13];
};
static_assert(sizeof(DescRecord) == kDescRecordSize, "description record is 54 bytes");

DescRecord PackLine(const CountedStr<40>& line) {
  DescRecord rec{};
  rec.Text.Assign(line.View());
  return rec;
}

// A record from the file may claim more than 40 characters; keep what fits.
CountedStr<40> UnpackLine(const DescRecord& rec) {
  CountedStr<40> line;
  line.len = rec.Text.len < 40 ? rec.Text.len : 40;
  std::memcpy(line.chars, rec.Text.chars, line.len);
  return line;
}

using Lines = CountedStr<40>[10];  // lines 1..9

constexpr uint8_t kWordAttr = 1 * 16 + 11;  // light cyan on blue
constexpr uint8_t kLineAttr = 10;           // light green on black
constexpr uint8_t kCursorAttr = 155;
constexpr int kColumn = 38;
constexpr int kWordRow = 13;

// A key of `word` is the word and one character more, whatever that is.
bool IsKeyOfWord(const store::TableKey& key, const CountedStr<7>& word) {
  const std::string_view k = key.View();
  return k.size() == word.Length() + 1 && k.substr(0, word.Length()) == word.View();
}

// Fills the line that a key of the word names and returns its number; a last
// character other than "1".."9" names no line (0).
int FillLine(const store::TableKey& key, const DescRecord& rec, Lines& lines) {
  const char d = key.View().back();
  if (d < '1' || d > '9') return 0;
  lines[d - '0'] = UnpackLine(rec);
  return d - '0';
}

store::TableKey LineKey(const CountedStr<7>& word, int line) {
  std::string k = word.Str();
  k += static_cast<char>('0' + line);
  return store::TableKey(k);
}

// The word's keys follow one another in the index; the scan stops at the
// first key that is not one of them, so a key naming no line does not end it.
void LoadLines(const CountedStr<7>& word, Lines& lines) {
  store::Table& table = Editor().DescTable;
  DescRecord rec{};
  store::TableKey key(word.View());
  store::TARead(table, &rec, key, false);
  if (!store::Store().StoreOk) return;
  if (IsKeyOfWord(key, word)) FillLine(key, rec, lines);
  for (;;) {
    store::TANext(table, &rec, key);
    if (!store::Store().StoreOk || !IsKeyOfWord(key, word)) return;
    if (FillLine(key, rec, lines) == 9) return;
  }
}

void StoreLines(const CountedStr<7>& word, const Lines& lines) {
  store::Table& table = Editor().DescTable;
  for (int i = 1; i <= 9; ++i) {
    store::TableKey key = LineKey(word, i);
    if (lines[i].Empty()) {
      store::TADelete(table, key);
    } else {
      const DescRecord rec = PackLine(lines[i]);
      store::TAWrite(table, &rec, key);
    }
  }
}

void BlankLineRows(uint8_t attr) {
  const std::string spaces(40, ' ');
  for (int row = kWordRow + 1; row <= kWordRow + 9; ++row)
    screen::WriteInWindow(spaces, kColumn, row, attr);
}

// Edits one word's lines; false when the user went back with PgUp.
bool EditWord(const CountedStr<7>& word) {
  EditorState& ed = Editor();
  screen::WriteInWindow(word.Str() + std::string(7, ' '), kColumn, kWordRow, kWordAttr);
  Lines lines;
  LoadLines(word, lines);
  for (int i = 1; i <= 9; ++i)
    screen::WriteInWindow(lines[i].View(), kColumn, kWordRow + i, kLineAttr);

  const screen::KeySet exits = screen::Keys({kEsc, kF1, kUp, kPgUp, kDown, kPgDn});
  int current = 1;
  do {
    screen::Kit().StoreKeys = exits;
    ed.LastKey = static_cast<int16_t>(screen::EditField(
        lines[current], 'S', kColumn, kWordRow + current, 40, 0, kLineAttr,
        kCursorAttr, exits));
    switch (ed.LastKey) {
      case 0:
      case kDown: current = current == 9 ? 1 : current + 1; break;
      case kUp: current = current == 1 ? 9 : current - 1; break;
      case kPgUp: --ed.EditStage; break;
      case kF1: ShowHelpPage(kDescriptionHelpWindow); break;
      case kEsc: ConfirmQuit(); break;
      default: break;  // PgDn and the rest: the same line again
    }
  } while (ed.LastKey != kEnter && ed.LastKey != kPgUp && !ed.QuitRequested);

  if (ed.LastKey == kPgUp) return false;
  if (ed.LastKey == kEnter) {
    StoreLines(word, lines);
    BlankLineRows(kLineAttr);
  }
  return true;
}

}  // namespace

std::string DescriptionLineText(const void* record) {
  DescRecord rec;
  std::memcpy(&rec, record, sizeof rec);
  return UnpackLine(rec).Str();
}

void ExtractWords(const LayoutGrid& endLayout, WordList& list) {
  list = WordList{};
  CountedStr<7> run;
  auto endRun = [&] {
    if (run.Length() >= 2 && list.Count < 30) list.Words[list.Count++] = run;
    run = "";
  };
  auto take = [&](uint8_t ch) {
    if (ch == ' ' || ch == '+') endRun();
    else run.At(++run.len) = ch;
  };
  for (int r = 1; r <= 7; ++r) {
    for (int c = 1; c <= 7; ++c) take(Cell(endLayout, c, r));
    endRun();
  }
  for (int c = 1; c <= 7; ++c) {
    for (int r = 1; r <= 7; ++r) take(Cell(endLayout, c, r));
    endRun();
  }
}

void EditDescriptions(const WordList& list) {
  EditorState& ed = Editor();
  bool wentBack = false;
  for (int i = list.Count - 1; i >= 0 && !ed.QuitRequested; --i) {
    if (!EditWord(list.Words[i])) {
      wentBack = true;
      break;
    }
  }
  if (!wentBack) ed.EditStage = 5;
  screen::WriteInWindow(std::string(14, ' '), kColumn, kWordRow, 0);
  BlankLineRows(0);
}

}  // namespace app
