/*
 * Drives the main menu and the quit question with scripted keys and checks the chosen action, the
 * quit flag, the tones and the screen. Keys are queued before the call, because app::MainMenu and
 * app::ConfirmQuit read them while they run. Results come back through the shared Editor() state:
 * MenuChoice supplies the reply offered at the start, ActionLetter holds the accepted action and
 * QuitRequested tells whether to leave. The console's shots keep screens from during the call, so
 * windows already closed on return can still be examined.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/editor_state.h"
#include "app/main_loop.h"
#include "platform/key_codes.h"
#include "tests/app/editor_fixture.h"

namespace {

using app::Editor;
using app_testing::EditorScreenTest;
using app_testing::TextOf;
using platform::kCtrlX;
using platform::kEnter;
using platform::kEsc;
using platform::kF1;

class MainMenuTest : public EditorScreenTest {
 protected:
  // The base set-up has to run first; the main window must then be open, since the tests read and
  // write cells inside it.
  void SetUp() override {
    EditorScreenTest::SetUp();
    OpenMainWindow();
  }
  // The action word as it reads on the main screen (window row 3).
  std::string ActionWord() { return console.Text(17, 4, 6); }
};

struct ReplyCase {
  std::string typed;
  char action;
  // Always six cells, so "swap" carries two blanks that prove a longer word was wiped.
  std::string word;
};

class MenuReplyTest : public MainMenuTest,
                      public ::testing::WithParamInterface<ReplyCase> {};

// The letter stays as typed; the rest of the word reads on from it.
TEST_P(MenuReplyTest, LetterInEitherCaseChoosesItsActionAndSpellsItsWord) {
  // An empty string types nothing, and Enter then accepts the default.
  console.Type(GetParam().typed);
  console.Key(kEnter);
  app::MainMenu();
  EXPECT_EQ(Editor().ActionLetter, GetParam().action);
  EXPECT_EQ(Editor().MenuChoice.Str(), std::string(1, GetParam().action));
  EXPECT_EQ(ActionWord(), GetParam().word);
  // Column 18 is the word's second letter, the first one not typed by the user.
  EXPECT_EQ(console.Attr(18, 4), 14);
  // Finish is the one action that also asks to quit.
  EXPECT_EQ(Editor().QuitRequested, GetParam().action == 'F');
}

INSTANTIATE_TEST_SUITE_P(Replies, MenuReplyTest,
                         ::testing::Values(ReplyCase{"", 'C', "Create"},
                                           ReplyCase{"c", 'C', "create"},
                                           ReplyCase{"s", 'S', "swap  "},
                                           ReplyCase{"S", 'S', "Swap  "},
                                           ReplyCase{"d", 'D', "delete"},
                                           ReplyCase{"M", 'M', "Modify"},
                                           ReplyCase{"m", 'M', "modify"},
                                           ReplyCase{"f", 'F', "finish"}),
                         [](const ::testing::TestParamInfo<ReplyCase>& p) {
                           // "Enter" for the default, else the letter and its case
                           const std::string& typed = p.param.typed;
                           // Test names must be unique and not empty: "c" becomes "Lowerc", "S"
                           // becomes "UpperS", and the empty reply needs a name of its own.
                           if (typed.empty()) return std::string("Enter");
                           return std::string(typed[0] >= 'a' ? "Lower" : "Upper") + typed;
                         });

TEST_F(MainMenuTest, ClearsTheLastActionWordAndSecondNumberFirst) {
  // Window column 17 is screen column 18, so these are the letters after the "d" of "delete".
  screen::WriteInWindow("elete", 17, 3, 14);
  screen::WriteInWindow("and 12", 35, 3, 15);
  console.Type("s");
  console.Key(kEnter);
  app::MainMenu();
  EXPECT_EQ(console.Text(17, 4, 6), "swap  ");
  EXPECT_EQ(console.Text(36, 4, 7), "       ");
  EXPECT_EQ(console.Attr(36, 4), 0);
  // Column 21 is the first cell past "swap", where the old word still had a letter.
  EXPECT_EQ(console.Attr(21, 4), 0);
}

// The refused letter never enters the field, so Enter accepts the default "C" after a single tone.
TEST_F(MainMenuTest, OtherLettersAreRefusedWithTheErrorTone) {
  console.Type("x");
  console.Key(kEnter);
  app::MainMenu();
  EXPECT_EQ(console.TonesStarted(), std::vector<int>{800});
  EXPECT_EQ(Editor().ActionLetter, 'C');
}

TEST_F(MainMenuTest, EnterOnAnEmptiedReplyAsksAgain) {
  // With "F" as the old reply, falling back to it on the empty field would set QuitRequested.
  Editor().MenuChoice = "F";
  console.Key(kCtrlX);  // empties the field
  console.Key(kEnter);
  console.Type("d");  // fills the one cell, which ends the field by itself
  console.Key(kEnter);
  app::MainMenu();
  EXPECT_EQ(Editor().ActionLetter, 'D');
  EXPECT_FALSE(Editor().QuitRequested);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

TEST_F(MainMenuTest, F1ShowsTheMenuHelpAndTheMenuGoesOn) {
  Editor().MenuChoice = "M";
  const app_testing::Screen before = console.Now();
  console.Type("d");
  console.Extended(kF1);
  console.Type(" ");  // leaves the help page
  console.Idle(1);    // so that the help page does not swallow the Enter
  console.Key(kEnter);
  app::MainMenu();
  // The help page is gone when MainMenu returns, so its text is looked for in the shots.
  bool helpSeen = false;
  for (const app_testing::Screen& s : console.shots)
    helpSeen = helpSeen || TextOf(s, 5, 6, 30) == "Valid replies are C D M S or F";
  EXPECT_TRUE(helpSeen);
  EXPECT_EQ(console.Text(5, 6, 30), TextOf(before, 5, 6, 30));
  // F1 threw the typed "d" away.
  EXPECT_EQ(Editor().ActionLetter, 'M');
}

TEST_F(MainMenuTest, EscThenNoReturnsToTheMenuWithTheReplyUnchanged) {
  Editor().MenuChoice = "M";
  console.Type("s");
  console.Key(kEsc);
  console.Key(kEnter);  // the quit window's default "N"
  console.Key(kEnter);
  app::MainMenu();
  EXPECT_FALSE(Editor().QuitRequested);
  EXPECT_EQ(Editor().ActionLetter, 'M');  // Esc threw the typed "s" away
}

TEST_F(MainMenuTest, EscThenYesQuitsWithoutChoosingAnAction) {
  // Differs from the default "C", so an action chosen by mistake would show.
  Editor().ActionLetter = 'D';
  console.Key(kEsc);
  console.Type("y");
  console.Key(kEnter);
  app::MainMenu();
  EXPECT_TRUE(Editor().QuitRequested);
  EXPECT_EQ(Editor().ActionLetter, 'D');
  EXPECT_EQ(Editor().MenuChoice.Str(), "C");
  EXPECT_EQ(console.Text(18, 4, 5), "     ");
  EXPECT_EQ(console.KeysLeft(), 0u);
}

using ConfirmQuitTest = MainMenuTest;

TEST_F(ConfirmQuitTest, ShowsTheRedQuitWindowAndRestoresWhatItCovered) {
  const app_testing::Screen before = console.Now();
  // A marker: the question reads keys of its own, and LastKey must come out unchanged.
  Editor().LastKey = kF1;
  console.Key(kEnter);
  app::ConfirmQuit();
  ASSERT_FALSE(console.shots.empty());
  // The first shot shows the window while it waits for the reply.
  const app_testing::Screen& asked = console.shots[0];
  EXPECT_EQ(TextOf(asked, 34, 11, 13), "QUIT TESSARIN");
  EXPECT_EQ(TextOf(asked, 34, 12, 9), "TOOLBOX ?");
  // 75 is 4 * 16 + 11, colour 11 on red; the frame's 79 is colour 15 on the same red.
  EXPECT_EQ(app_testing::AttrOf(asked, 34, 11), 75);
  // Code page 437's top left corner of a single-line frame.
  EXPECT_EQ(app_testing::CharOf(asked, 30, 10), 0xDA);
  EXPECT_EQ(app_testing::AttrOf(asked, 30, 10), 79);
  EXPECT_EQ(app_testing::AttrOf(asked, 49, 11) >> 4, 4);  // red interior
  // The reply field, "N" under the cursor, at screen column 45, row 12.
  EXPECT_EQ(app_testing::CharOf(asked, 45, 12), 'N');
  EXPECT_EQ(app_testing::AttrOf(asked, 45, 12), 142);

  EXPECT_FALSE(Editor().QuitRequested);
  EXPECT_EQ(Editor().LastKey, kF1);
  // Compares the whole screen, not just the cells under the window.
  EXPECT_TRUE(console.Now() == before);
}

struct QuitCase {
  const char* name;
  std::string keys;
  bool quits;
};

class QuitReplyTest : public MainMenuTest, public ::testing::WithParamInterface<QuitCase> {};

// Only a "Y" or "y" confirmed with Enter quits. Esc after "Y" drops the typed letter, and a
// refused "q" leaves the default "N" for Enter to accept.
TEST_P(QuitReplyTest, OnlyAStoredYesQuits) {
  Editor().LastKey = kEsc;
  console.Type(GetParam().keys);
  app::ConfirmQuit();
  EXPECT_EQ(Editor().QuitRequested, GetParam().quits);
  EXPECT_EQ(Editor().LastKey, kEsc);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, QuitReplyTest,
    ::testing::Values(QuitCase{"DefaultNo", "\r", false}, QuitCase{"UpperYes", "Y\r", true},
                      QuitCase{"LowerYes", "y\r", true}, QuitCase{"LowerNo", "n\r", false},
                      QuitCase{"YesThenEsc", "Y\x1b", false},
                      QuitCase{"RefusedLetterThenEnter", "q\r", false}),
    [](const ::testing::TestParamInfo<QuitCase>& p) { return p.param.name; });

}  // namespace
