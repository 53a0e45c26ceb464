/*
 * Drives the text field editor with scripted keys on a scripted console and checks the key code it
 * returns, the text it stores, the cells it draws and the tones it sounds. A test queues its keys
 * and idle seconds on the console first and then calls the editor, which reads them back; a script
 * that runs out throws ScriptExhausted, which some tests use to see the field in mid-edit. Store
 * keys, field mask, insert mode and key click live in kit state shared by successive edits, so the
 * order of edits within a test matters.
 */
#include "screen/field_editor.h"

#include <gtest/gtest.h>

#include "platform/key_codes.h"
#include "platform/key_decoder.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/screen/kit_fixture.h"

namespace {

using namespace platform;  // the key code names

using platform::CountedStr;
using testing_support::ScriptedConsole;
using testing_support::ScriptExhausted;

// An attribute holds the background in the high four bits and the foreground in the low four: 0x1F
// is 15 on 1, 0x70 is 0 on 7. The two differ so that a test can tell the cursor's cell from the
// rest of the field.
constexpr uint8_t kField = 0x1F;
constexpr uint8_t kCursor = 0x70;

class FieldEditorTest : public screen_test::KitTest {
 protected:
  // Edits at column 10, row 5. Enter ends an edit and stores even though the default exit set
  // holds just Esc, so a script can finish with Enter without listing it.
  int Edit(CountedStr<80>& text, char type, int width,
           const screen::KeySet& exits = screen::Keys({kEsc})) {
    return screen::EditField(text, type, 10, 5, width, 0, kField, kCursor, exits);
  }
};

// One scripted edit: start text, keys, and what the field must return, hold
// and have sounded.
struct EditCase {
  const char* name;
  char type;
  int width;
  const char* start;
  std::function<void(ScriptedConsole&)> keys;
  // The key code that ended the edit, or 0 when the field filled up and ended it by itself.
  int result;
  const char* stored;
  int errorTones;
};

TEST_F(FieldEditorTest, KeysEditAndExitAsTable) {
  // Width decides several cases. With width 3 and "ab", End puts the cursor behind b, and c fills
  // the third cell, so the edit returns 0 with no Enter. "xyz" typed over a full "abc" adds no
  // length, so that edit waits for Enter. End on a full field has no free cell to go to and stands
  // on c, which Z then replaces.
  const EditCase cases[] = {
      {"TypingOverwritesFromStart", 'X', 10, "hello",
       [](auto& c) { c.Type("J"); c.Key(kEnter); }, kEnter, "Jello", 0},
      {"UpperTypeRaisesLetters", 'U', 10, "", [](auto& c) { c.Type("ab"); c.Key(kEnter); }, kEnter, "AB", 0},
      {"LowerTypeLowersLetters", 'L', 10, "", [](auto& c) { c.Type("AB"); c.Key(kEnter); }, kEnter, "ab", 0},
      {"DigitTypeRefusesSpace", 'N', 10, "", [](auto& c) { c.Type("1 2"); c.Key(kEnter); }, kEnter, "12", 1},
      {"DateTypeTakesSlashes", 'D', 10, "", [](auto& c) { c.Type("1/2x"); c.Key(kEnter); }, kEnter, "1/2", 1},
      {"LetterTypeRefusesDigit", 'A', 10, "", [](auto& c) { c.Type("a1b"); c.Key(kEnter); }, kEnter, "ab", 1},
      {"TildeRefusedInS", 'S', 10, "", [](auto& c) { c.Type("a~"); c.Key(kEnter); }, kEnter, "a", 1},
      {"AppendFillingFieldExitsWithZero", 'X', 3, "ab",
       [](auto& c) { c.Extended(kEnd); c.Type("c"); }, 0, "abc", 0},
      {"OverwriteFillingFieldWaitsForExit", 'X', 3, "abc",
       [](auto& c) { c.Type("xyz"); c.Key(kEnter); }, kEnter, "xyz", 0},
      {"EndOnFullFieldGoesToLastCharacter", 'X', 3, "abc",
       [](auto& c) { c.Extended(kEnd); c.Type("Z"); c.Key(kEnter); }, kEnter, "abZ", 0},
      {"RightCannotPassLastCell", 'X', 3, "abc",
       [](auto& c) { for (int i = 0; i < 3; ++i) c.Extended(kRight); c.Key(kEnter); }, kEnter, "abc", 1},
      {"LeftAtStartAndHomeAtStartTone", 'X', 5, "ab",
       [](auto& c) { c.Extended(kLeft); c.Extended(kHome); c.Key(kEnter); }, kEnter, "ab", 2},
      {"HomeReturnsToFirstCell", 'X', 5, "ab",
       [](auto& c) { c.Extended(kRight); c.Extended(kHome); c.Type("Q"); c.Key(kEnter); },
       13, "Qb", 0},
      {"BackspaceAtStartTones", 'X', 5, "ab", [](auto& c) { c.Key(kBackspace); c.Key(kEnter); }, kEnter, "ab", 1},
      {"BackspaceRemovesBeforeCursor", 'X', 5, "abc",
       [](auto& c) { c.Extended(kEnd); c.Key(kBackspace); c.Key(kCtrlBackspace); c.Key(kEnter); }, kEnter, "a", 0},
      {"DelAfterLastCharacterIsSilent", 'X', 5, "ab",
       [](auto& c) { c.Extended(kEnd); c.Extended(kDel); c.Key(kEnter); }, kEnter, "ab", 0},
      {"DelOnEmptyTextTones", 'X', 5, "", [](auto& c) { c.Key(kCtrlG); c.Key(kEnter); }, kEnter, "", 1},
      {"DelRemovesUnderCursor", 'X', 5, "abc",
       [](auto& c) { c.Extended(kRight); c.Extended(kDel); c.Key(kEnter); }, kEnter, "ac", 0},
      {"InsertModeInserts", 'X', 5, "ac",
       [](auto& c) { c.Extended(kIns); c.Extended(kRight); c.Type("b"); c.Key(kEnter); },
       13, "abc", 0},
      {"InsertIntoFullFieldTones", 'X', 3, "abc",
       [](auto& c) { c.Extended(kIns); c.Type("z"); c.Key(kEnter); }, kEnter, "abc", 1},
      {"CtrlEAtStartEmptiesText", 'X', 5, "abc", [](auto& c) { c.Key(kCtrlE); c.Key(kEnter); }, kEnter, "", 0},
      {"CtrlEKeepsTextBeforeCursor", 'X', 5, "abc",
       [](auto& c) { c.Key(kCtrlD); c.Key(kCtrlE); c.Key(kEnter); }, kEnter, "a", 0},
      {"CtrlXEmptiesAndHomes", 'X', 5, "abc",
       [](auto& c) { c.Key(kCtrlD); c.Key(kCtrlX); c.Type("z"); c.Key(kEnter); }, kEnter, "z", 0},
      {"CaseCommandsInA", 'A', 10, "aB", [](auto& c) { c.Key(kCtrlU); c.Key(kEnter); }, kEnter, "AB", 0},
      {"LowerCaseInS", 'S', 10, "aB1", [](auto& c) { c.Key(kCtrlL); c.Key(kEnter); }, kEnter, "ab1", 0},
      {"CaseCommandOutsideAandSTones", 'X', 10, "aB", [](auto& c) { c.Key(kCtrlU); c.Key(kEnter); }, kEnter, "aB", 1},
      {"WordRightLandsOnNextWord", 'X', 20, "ab  cd",
       [](auto& c) { c.Key(kCtrlF); c.Type("X"); c.Key(kEnter); }, kEnter, "ab  Xd", 0},
      {"WordRightWithoutNextWordLandsOnLast", 'X', 20, "abc",
       [](auto& c) { c.Extended(kCtrlRight); c.Type("X"); c.Key(kEnter); }, kEnter, "abX", 0},
      {"WordLeftLandsOnWordBefore", 'X', 20, "ab cd ef",
       [](auto& c) { c.Extended(kEnd); c.Extended(kCtrlLeft); c.Extended(kCtrlLeft); c.Type("X"); c.Key(kEnter); },
       13, "ab Xd ef", 0},
      {"WordLeftStopsAtFirstCell", 'X', 20, "ab cd",
       [](auto& c) { c.Extended(kEnd); c.Key(kCtrlA); c.Key(kCtrlA); c.Type("X"); c.Key(kEnter); },
       13, "Xb cd", 0},
      {"ExitKeyNotInStoreKeysAbandons", 'X', 5, "ab",
       [](auto& c) { c.Type("zz"); c.Key(kEsc); }, kEsc, "ab", 0},
      {"ExtendedExitKeyReturnsScanCode", 'X', 5, "ab",
       [](auto& c) { c.Extended(kF2); c.Extended(kF1); }, kF1, "ab", 1},
      {"UnknownExtendedKeyTones", 'X', 5, "ab",
       [](auto& c) { c.Extended(200); c.Key(kEnter); }, kEnter, "ab", 1},
      {"CtrlEnterIsOrdinaryCandidate", 'X', 5, "ab", [](auto& c) { c.Key(kCtrlEnter); c.Key(kEnter); }, kEnter, "ab", 1},
      {"TabRefusedUnlessExitKey", 'X', 5, "ab", [](auto& c) { c.Key(kTab); c.Key(kEnter); }, kEnter, "ab", 1},
      {"ControlExitCandidateTones", 'X', 5, "ab", [](auto& c) { c.Key(kCtrlQ); c.Key(kEnter); }, kEnter, "ab", 1},
      {"OtherControlCodeTones", 'X', 5, "ab", [](auto& c) { c.Key(31); c.Key(kEnter); }, kEnter, "ab", 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Insert mode outlasts an edit, so the kit is started anew for each case. Left on by an
    // earlier case, it would make WordRightLandsOnNextWord insert its X and store "ab  Xcd"
    // instead of "ab  Xd".
    screen::ScreenKitInit();
    con.ClearTones();
    CountedStr<80> text(c.start);
    c.keys(con);
    EXPECT_EQ(Edit(text, c.type, c.width, screen::Keys({kEsc, kF1})), c.result);
    EXPECT_EQ(text.Str(), c.stored);
    EXPECT_EQ(ErrorTones(), c.errorTones);
    EXPECT_EQ(con.KeysLeft(), 0u);
  }
}

TEST_F(FieldEditorTest, MaskFieldWidthOneStoresOnEnterKeepsOnEsc) {
  screen::Kit().FieldMask = screen::Keys({'N', 'Y', 'n', 'y'});
  CountedStr<1> reply("N");
  con.Type("y");
  con.Key(kEnter);
  // The one cell is full from the start, so y replaces N without filling anything up, and Enter is
  // still needed to end the edit.
  EXPECT_EQ(screen::EditField(reply, 'M', 15, 2, 1, 0, 14, 142, screen::Keys({kEsc})), kEnter);
  EXPECT_EQ(reply, "y");

  reply = "N";
  con.Type("qy");  // q is not in the mask
  con.Key(kEsc);
  EXPECT_EQ(screen::EditField(reply, 'M', 15, 2, 1, 0, 14, 142, screen::Keys({kEsc})), kEsc);
  EXPECT_EQ(reply, "N");
  EXPECT_EQ(con.Char(15, 2), 'N');  // start text shown again
  EXPECT_EQ(ErrorTones(), 1);
}

TEST_F(FieldEditorTest, MaskFieldFillsUpAndExitsWithZero) {
  screen::Kit().FieldMask.reset();
  for (char c = '0'; c <= '9'; ++c) screen::Kit().FieldMask.set(static_cast<unsigned char>(c));
  // Starting empty, 1 leaves a cell free and 2 fills the second, so the edit ends with 0 and
  // stores without Enter.
  CountedStr<2> level;
  con.Type("12");
  EXPECT_EQ(screen::EditField(level, 'M', 1, 1, 2, 0, 7, 112, screen::Keys({kEsc})), 0);
  EXPECT_EQ(level, "12");
}

TEST_F(FieldEditorTest, StoreKeysDecideWhetherAnExitStores) {
  // An exit key stores the text only if it is also in this set. PgDn is in both, so x over "ab" is
  // stored as "xb".
  screen::Kit().StoreKeys = screen::Keys({kUp, kPgDn});
  CountedStr<80> text("ab");
  con.Type("x");
  con.Extended(kPgDn);
  EXPECT_EQ(Edit(text, 'S', 40, screen::Keys({kEsc, kUp, kPgDn})), 81);
  EXPECT_EQ(text, "xb");

  // Enter abandons when 13 is an exit key and not a store key.
  con.Type("q");
  con.Key(kEnter);
  EXPECT_EQ(Edit(text, 'S', 40, screen::Keys({kEnter, kEsc})), 13);
  EXPECT_EQ(text, "xb");
}

TEST_F(FieldEditorTest, AutomaticExitAbandonsWhenLastCharacterIsNonStoringExitKey) {
  CountedStr<80> text;
  // The semicolon fills the second cell and ends the edit with 0. The code of that last character
  // then decides on storing as an exit key would: 59 is in the exit set but not in the store keys,
  // so "a;" is dropped.
  con.Type("a;");  // ';' is code 59, an exit key here
  EXPECT_EQ(Edit(text, 'X', 2, screen::Keys({kF1})), 0);
  EXPECT_EQ(text, "");
}

TEST_F(FieldEditorTest, CtrlMReturnsMinusThirteenAndRestoresStartText) {
  // Even with Enter as a store key the Ctrl form does not store: the same code 13 with the Ctrl
  // flag returns -13 and puts "abc" back.
  screen::Kit().StoreKeys = screen::Keys({kEnter});
  CountedStr<80> text("abc");
  con.Type("xy");
  con.CtrlKey(kEnter);
  EXPECT_EQ(Edit(text, 'X', 6), -13);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(con.Text(10, 5, 6), "abc   ");
}

// Terminal bytes through the real decoder into the script, as the console
// hands them on.
void TypeBytes(ScriptedConsole& con, const std::string& bytes) {
  platform::KeyDecoder d;
  std::deque<platform::DecodedKey> keys;
  for (unsigned char b : bytes) platform::FeedKeyByte(d, b, keys);
  platform::KeyDecoderTimeout(d, keys);
  // The Ctrl flag has to be passed on, since it is what tells code 13 from Ctrl+M apart from plain
  // Enter.
  for (const platform::DecodedKey& k : keys) k.ctrl ? con.CtrlKey(k.code) : con.Key(k.code);
}

// A description line: Ctrl+Return, in either report xterm and kitty send,
// is Ctrl+Enter (10), which is no exit key here: a tone, and the line typed
// so far stays; only Ctrl+M throws it away.
TEST_F(FieldEditorTest, CtrlEnterFromTheTerminalKeepsTheTypedLine) {
  const screen::KeySet exits = screen::Keys({kEsc, kF1, kUp, kPgUp, kDown, kPgDn});
  // The copy is taken now: Ctrl+Enter, added to the exit keys further down, is not in it and
  // therefore abandons.
  screen::Kit().StoreKeys = exits;
  // In both reports 13 is the Enter key and 5 is the modifier value, 1 plus 4 for Ctrl.
  for (const char* ctrlEnter : {"\x1b[27;5;13~", "\x1b[13;5u"}) {
    CountedStr<80> line("old");
    // Byte 0x18 is Ctrl+X, which empties the field, so "new" takes the place of "old"; the
    // carriage return at the end is the plain Enter that stores it.
    TypeBytes(con, std::string("\x18new") + ctrlEnter + "\r");
    con.ClearTones();
    EXPECT_EQ(Edit(line, 'S', 40, exits), 13) << ctrlEnter + 1;
    EXPECT_EQ(line, "new") << ctrlEnter + 1;
    EXPECT_EQ(ErrorTones(), 1) << ctrlEnter + 1;
  }
  CountedStr<80> line("old");
  TypeBytes(con, "\x18new\x1b[13;5u");
  EXPECT_EQ(Edit(line, 'S', 40, exits | screen::Keys({kCtrlEnter})), kCtrlEnter);
  EXPECT_EQ(line, "old");  // an exit key outside the store keys abandons
  TypeBytes(con, "\x18new\x1b[109;5u");
  EXPECT_EQ(Edit(line, 'S', 40, exits), -13);
  EXPECT_EQ(line, "old");
}

TEST_F(FieldEditorTest, DisplayPadsWithUnderscoresWhileEditingAndSpacesAfter) {
  // Row 10 + 5 = 15 is below the window's bottom row 13: field positions are shifted by the
  // window's corner but not cut at its edges.
  screen::DefineWindow(2, 30, 10, 50, 13, 4, 1, 79);
  screen::OpenWindow(2);
  CountedStr<80> text("ab");
  con.Key(kCtrlD);
  // The script runs out mid-edit, leaving the field as drawn while editing.
  EXPECT_THROW(Edit(text, 'X', 5), ScriptExhausted);
  EXPECT_EQ(con.Text(40, 15, 5), "ab___");  // (10,5) from corner (30,10)
  EXPECT_EQ(con.Attr(41, 15), kCursor);
  EXPECT_EQ(con.Attr(40, 15), kField);
  EXPECT_EQ(con.Attr(42, 15), kField);

  con.Key(kEnter);
  EXPECT_EQ(Edit(text, 'X', 5), 13);
  EXPECT_EQ(con.Text(40, 15, 5), "ab   ");
  for (int c = 40; c < 45; ++c) EXPECT_EQ(con.Attr(c, 15), kField);
}

TEST_F(FieldEditorTest, TheConsoleCursorFollowsTheFieldCursorAndShowsInsertMode) {
  using testing_support::FieldCursor;
  screen::DefineWindow(2, 30, 10, 50, 13, 4, 1, 79);
  screen::OpenWindow(2);
  CountedStr<80> text("ab");
  con.Type("x");
  con.Extended(kIns);
  con.Extended(kRight);
  con.Key(kEnter);
  EXPECT_EQ(Edit(text, 'X', 5), 13);
  // One entry for each read of the console: editing flag, column, row, insert flag. An extended
  // key takes two reads, so x, Ins, Right and Enter make 1 + 2 + 2 + 1 = 6. The x and Right each
  // move the column by one, from 40 to 42.
  EXPECT_EQ(con.fieldCursorAtReads,
            (std::vector<FieldCursor>{{true, 40, 15, false},    // before x
                                      {true, 41, 15, false},    // before Ins (two reads)
                                      {true, 41, 15, false},
                                      {true, 41, 15, true},     // before Right
                                      {true, 41, 15, true},
                                      {true, 42, 15, true}}));  // before Enter
  EXPECT_FALSE(con.fieldCursor.editing);  // the edit is over
  EXPECT_EQ(con.Attr(41, 15), kField);    // the cells as they always were

  // Insert mode carries over, and the next field, a number, shows it at once;
  // Esc leaves it with the cursor hidden again.
  con.fieldCursorAtReads.clear();
  // The window is still open, so the field at (2,1) is read at column 30 + 2 = 32, row 10 + 1 =
  // 11.
  uint8_t number = 7;
  con.Key(kEsc);
  EXPECT_EQ(screen::EditField(number, 'B', 2, 1, 3, 0, kField, kCursor, screen::Keys({kEsc})),
            kEsc);
  EXPECT_EQ(con.fieldCursorAtReads, (std::vector<FieldCursor>{{true, 32, 11, true}}));
  EXPECT_FALSE(con.fieldCursor.editing);
}

TEST_F(FieldEditorTest, TheWaitForAKeySleepsUntilTheBlankingIsDue) {
  CountedStr<80> text;
  con.Idle(2);
  con.Key(kEnter);
  EXPECT_EQ(Edit(text, 'X', 5), 13);
  // Waits are in milliseconds and run up to the blanking time of 300 seconds, so a second idle
  // second takes another 1000 off.
  EXPECT_EQ(con.awaits, (std::vector<int>{299000, 298000}));

  con.awaits.clear();
  con.Idle(301);  // blanked after 300 seconds: then no time limit
  con.Type("x");   // wakes the display, and is not typed
  // The idle second separates Enter from the waking key, so that it is read as a key of its own
  // and ends the edit.
  con.Idle(1);
  con.Key(kEnter);
  EXPECT_EQ(Edit(text, 'X', 5), 13);
  ASSERT_GE(con.awaits.size(), 2u);
  EXPECT_EQ(con.awaits[0], 299000);
  EXPECT_EQ(con.awaits.back(), -1);
}

TEST_F(FieldEditorTest, InsertModeAndKeyClickCarryOverToNextField) {
  CountedStr<80> first("a");
  con.Extended(kIns);
  con.Key(kCtrlB);  // key click on
  con.Key(kEnter);
  Edit(first, 'X', 5);
  EXPECT_TRUE(screen::Kit().InsertMode);
  EXPECT_TRUE(screen::Kit().KeyClick);

  con.ClearTones();
  CountedStr<80> second("bc");
  // Insert mode is still on, so a goes in front of "bc" instead of replacing b.
  con.Type("a");
  con.Key(kEnter);
  Edit(second, 'X', 5);
  EXPECT_EQ(second, "abc");
  EXPECT_EQ(con.TonesStarted(), (std::vector<int>{2000, 2000}));
  EXPECT_EQ(con.tones[1].value, 5);
}

TEST_F(FieldEditorTest, BadTypeReturnsMinusOneAndDrawsNothing) {
  CountedStr<80> text("ab");
  for (char type : {'Z', 'a', 'B', 'I', 'R'}) {
    EXPECT_EQ(Edit(text, type, 5), -1) << type;
  }
  EXPECT_EQ(con.Text(10, 5, 5), "     ");
  EXPECT_EQ(text, "ab");
}

TEST_F(FieldEditorTest, IdleBlanksDisplayAndWakingKeyIsDiscarded) {
  CountedStr<80> text("ab");
  con.Idle(301);
  EXPECT_THROW(Edit(text, 'X', 5), ScriptExhausted);
  EXPECT_FALSE(con.videoOn);

  // The aborted edit left the display dark, so the flag is set back by hand before the second run.
  con.videoOn = true;
  con.Idle(301);
  con.Type("z");
  con.Idle(1);
  con.Key(kEnter);
  EXPECT_EQ(Edit(text, 'X', 5), 13);
  EXPECT_TRUE(con.videoOn);
  EXPECT_EQ(text, "ab");
}

TEST_F(FieldEditorTest, BlankingStartsAtExactlyTheDelayAlsoAcrossTheHour) {
  struct Case {
    int minute, idle;
    const char* stored;  // the typed z survives only while the display is on
  } cases[] = {{10, 299, "z"}, {10, 300, ""}, {58, 299, "z"}, {58, 300, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minute << " " << c.idle);
    // From 12:58:00 a wait of 300 seconds ends at 13:03:00, so the minute falls from 58 to 3; a
    // delay reckoned from minutes alone would go wrong there. One second less and the z is still
    // typed.
    con.clock = {12, c.minute, 0, 1, 1, 2026};
    CountedStr<80> text;
    con.Idle(c.idle);
    con.Type("z");
    con.Idle(1);
    con.Key(kEnter);
    EXPECT_EQ(Edit(text, 'X', 5), 13);
    EXPECT_EQ(text.Str(), c.stored);
    EXPECT_TRUE(con.videoOn);
  }
}

}  // namespace
