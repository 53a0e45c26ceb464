/*
 * Runs word extraction and the description screen against a real table, with scripted keys in
 * place of a user. A test queues its keys first, then calls EditDescriptions, which uses them up
 * while it loads, edits and stores lines. Afterwards the test looks at screen cells, at table
 * records or at EditStage. Where a test needs the screen as it stands in mid-edit, it lets the
 * script run dry: the next key read throws ScriptExhausted and the word stays on display.
 */
#include "app/description_editor.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/editor_state.h"
#include "platform/key_codes.h"
#include "screen/screen_kit.h"
#include "store/store_state.h"
#include "store/table.h"
#include "tests/app/stage_fixture.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

using platform::kCtrlX;
using platform::kEnd;
using stage_test::Grid;
using testing_support::ScriptExhausted;
using testing_support::TempDir;

std::vector<std::string> Strings(const WordList& list) {
  std::vector<std::string> words;
  for (int i = 0; i < list.Count; ++i) words.push_back(list.Words[i].Str());
  return words;
}

// Order is kept, and the editor starts from the end of the list: Words({"AA", "BB", "CC"}) brings
// up CC first.
WordList Words(const std::vector<std::string>& words) {
  WordList list;
  for (const std::string& w : words) list.Words[list.Count++] = w;
  return list;
}

using Record = std::vector<uint8_t>;

class DescriptionEditorTest : public stage_test::StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    store::StoreStartUp();
    store::TACreate(Editor().DescTable, "TSDESC.DAT", kDescRecordSize, "TSDESC.IDX",
                    kDescKeyLength);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a table that was
    // not created.
    ASSERT_TRUE(store::Store().StoreOk);
    // The editor moves this number on when it ends: 5 after the last word, 3 after PgUp.
    Editor().EditStage = 4;
  }
  void TearDown() override {
    store::TAClose(Editor().DescTable);
    StageTest::TearDown();
  }

  // A stored line; `filler` goes into the bytes past the text.
  void Put(const std::string& key, const std::string& text, uint8_t filler = 0) {
    // Byte 0 holds the length and the text starts at byte 1. "cat one" gives 7, then bytes 1 to 7,
    // then filler from byte 8 to the end. The text must fit in the record less its length byte, as
    // the copy is not bounded.
    Record rec(kDescRecordSize, filler);
    rec[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), rec.begin() + 1);
    store::TableKey k(key);
    store::TAWrite(Editor().DescTable, rec.data(), k);
  }
  std::optional<Record> Get(const std::string& key) {
    Record rec(kDescRecordSize);
    store::TableKey k(key);
    // The last argument asks for this very key. All() passes false instead, to start from the
    // nearest key that follows an empty one.
    store::TARead(Editor().DescTable, rec.data(), k, true);
    if (!store::Store().StoreOk) return std::nullopt;
    return rec;
  }
  // Every key of the table with its line text, in key order.
  std::map<std::string, std::string> All() {
    std::map<std::string, std::string> all;
    Record rec(kDescRecordSize);
    store::TableKey k("");
    store::TARead(Editor().DescTable, rec.data(), k, false);
    // StoreOk tells how the latest table call went, so no other table call may come between a read
    // and this test. The reads also put the key they found into k, which is why k can index the
    // map. An empty table fails the first read and gives an empty map.
    while (store::Store().StoreOk) {
      all[k.Str()] = std::string(rec.begin() + 1, rec.begin() + 1 + rec[0]);
      store::TANext(Editor().DescTable, rec.data(), k);
    }
    return all;
  }

  // Lives from before SetUp until after TearDown, so the table is created and closed while the
  // directory still exists.
  TempDir dir;
};

// In the first grid row 0 gives CAT and column 0 gives C, O, W. Columns 1 and 2 hold one letter
// each and give nothing. A blank and a plus sign both end a run.
TEST(ExtractWords, RunsOfTwoOrMoreAcrossThenDown) {
  struct Case {
    const char* name;
    LayoutGrid grid;
    std::vector<std::string> words;
  } cases[] = {
      {"across and down sharing a letter", Grid({"CAT", "O", "W"}), {"CAT", "COW"}},
      {"single letters are dropped", Grid({"A BD+EF"}), {"BD", "EF"}},
      {"a full row", Grid({"SEVENTH"}), {"SEVENTH"}},
      {"letters standing alone", Grid({"A B", "", "C D", "", "   +E"}), {}},
      {"rows top first, then columns left first",
       Grid({"   CD", "", "AB", "", "      E", "      F", "      G"}),
       {"CD", "AB", "EFG"}},
      {"a blank splits a column", Grid({"A", "B", "+", "C", "D"}), {"AB", "CD"}},
      {"an empty layout", Grid({}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list starts with old words, so a case fails if extraction appends to it or leaves it
    // alone when the grid has no words.
    WordList list = Words({"OLD", "LIST"});
    ExtractWords(c.grid, list);
    EXPECT_EQ(Strings(list), c.words);
  }
}

TEST_F(DescriptionEditorTest, WordsAreShownLastFirstWithTheirStoredLines) {
  Put("COW1", "says moo");
  Put("COW3", "line three");
  WordList list;
  ExtractWords(Grid({"CAT", "O", "W"}), list);
  EXPECT_THROW(EditDescriptions(list), ScriptExhausted);
  EXPECT_EQ(Text(38, 13, 10), "COW       ");
  // 27 as a text-mode attribute: background 1 in the high bits, foreground 11 in the low ones.
  EXPECT_EQ(At(38, 13), 1 * 16 + 11);
  EXPECT_EQ(Text(38, 14, 8), "says moo");  // in the field being edited
  EXPECT_EQ(Text(38, 15, 40), std::string(40, ' '));
  EXPECT_EQ(Text(38, 16, 10), "line three");
  EXPECT_EQ(At(38, 16), 10);

  // The second call starts again at COW; Enter accepts it and CAT comes up. CAT has no stored
  // lines, so "line three" must be gone from row 16. Row 14 is left out because it is the field
  // being edited.
  console.Key(kEnter);
  EXPECT_THROW(EditDescriptions(list), ScriptExhausted);
  EXPECT_EQ(Text(38, 13, 10), "CAT       ");
  for (int row = 15; row <= 22; ++row) EXPECT_EQ(Text(38, row, 40), std::string(40, ' '));
}

TEST_F(DescriptionEditorTest, OnlyTheWordsOwnKeysAreLoaded) {
  Put("BAT1", "bat one");
  Put("CAT!", "names no line");  // keys of CAT that sort before its lines
  Put("CAT0", "names no line");
  Put("CAT1", "cat one");
  Put("CAT3", "cat three");
  Put("CATS1", "cats one");
  Put("CATS2", "cats two");
  Put("DOG9", "dog nine");
  struct Case {
    const char* word;
    std::map<int, std::string> lines;
  } cases[] = {
      {"CAT", {{1, "cat one"}, {3, "cat three"}}},
      {"CATS", {{1, "cats one"}, {2, "cats two"}}},
      {"AT", {}},  // the partial read finds BAT1, which is not a line of AT
      {"CA", {}},
      {"DOG", {{9, "dog nine"}}},
      {"EEL", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The case before was cut off by the exception with its word still on screen, so each case
    // gets a newly opened window.
    screen::CloseWindow();
    screen::OpenWindow(1);
    EXPECT_THROW(EditDescriptions(Words({c.word})), ScriptExhausted);
    for (int i = 2; i <= 9; ++i) {
      const std::string text = c.lines.count(i) ? c.lines.at(i) : "";
      EXPECT_EQ(Text(38, 13 + i, 40), text + std::string(40 - text.size(), ' ')) << i;
    }
    const std::string first = c.lines.count(1) ? c.lines.at(1) : "";
    EXPECT_EQ(Text(38, 14, static_cast<int>(first.size()) + 1), first + "_");
  }
}

TEST_F(DescriptionEditorTest, EnterWritesTypedLinesAs54ByteRecords) {
  console.Type("Hello, world");
  console.Key(kEnter);
  EditDescriptions(Words({"AB"}));
  // The whole record is compared: 12 in byte 0, the text in bytes 1 to 12, zeros after it. The
  // eight lines left empty must produce no records.
  Record expected(kDescRecordSize, 0);
  const std::string text = "Hello, world";
  expected[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), expected.begin() + 1);
  EXPECT_EQ(Get("AB1"), expected);
  EXPECT_EQ(All().size(), 1u);
  EXPECT_EQ(Editor().EditStage, 5);
}

// The line field and the files tool keep one rule of what a line may hold.
TEST_F(DescriptionEditorTest, TheLineFieldTakesExactlyTheCharactersALineMayHold) {
  // Starts at 32 because lower codes include keys such as Enter and Esc, which act on the editor.
  for (int code = 32; code <= 255; ++code) {
    SCOPED_TRACE(code);
    store::TableKey stored("AB1");
    store::TADelete(Editor().DescTable, stored);  // the last round's line
    screen::CloseWindow();
    screen::OpenWindow(1);
    console.Type(std::string(1, static_cast<char>(code)));
    console.Key(kEnter);
    EditDescriptions(Words({"AB"}));
    const std::optional<Record> line = Get("AB1");
    // A refused character leaves the line empty, and Enter stores no record for an empty line, so
    // the presence of AB1 tells whether the field took it.
    ASSERT_EQ(line.has_value(), IsDescriptionChar(static_cast<uint8_t>(code)))
        << (line ? std::string(line->begin() + 1, line->begin() + 1 + (*line)[0]) : "");
    if (line) {
      EXPECT_EQ((*line)[1], code);
    }
  }
}

TEST_F(DescriptionEditorTest, EnterRewritesKeptLinesAndDeletesEmptiedOnes) {
  // Junk past the text shows whether a record was written again.
  Put("CAT1", "one", 0xEE);
  Put("CAT2", "two", 0xEE);
  Put("CAT3", "three", 0xEE);
  Put("CAT5", "five", 0xEE);
  Put("CATS1", "other word", 0xEE);
  console.Extended(kDown);
  console.Key(kCtrlX);  // line 2 emptied
  for (int i = 0; i < 3; ++i) console.Extended(kDown);
  console.Key(kCtrlX);  // line 5 emptied
  console.Key(kEnter);
  EditDescriptions(Words({"CAT"}));
  EXPECT_EQ(All(), (std::map<std::string, std::string>{
                       {"CAT1", "one"}, {"CAT3", "three"}, {"CATS1", "other word"}}));
  Record rewritten(kDescRecordSize, 0);
  rewritten[0] = 3;
  rewritten[1] = 'o', rewritten[2] = 'n', rewritten[3] = 'e';
  EXPECT_EQ(Get("CAT1"), rewritten);
  EXPECT_EQ((*Get("CATS1"))[53], 0xEE);  // another word's line is left alone
}

TEST_F(DescriptionEditorTest, EnterWithEveryLineEmptyDeletesEveryKeyOfTheWord) {
  for (int i = 1; i <= 9; ++i) Put("CAT" + std::to_string(i), "line " + std::to_string(i));
  Put("CATS1", "kept");
  for (int i = 0; i < 9; ++i) {
    console.Key(kCtrlX);
    console.Extended(kDown);
  }
  console.Key(kEnter);
  EditDescriptions(Words({"CAT"}));
  EXPECT_EQ(All(), (std::map<std::string, std::string>{{"CATS1", "kept"}}));

  console.Key(kEnter);  // nothing stored, nothing typed: nothing changes
  EditDescriptions(Words({"EEL"}));
  EXPECT_EQ(All(), (std::map<std::string, std::string>{{"CATS1", "kept"}}));
}

TEST_F(DescriptionEditorTest, LineKeysMoveBetweenTheNineLinesWithWrap) {
  struct Case {
    const char* name;
    std::string before;      // typed first
    std::vector<int> scans;  // then these keys
    int line;                // where "z" is typed
  } cases[] = {
      {"up from line 1", "", {kUp}, 9},
      {"down from line 9", "", {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown}, 1},
      {"up then down", "", {kUp, kUp, kDown}, 9},
      {"pgdn stays", "", {kPgDn}, 1},
      {"a filled line goes on", std::string(40, 'x'), {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.Type(c.before);
    for (int scan : c.scans) console.Extended(scan);
    console.Type("z");
    console.Key(kEnter);
    EditDescriptions(Words({"NAV"}));
    std::map<std::string, std::string> expected{{"NAV" + std::to_string(c.line), "z"}};
    if (!c.before.empty()) expected["NAV1"] = c.before;
    EXPECT_EQ(All(), expected);
    // Clears all nine possible keys, stored or not, so that the next case starts from empty lines.
    for (int i = 1; i <= 9; ++i) {
      store::TableKey k("NAV" + std::to_string(i));
      store::TADelete(Editor().DescTable, k);
    }
  }
}

// CC and BB are each stored by their own Enter before AA comes up. PgUp then leaves without
// storing "for aa", sets the stage back and blanks the word and its lines.
TEST_F(DescriptionEditorTest, PgUpOnTheThirdWordKeepsTheFirstTwo) {
  console.Type("for cc");
  console.Key(kEnter);
  console.Type("for bb");
  console.Extended(kDown);
  console.Type("second line");
  console.Key(kEnter);
  console.Type("for aa");
  console.Extended(kPgUp);
  EditDescriptions(Words({"AA", "BB", "CC"}));
  EXPECT_EQ(Editor().EditStage, 3);
  EXPECT_EQ(All(), (std::map<std::string, std::string>{
                       {"BB1", "for bb"}, {"BB2", "second line"}, {"CC1", "for cc"}}));
  EXPECT_EQ(Text(38, 13, 14), std::string(14, ' '));
  EXPECT_EQ(At(38, 13), 0);
  for (int row = 14; row <= 22; ++row) EXPECT_EQ(Text(38, row, 40), std::string(40, ' '));
}

// The second showing loads what the first Enter stored, so its field opens with "first" and the
// typed text extends it. Both words come from rows; the columns hold only letters standing alone.
TEST_F(DescriptionEditorTest, TheSameWordTwiceIsShownTwiceAndTheSecondEnterWins) {
  console.Type("first");
  console.Key(kEnter);
  console.Extended(kEnd);  // End: on past the loaded text
  console.Type(" and second");
  console.Key(kEnter);
  WordList list;
  ExtractWords(Grid({"AB", "", "AB"}), list);
  ASSERT_EQ(Strings(list), (std::vector<std::string>{"AB", "AB"}));
  EditDescriptions(list);
  EXPECT_EQ(All(), (std::map<std::string, std::string>{{"AB1", "first and second"}}));
  EXPECT_EQ(Editor().EditStage, 5);
}

// With no keys queued, a single key read would throw and fail the test.
TEST_F(DescriptionEditorTest, NoWordsEndsTheStageAtOnce) {
  Editor().EditStage = 4;
  EditDescriptions(Words({}));
  EXPECT_EQ(Editor().EditStage, 5);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

// Enter alone declines the question; "y" and Enter confirm it. BB is the word on screen, and its
// "typed!" must not reach the table. AA must not come up either, since the script has no keys left
// for it.
TEST_F(DescriptionEditorTest, AConfirmedQuitWritesNothingForTheWord) {
  console.Type("typed");
  console.Key(kEsc);
  console.Key(kEnter);  // declined: editing goes on with the typed text
  console.Type("!");
  console.Key(kEsc);
  console.Type("y");
  console.Key(kEnter);
  EditDescriptions(Words({"AA", "BB"}));
  EXPECT_TRUE(Editor().QuitRequested);
  EXPECT_TRUE(All().empty());
  EXPECT_EQ(console.KeysLeft(), 0u);
}

TEST_F(DescriptionEditorTest, F1ShowsTheDescriptionHelp) {
  // The script ends right after F1, so the exception leaves the help on screen to be read.
  console.Extended(kF1);
  EXPECT_THROW(EditDescriptions(Words({"AB"})), ScriptExhausted);
  EXPECT_EQ(console.Text(34, 3, 44), "Type description for the word shown. You are");
}

}  // namespace
}  // namespace app
