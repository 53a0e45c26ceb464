/*
 * These tests check how lists of ScreenTextRecord items become characters and attributes on the
 * console. The fixture defines three windows. A test hands item lists to BuildScreenText under a
 * window number, and OpenWindow then draws that window's items, which the test reads back through
 * con. CloseWindow keeps the items for a later opening, while ScreenKitShutDown drops them.
 */
#include "screen/screen_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/screen/kit_fixture.h"

namespace {

using screen::ScreenTextRecord;

class ScreenTextTest : public screen_test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    screen::DefineWindow(1, 1, 1, 80, 25, 0, 3, 31);
    screen::DefineWindow(2, 30, 10, 50, 13, 4, 1, 79);
    screen::DefineWindow(3, 4, 5, 35, 14, 0, 1, 15);
  }
};

// In T, H and F items the position is added to the window's corner: with corner (1,1), the title
// at (31,1) lands on (32,2). V items give screen positions directly.
const ScreenTextRecord kMain[] = {
    {'T', 31, 1, 27, 18, " TESSARIN TOOLBOX "},
    {'H', 50, 2, 12, 3, "\xC9\xCD\xBB"},
    {'V', 51, 4, 12, 9, "\xBA\xBA\xBA\xBA\xBA\xBA\xBA\xBA\xBA"},
    {'Q', 1, 1, 14, 3, "bad"},
    {'F', 10, 5, 0x22, 4, "ignored"},
    {'V', 60, 20, 7, 0, ""},
};
const ScreenTextRecord kQuit[] = {
    {'T', 2, 1, 79, 5, "Quit?"},
};
const ScreenTextRecord kHelp[] = {
    {'F', 15, 2, 0x70, 1, ""},
};

TEST_F(ScreenTextTest, ItemsDrawRelativeToFrameCornerAndVerticalsAbsolute) {
  screen::BuildScreenText(1, kMain, 6);
  screen::OpenWindow(1);
  EXPECT_EQ(con.Text(32, 2, 18), " TESSARIN TOOLBOX ");
  EXPECT_EQ(con.Attr(32, 2), 27);
  EXPECT_EQ(con.Text(51, 3, 3), "\xC9\xCD\xBB");
  for (int row = 4; row <= 12; ++row) {
    EXPECT_EQ(con.Char(51, row), 0xBA) << row;
    EXPECT_EQ(con.Attr(51, row), 12) << row;
  }
  EXPECT_EQ(con.Char(51, 13), ' ');
  // The unknown kind is skipped, the fill after it still drawn.
  EXPECT_EQ(con.Text(2, 2, 3), "   ");
  // The fill starts at 1+10 = 11 in row 1+5 = 6 and covers columns 11 to 14 with blanks, so its
  // text must not appear.
  EXPECT_EQ(con.Text(11, 6, 4), "    ");
  EXPECT_EQ(con.Attr(11, 6), 0x22);
  EXPECT_EQ(con.Attr(14, 6), 0x22);
  EXPECT_NE(con.Attr(15, 6), 0x22);
  EXPECT_EQ(con.Char(60, 20), ' ');  // empty vertical draws nothing
}

// Cell (51,4) lies outside window 2, which spans columns 30 to 50 and rows 10 to 13, so adding the
// corner or clipping to the window would fail here.
TEST_F(ScreenTextTest, VerticalItemIgnoresWhichWindowItBelongsTo) {
  const ScreenTextRecord rec[] = {{'V', 51, 4, 12, 2, "ab"}};
  screen::BuildScreenText(2, rec, 1);
  screen::OpenWindow(2);
  EXPECT_EQ(con.Char(51, 4), 'a');
  EXPECT_EQ(con.Char(51, 5), 'b');
}

// Window 3's only item was added last and window 2's sits between the others, so both the end and
// the middle of the list are covered.
TEST_F(ScreenTextTest, WindowWithLastItemsOfListIsDrawnCompletely) {
  screen::BuildScreenText(1, kMain, 6);
  screen::BuildScreenText(2, kQuit, 1);
  screen::BuildScreenText(3, kHelp, 1);
  screen::OpenWindow(3);
  EXPECT_EQ(con.Char(19, 7), ' ');
  EXPECT_EQ(con.Attr(19, 7), 0x70);  // (15,2) from corner (4,5)
  screen::CloseWindow();
  screen::OpenWindow(2);
  EXPECT_EQ(con.Text(32, 11, 5), "Quit?");
  EXPECT_EQ(con.Char(32, 2), ' ');  // window 1's items are not drawn
}

TEST_F(ScreenTextTest, WindowWithoutItemsDrawsOnlyFrameAndInterior) {
  screen::BuildScreenText(1, kMain, 6);
  screen::OpenWindow(2);
  for (int c = 31; c <= 49; ++c) EXPECT_EQ(con.Char(c, 11), ' ');
  // Window 1's double bar would start here if its items were drawn too.
  EXPECT_EQ(con.Char(51, 4), ' ');
}

TEST_F(ScreenTextTest, ReopeningDrawsIdenticallyAndShutDownReleasesList) {
  screen::BuildScreenText(2, kQuit, 1);
  screen::OpenWindow(2);
  std::vector<uint8_t> first(con.Cells(), con.Cells() + screen::kScreenBytes);
  screen::CloseWindow();
  screen::OpenWindow(2);
  EXPECT_EQ(std::vector<uint8_t>(con.Cells(), con.Cells() + screen::kScreenBytes), first);
  screen::ScreenKitShutDown();
  EXPECT_EQ(screen::Kit().TextHead, nullptr);
  EXPECT_FALSE(screen::Kit().WindowHasItems[2]);
}

}  // namespace
