/*
 * Checks the key bar near the bottom of the screen: DrawKeyLegend paints the keys for the current
 * LegendMode, and ShowMessage covers the bar with a red message until a key is pressed, then
 * brings the legend back. The tests set the mode, draw, and read characters and attributes back
 * from a scripted console. With the main window open the bar is 78 columns wide, in screen row 24;
 * on the bare screen it is in row 23 and starts at column 1.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/editor_state.h"
#include "tests/app/editor_fixture.h"

namespace {

using app_testing::AttrOf;
using app_testing::EditorScreenTest;
using app_testing::TextOf;

using LegendTest = EditorScreenTest;

// In an attribute the low four bits are the foreground, the next three the background, and the top
// bit blinks, so shifting right by four gives 1 for blue that does not blink.
constexpr uint8_t kKeyAttr = 0x4F;   // white on red
constexpr uint8_t kTextAttr = 0x1E;  // yellow on blue

const std::string kCommon = " F1-Help Esc-Quit ";

struct LegendCase {
  int mode;
  std::string afterCommon;  // from window column 19 on
};

class LegendModeTest : public EditorScreenTest,
                       public ::testing::WithParamInterface<LegendCase> {};

// The common part takes 18 columns, so the mode's own keys start at screen column 20. Mode 4 is
// the longest, 18 + 50 = 68 characters. A text over 78 would make the unsigned subtraction for the
// padding wrap round.
TEST_P(LegendModeTest, BarReadsTheModesKeysAtTheirColumns) {
  OpenMainWindow();
  app::Editor().LegendMode = static_cast<int16_t>(GetParam().mode);
  app::DrawKeyLegend();
  const std::string expected = kCommon + GetParam().afterCommon;
  // Window row 23 is screen row 24; window column 1 is screen column 2.
  const std::string row = console.Text(2, 24, 78);
  EXPECT_EQ(row.substr(0, expected.size()), expected);
  EXPECT_EQ(row.substr(expected.size()), std::string(78 - expected.size(), ' '));
  for (int column = 2 + static_cast<int>(expected.size()); column <= 79; ++column)
    EXPECT_EQ(console.Attr(column, 24) >> 4, 1) << column;  // rest of the bar is blue
  EXPECT_EQ(console.Attr(3, 24), kKeyAttr);    // F1
  EXPECT_EQ(console.Attr(5, 24), kTextAttr);   // -Help
  EXPECT_EQ(console.Attr(20, 24), kKeyAttr);   // the mode's first key
  EXPECT_EQ(console.Char(80, 24), 0xB3);       // the frame is left alone
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LegendModeTest,
    ::testing::Values(
        LegendCase{1, "Create Swap Delete Modify Finish \x11\xC4\xD9-Accept"},
        LegendCase{2, "Num-Data \x11\xC4\xD9-Accept Pgup-Action"},
        LegendCase{3, "\x1B-Left \x1A-Right \x18-Up \x19-Down Pgdn-LAYOUT"},
        LegendCase{4, "\x1B \x1A \x18 \x19 Alpha-Data +-Vacant Pgdn-START Pgup-COLOUR"},
        LegendCase{5, "\x1B \x1A \x18 \x19 Alpha-Data +-Vacant Pgdn-DESC Pgup-END"},
        LegendCase{6, "\x18-Up \x19-Down All-Data Pgup-START \x11\xC4\xD9-Accept"}),
    [](const ::testing::TestParamInfo<LegendCase>& p) { return "Mode" + std::to_string(p.param.mode); });

TEST_F(LegendTest, KeyAndTextItemsTakeTheirOwnColours) {
  OpenMainWindow();
  app::Editor().LegendMode = 1;
  app::DrawKeyLegend();
  // "C" key, "reate" text, the Enter symbol a key, "-Accept" text.
  EXPECT_EQ(console.Attr(20, 24), kKeyAttr);
  for (int column = 21; column <= 25; ++column) EXPECT_EQ(console.Attr(column, 24), kTextAttr);
  // The five words before it take 33 columns with their blanks, so the Enter symbol starts at 20 +
  // 33 = 53.
  for (int column = 53; column <= 55; ++column) EXPECT_EQ(console.Attr(column, 24), kKeyAttr);
  EXPECT_EQ(console.Attr(56, 24), kTextAttr);
}

TEST_F(LegendTest, ModeOutsideOneToSixShowsTheCommonPartAlone) {
  OpenMainWindow();
  for (int mode : {0, 7}) {
    // Mode 4 has the longest text, so drawing it first would show up any remains that the shorter
    // bar does not cover.
    app::Editor().LegendMode = 4;
    app::DrawKeyLegend();
    app::Editor().LegendMode = static_cast<int16_t>(mode);
    app::DrawKeyLegend();
    EXPECT_EQ(console.Text(2, 24, 78), kCommon + std::string(78 - kCommon.size(), ' '))
        << mode;
  }
}

TEST_F(LegendTest, WithoutAWindowTheBarIsScreenRow23) {
  app::DrawKeyLegend();
  EXPECT_EQ(console.Text(1, 23, 18), kCommon);
  EXPECT_EQ(console.Attr(2, 23), kKeyAttr);
  EXPECT_EQ(console.Attr(80, 23) >> 4, 1);
  EXPECT_EQ(console.Char(1, 24), ' ');
  EXPECT_EQ(console.Attr(1, 24), 7);
}

struct MessageCase {
  int number;
  std::string text;
};

class MessageTest : public EditorScreenTest,
                    public ::testing::WithParamInterface<MessageCase> {};

// The console keeps a picture for each key read, so shots[0] is the bar as it stood while the
// message waited. The blinking prompt follows the text directly: a text of 59 characters puts it
// in columns 61 to 69.
TEST_P(MessageTest, ShowsTheMessageInRedUntilAKeyThenTheLegendAgain) {
  OpenMainWindow();
  app::Editor().LegendMode = 2;
  app::DrawKeyLegend();
  const app_testing::Screen legend = console.Now();
  console.Type("ab");  // the second key, typed ahead, is swallowed too
  app::ShowMessage(GetParam().number);

  // Ends the test on a wrong count, since the lines below index shots[0].
  ASSERT_EQ(console.shots.size(), 2u);
  const app_testing::Screen& bar = console.shots[0];
  const std::string& text = GetParam().text;
  const int n = static_cast<int>(text.size());
  EXPECT_EQ(TextOf(bar, 2, 24, n), text);
  EXPECT_EQ(AttrOf(bar, 2, 24), kKeyAttr);
  EXPECT_EQ(TextOf(bar, 2 + n, 24, 9), " \x19 a key.");
  EXPECT_EQ(AttrOf(bar, 2 + n, 24), 0x80 | kKeyAttr);  // blinking
  EXPECT_EQ(AttrOf(bar, 2 + n + 8, 24), 0x80 | kKeyAttr);
  EXPECT_EQ(AttrOf(bar, 79, 24), kKeyAttr);  // the whole bar is red
  EXPECT_EQ(console.TonesStarted(), (std::vector<int>{400, 750, 500}));

  // The bar's blanks keep the message's foreground, which a blank never shows.
  EXPECT_TRUE(app_testing::LookAlike(console.Now(), legend));
  EXPECT_EQ(console.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageTest,
    ::testing::Values(
        MessageCase{1, "YOU MUST ENTER 1 '+'. THIS SHOWS WHERE THE BLANK SQUARE IS."},
        MessageCase{4, "THIS LEVEL DOES NOT EXIST. PLEASE RE ENTER LEVEL NUMBER."},
        MessageCase{7, "SCOREBOARD FILE TSSCR.DAT MISSING. PROGRAM WILL TERMINATE."},
        MessageCase{8, "SWAP LEVELS MUST BE DIFFERENT. PLEASE RE ENTER LEVELS NUMBERS."},
        MessageCase{app::kMessageGridFull,
                    "THE GRID FILE HOLDS 99 LEVELS. DELETE ONE BEFORE CREATING A LEVEL."}),
    [](const ::testing::TestParamInfo<MessageCase>& p) {
      return "Message" + std::to_string(p.param.number);
    });

TEST_F(LegendTest, MessageOnTheBareScreenUsesScreenRow23) {
  console.Type("x");
  app::ShowMessage(9);
  ASSERT_EQ(console.shots.size(), 1u);
  EXPECT_EQ(TextOf(console.shots[0], 1, 23, 62),
            "UNABLE TO OPEN WORD DESCRIPTIONS FILE. PROGRAM WILL TERMINATE.");
  EXPECT_EQ(console.Text(1, 23, 18), kCommon);  // then the legend
}

// The key is still queued because the message waits for one whether or not it sounds.
TEST_F(LegendTest, MessageIsSilentWhenTheSoundSwitchIsOff) {
  screen::Kit().SoundSwitch = "N";
  console.Type("x");
  app::ShowMessage(5);
  EXPECT_TRUE(console.TonesStarted().empty());
}

}  // namespace
