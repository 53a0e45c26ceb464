/*
 * Queues keys on a scripted console, runs the colour stage on them, then checks the shared editor
 * state and the characters and attributes left on the screen. Keys go in before EditColourScheme
 * is called, since the call returns only on PgDn or a confirmed Esc. A script that ends sooner
 * throws ScriptExhausted, which some tests use to look at the screen while the editor still waits.
 * One test calls DrawExample directly, without keys.
 */
#include "app/colour_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/editor_state.h"
#include "screen/screen_kit.h"
#include "tests/app/stage_fixture.h"
#include "tests/support/scripted_console.h"

namespace app {
namespace {

using stage_test::Beeps;
using testing_support::ScriptExhausted;

class ColourEditorTest : public stage_test::StageTest {};

// choice counts from 1, in the order of the markers on the screen, while ColourScheme is indexed
// from 0, hence the choice - 1 below.
struct StepCase {
  int choice;
  int16_t start;
  int scan;
  int16_t expected;
};

TEST_F(ColourEditorTest, UpAndDownWrapEachValueWithinItsRange) {
  const StepCase cases[] = {
      {1, 15, kUp, 0}, {1, 0, kDown, 15}, {3, 7, kUp, 8},
      {5, 7, kUp, 0},  {5, 0, kDown, 7},  {6, 3, kDown, 2},
      // Values from a grid file above their range.
      {4, 9, kUp, 0},  {4, 9, kDown, 8},  {2, 200, kUp, 0}, {2, 200, kDown, 199},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "choice " << c.choice << " from " << c.start);
    SetDefaultColours();
    // A copy of the defaults with one element replaced, so the comparison also catches a step that
    // touches one of the other five values.
    ColourSchemeValues expected = Editor().ColourScheme;
    Editor().ColourScheme[c.choice - 1] = c.start;
    expected[c.choice - 1] = c.expected;
    // The PgDn of the previous case raised the stage to 2; without this reset the check for 2
    // would prove nothing.
    Editor().EditStage = 1;
    // The editor starts on choice 1, so choice 4 takes three moves.
    Moves(kRight, c.choice - 1);
    console.Extended(c.scan);
    console.Extended(kPgDn);
    EditColourScheme();
    EXPECT_EQ(Editor().ColourScheme, expected);
    EXPECT_EQ(Editor().EditStage, 2);
  }
}

TEST_F(ColourEditorTest, MarkerMovesWithWrapBlinkingWhereItIsSteadyWhereItWas) {
  // Per choice 1..6: B blinking marker, s steady marker, - as the main
  // screen drew it.
  struct Case {
    int scan, times;
    const char* markers;
  } cases[] = {
      {kRight, 3, "sssB--"},  // Filler foreground on to Letter background
      {kLeft, 1, "s----B"},   // Letter foreground back to Filler background
      {kRight, 6, "Bsssss"},  // Filler background on to Letter foreground
      {kLeft, 3, "s--Bss"},
  };
  const int x[] = {17, 25, 33, 17, 25, 33};
  const int y[] = {7, 7, 7, 9, 9, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markers);
    // Reopening the window wipes the markers the previous case left, so an unvisited choice shows
    // the main screen's attribute again.
    screen::CloseWindow();
    screen::OpenWindow(1);
    Moves(c.scan, c.times);
    // No leaving key is queued: PgDn would redraw the current marker steady and hide the blinking
    // one.
    EXPECT_THROW(EditColourScheme(), ScriptExhausted);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(Ch(x[k], y[k]), 18);
      // Bit 7 of a text attribute is blink: 14 + 128 is blinking yellow on black, 11 steady cyan
      // on black, 27 (1 * 16 + 11) cyan on blue.
      const uint8_t attr = c.markers[k] == 'B' ? 14 + 128 : c.markers[k] == 's' ? 11 : 27;
      EXPECT_EQ(At(x[k], y[k]), attr) << "choice " << k + 1;
    }
  }
}

TEST_F(ColourEditorTest, LeavingRedrawsTheMarkerSteady) {
  Moves(kRight, 4);
  console.Extended(kPgDn);
  EditColourScheme();
  // Four moves right from choice 1 reach choice 5, whose marker stands at 25,9.
  EXPECT_EQ(At(25, 9), 11);
  EXPECT_EQ(Ch(25, 9), 18);
}

TEST_F(ColourEditorTest, DrawExampleDrawsEachElementInItsColourPair) {
  // Six different values, so a swapped pair shows: letters give 4 * 16 + 1 = 65, borders 82,
  // fillers 99.
  Editor().ColourScheme = {1, 2, 3, 4, 5, 6};
  DrawExample();
  const uint8_t letters = 4 * 16 + 1, borders = 5 * 16 + 2, fillers = 6 * 16 + 3;
  struct Probe {
    int x, y;
    uint8_t ch, attr;
  } probes[] = {
      {60, 3, 194, letters}, {60, 4, 179, letters}, {60, 5, 193, letters},
      {61, 5, 196, letters}, {62, 5, 217, letters}, {58, 3, ' ', letters},
      {63, 5, ' ', letters}, {53, 6, 194, letters}, {67, 8, 193, letters},
      {60, 11, 193, letters},
      {51, 3, 201, borders}, {56, 3, 187, borders}, {51, 4, 186, borders},
      {56, 4, 186, borders}, {51, 5, 200, borders}, {56, 5, 188, borders},
      {65, 9, 201, borders}, {70, 11, 188, borders}, {67, 11, 205, borders},
      {52, 4, 220, fillers}, {53, 4, 223, fillers}, {55, 4, 220, fillers},
      {66, 10, 220, fillers}, {68, 10, 223, fillers},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(Ch(p.x, p.y), p.ch) << p.x << "," << p.y;
    EXPECT_EQ(At(p.x, p.y), p.attr) << p.x << "," << p.y;
  }
}

TEST_F(ColourEditorTest, ChangingAValueRedrawsOnlyItsElement) {
  // Letter background on blue: the letters change, the borders do not.
  Moves(kRight, 3);
  // Steps the letter background from 0 to 1, so the letters' attribute becomes 1 * 16 + 14 = 30.
  console.Extended(kUp);
  console.Extended(kPgDn);
  const uint8_t borderBefore = At(51, 3);
  EditColourScheme();
  EXPECT_EQ(At(60, 3), 1 * 16 + 14);
  EXPECT_EQ(At(51, 6), 1 * 16 + 14);
  EXPECT_EQ(At(51, 3), borderBefore);
}

TEST_F(ColourEditorTest, RefusedKeysBeepAndChangeNothing) {
  console.Type("x");
  console.Extended(kPgUp);
  console.Extended(kHome);
  console.Key(kEnter);
  console.Extended(kPgDn);
  EditColourScheme();
  // One beep for each of the four keys before PgDn, which adds none itself.
  EXPECT_EQ(console.TonesStarted(), Beeps(4));
  EXPECT_EQ(Editor().ColourScheme, (ColourSchemeValues{14, 11, 2, 0, 0, 0}));
  EXPECT_EQ(Editor().EditStage, 2);
}

TEST_F(ColourEditorTest, EscAsksBeforeQuitting) {
  // Declined: the editor goes on; confirmed: it ends with the stage unchanged.
  console.Key(kEsc);
  // Enter with nothing typed declines; quitting takes the y typed below.
  console.Key(kEnter);
  console.Extended(kUp);
  console.Key(kEsc);
  console.Type("y");
  console.Key(kEnter);
  EditColourScheme();
  EXPECT_TRUE(Editor().QuitRequested);
  EXPECT_EQ(Editor().EditStage, 1);
  // The default 14 went up by one, so the key after the declined Esc reached the editor, and
  // quitting did not take the change back.
  EXPECT_EQ(Editor().ColourScheme[0], 15);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

TEST_F(ColourEditorTest, F1ShowsTheColourHelpUntilAKey) {
  console.Extended(kF1);
  EXPECT_THROW(EditColourScheme(), ScriptExhausted);  // waiting in the help page
  EXPECT_EQ(console.Text(7, 12, 25), "This option allows you to");
  EXPECT_EQ(console.Text(21, 22, 13), "press any key");
}

TEST_F(ColourEditorTest, ClosingTheHelpRestoresTheScreen) {
  // This first run gives the reference screen; both runs leave by PgDn on choice 1, so their
  // markers end alike.
  console.Extended(kPgDn);
  EditColourScheme();
  std::vector<std::string> before;
  for (int row = 1; row <= 25; ++row) before.push_back(console.Row(row));

  Editor().EditStage = 1;
  console.Extended(kF1);
  console.Type(" ");
  console.Idle(1);  // the help page swallows every key typed ahead
  console.Extended(kPgDn);
  EditColourScheme();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(console.Row(row), before[row - 1]) << row;
  EXPECT_EQ(Editor().EditStage, 2);
}

}  // namespace
}  // namespace app
