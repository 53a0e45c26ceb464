/*
 * Checks the kit's windows, plain text output, direct cell writes, colours, warning beep and key
 * wait by reading back the cells, cursor and tones of a scripted console. Two coordinate systems
 * meet here: the text window, which bounds plain output and cursor moves, and the window on top,
 * whose corner shifts WriteInWindow. Opening a window puts a record on a stack with what is needed
 * to bring back the cells beneath, the cursor and the text window; closing undoes the latest one,
 * so windows close in reverse order of opening.
 */
#include "screen/screen_kit.h"

#include <gtest/gtest.h>

#include "platform/key_codes.h"

#include <cstring>
#include <vector>

#include "tests/screen/kit_fixture.h"

namespace {

using namespace platform;  // the key code names

using testing_support::ToneEvent;

class ScreenKitTest : public screen_test::KitTest {
 protected:
  // Fills the screen with a pattern so that any restore mistake shows.
  void FillPattern() {
    uint8_t* cells = con.Cells();
    // A cell is two bytes, character then attribute. With cycles of 26 and 127 the pair repeats
    // only after 26 * 127 = 3302 cells, more than the 80 * 25 = 2000 on screen, so no two cells
    // look alike and a shifted restore is noticed.
    for (int i = 0; i < screen::kScreenBytes; i += 2) {
      cells[i] = static_cast<uint8_t>('A' + (i / 2) % 26);
      cells[i + 1] = static_cast<uint8_t>((i / 2) % 127);
    }
  }
  std::vector<uint8_t> Snapshot() {
    return {con.Cells(), con.Cells() + screen::kScreenBytes};
  }
};

TEST_F(ScreenKitTest, InitTakesDisplayKindFromConsole) {
  EXPECT_EQ(screen::Kit().DisplayKind, 'C');
  con.monochrome = true;
  screen::ScreenKitInit();
  EXPECT_EQ(screen::Kit().DisplayKind, 'M');
  EXPECT_TRUE(screen::Kit().NoWindowYet);
  EXPECT_TRUE(screen::Kit().FieldMask.none());
}

TEST_F(ScreenKitTest, WarningBeepSoundsOnlyForUpperOrLowerY) {
  struct Case {
    const char* sw;
    bool sounds;
  } cases[] = {{"Y", true}, {"y", true}, {"N", false}, {"", false}, {"x", false}};
  for (const Case& c : cases) {
    con.ClearTones();
    screen::Kit().SoundSwitch = c.sw;
    screen::WarningBeep();
    if (c.sounds) {
      EXPECT_EQ(con.TonesStarted(), (std::vector<int>{400, 750, 500})) << c.sw;
      ASSERT_EQ(con.tones.size(), 7u);
      EXPECT_EQ(con.tones[1].value, 100);
      EXPECT_EQ(con.tones[3].value, 50);
      EXPECT_EQ(con.tones[5].value, 150);
      EXPECT_EQ(con.tones.back().kind, ToneEvent::Stop);
    } else {
      EXPECT_TRUE(con.tones.empty()) << c.sw;
    }
  }
}

TEST_F(ScreenKitTest, WaitKeySwallowsEveryWaitingKeyIncludingExtendedPairs) {
  con.Type("abc");
  // An extended key is read in two parts; if only the first were taken, the second would stay
  // behind as a key.
  con.Extended(kF1);
  screen::WaitKey();
  EXPECT_EQ(con.KeysLeft(), 0u);

  con.Idle(5);
  con.Type("x");
  screen::WaitKey();
  EXPECT_EQ(con.KeysLeft(), 0u);
}

TEST_F(ScreenKitTest, WriteAtPlacesControlCodesAndWrapsToNextRow) {
  // Starting at column 79, the second character fills column 80 and the third goes to column 1 of
  // row 4. The codes 0x01 and 0x19 land in cells as characters instead of acting as controls.
  screen::WriteAt(std::string_view("\x01Z\x19", 3), 79, 3, 0x1F);
  EXPECT_EQ(con.Char(79, 3), 0x01);
  EXPECT_EQ(con.Char(80, 3), 'Z');
  EXPECT_EQ(con.Char(1, 4), 0x19);
  EXPECT_EQ(con.Attr(1, 4), 0x1F);
  EXPECT_EQ(con.cursorColumn, 1);  // the cursor never moves
  EXPECT_EQ(con.cursorRow, 1);

  std::string longText(90, 'q');
  screen::WriteAt(longText, 1, 10, 7);
  EXPECT_EQ(con.Row(10), std::string(80, 'q'));
  EXPECT_EQ(con.Char(1, 11), ' ');  // only the first 80 characters
}

TEST_F(ScreenKitTest, WriteAtBottomRightNeverScrolls) {
  // A scroll would move the mark up to row 24, which is checked to be blank.
  screen::WriteAt("!", 80, 25, 7);
  screen::PutCell(1, 1, '#', 7);
  EXPECT_EQ(con.Char(80, 25), '!');
  EXPECT_EQ(con.Char(1, 1), '#');
  EXPECT_EQ(con.Char(80, 24), ' ');
}

TEST_F(ScreenKitTest, SetColoursBlinksFromSixteenAndKeepsLowBackgroundBits) {
  screen::SetColours(15, 4);
  EXPECT_EQ(screen::Kit().TextAttr, 0x4F);
  // 16 added to the foreground sets the blink bit 0x80: 0x40 + 0x0F + 0x80 = 0xCF.
  screen::SetColours(15 + 16, 4);
  EXPECT_EQ(screen::Kit().TextAttr, 0xCF);
  screen::SetColours(2, 9);  // background 9 counts as 1
  EXPECT_EQ(screen::Kit().TextAttr, 0x12);
}

TEST_F(ScreenKitTest, PlainOutputWrapsAndScrollsWithinTextWindow) {
  screen::SetTextWindow(11, 6, 15, 7);  // 5 wide, 2 high
  screen::SetColours(14, 1);
  screen::ClrScr();
  // The first five letters fill the row and f wraps. After g the cursor is at (3,2) in the window,
  // on screen column 11 + 3 - 1 = 13 and row 6 + 2 - 1 = 7.
  screen::WriteText("abcdefg");
  EXPECT_EQ(con.Text(11, 6, 5), "abcde");
  EXPECT_EQ(con.Text(11, 7, 5), "fg   ");
  EXPECT_EQ(screen::WhereX(), 3);
  EXPECT_EQ(screen::WhereY(), 2);
  EXPECT_EQ(con.cursorColumn, 13);
  EXPECT_EQ(con.cursorRow, 7);
  screen::WriteLine("h");
  EXPECT_EQ(con.Text(11, 6, 5), "fgh  ");  // scrolled up one row
  EXPECT_EQ(con.Text(11, 7, 5), "     ");
  EXPECT_EQ(con.Attr(11, 7), 0x1E);
  EXPECT_EQ(con.Char(10, 6), ' ');  // nothing outside the window changed
  EXPECT_EQ(con.Char(16, 6), ' ');
}

TEST_F(ScreenKitTest, ClrEolClearsToWindowEdgeOnly) {
  screen::WriteAt(std::string(80, 'x'), 1, 5, 7);
  screen::SetTextWindow(10, 5, 20, 8);
  screen::GotoXY(4, 1);
  screen::SetColours(7, 2);
  screen::ClrEol();
  // Position 4 is column 13, so columns 13 to 20 are cleared, eight cells; the x in column 21 lies
  // outside the window and stays.
  EXPECT_EQ(con.Text(10, 5, 12), "xxx        x");
  EXPECT_EQ(con.Attr(13, 5), 0x27);
}

TEST_F(ScreenKitTest, TextWindowSetterIgnoresEmptyOrOffScreenRectangles) {
  screen::SetTextWindow(10, 5, 20, 8);
  // Refused in turn: a right edge left of the left edge, a right edge past column 80, and column
  // 0. The first rectangle stays in force.
  screen::SetTextWindow(30, 5, 29, 8);
  screen::SetTextWindow(1, 1, 81, 25);
  screen::SetTextWindow(0, 1, 10, 25);
  EXPECT_EQ(screen::Kit().WinLeft, 10);
  EXPECT_EQ(screen::Kit().WinRight, 20);
  EXPECT_EQ(screen::Kit().WinBottom, 8);
}

TEST_F(ScreenKitTest, WriteInWindowIsRelativeToWindowOnTop) {
  screen::WriteInWindow("a", 1, 1, 7);
  EXPECT_EQ(con.Char(1, 1), 'a');
  screen::DefineWindow(2, 30, 10, 50, 13, 4, 1, 79);
  screen::OpenWindow(2);
  screen::WriteInWindow("b", 1, 1, 7);
  EXPECT_EQ(con.Char(31, 11), 'b');
}

TEST_F(ScreenKitTest, OpenDrawsClearedFramedRectangleAndHomesCursorInside) {
  screen::SetColours(14, 0);
  // Number, left, top, right, bottom, background, frame style, frame attribute. Attribute 79 is
  // 0x4F, 15 on 4. The frame takes the outer cells, so the text window becomes columns 31 to 49
  // and rows 11 to 12.
  screen::DefineWindow(2, 30, 10, 50, 13, 4, 1, 79);
  screen::OpenWindow(2);
  EXPECT_EQ(con.Char(30, 10), 0xDA);
  EXPECT_EQ(con.Char(31, 10), 0xC4);
  EXPECT_EQ(con.Char(50, 10), 0xBF);
  EXPECT_EQ(con.Char(30, 11), 0xB3);
  EXPECT_EQ(con.Char(50, 12), 0xB3);
  EXPECT_EQ(con.Char(30, 13), 0xC0);
  EXPECT_EQ(con.Char(49, 13), 0xC4);
  EXPECT_EQ(con.Char(50, 13), 0xD9);
  EXPECT_EQ(con.Attr(30, 10), 79);
  EXPECT_EQ(con.Char(40, 11), ' ');
  EXPECT_EQ(con.Attr(40, 11), 0x4E);  // last foreground on the window background
  EXPECT_EQ(screen::Kit().WinLeft, 31);
  EXPECT_EQ(screen::Kit().WinBottom, 12);
  EXPECT_EQ(con.cursorColumn, 31);
  EXPECT_EQ(con.cursorRow, 11);
}

TEST_F(ScreenKitTest, NarrowWindowsDrawOnlyCornersAcrossTheShortSide) {
  FillPattern();
  screen::DefineWindow(3, 5, 5, 6, 8, 0, 2, 7);  // two columns wide
  screen::OpenWindow(3);
  EXPECT_EQ(con.Text(5, 5, 2), "\xC9\xBB");
  EXPECT_EQ(con.Text(5, 6, 2), "\xBA\xBA");
  EXPECT_EQ(con.Text(5, 8, 2), "\xC8\xBC");
  screen::CloseWindow();

  screen::DefineWindow(4, 10, 5, 14, 6, 0, 4, 7);  // two rows high
  screen::OpenWindow(4);
  EXPECT_EQ(con.Text(10, 5, 5), "\xD6\xC4\xC4\xC4\xB7");
  EXPECT_EQ(con.Text(10, 6, 5), "\xD3\xC4\xC4\xC4\xBD");
}

TEST_F(ScreenKitTest, FrameStyleNineIsSpacesInFrameAttribute) {
  FillPattern();
  screen::DefineWindow(5, 20, 3, 25, 6, 1, 9, 0x5A);
  screen::OpenWindow(5);
  for (int c = 20; c <= 25; ++c) {
    EXPECT_EQ(con.Char(c, 3), ' ');
    EXPECT_EQ(con.Attr(c, 3), 0x5A);
    EXPECT_EQ(con.Attr(c, 6), 0x5A);
  }
  EXPECT_EQ(con.Attr(20, 4), 0x5A);
  EXPECT_EQ(con.Attr(22, 4) >> 4, 1);
}

TEST_F(ScreenKitTest, NestedWindowsCloseBackToExactCellsCursorAndTextWindow) {
  FillPattern();
  const std::vector<uint8_t> before = Snapshot();
  screen::GotoXY(7, 9);
  screen::DefineWindow(1, 1, 1, 80, 25, 0, 3, 31);
  screen::DefineWindow(2, 30, 10, 50, 13, 4, 1, 79);
  screen::OpenWindow(1);
  screen::GotoXY(5, 6);
  const std::vector<uint8_t> underPopups = Snapshot();
  screen::OpenWindow(2);
  screen::GotoXY(3, 2);
  screen::WriteText("hi");
  screen::OpenWindow(2);  // the same window twice: two records
  screen::WriteInWindow("zz", 2, 1, 7);

  // Only the upper of the two records goes, so the first window 2 is back on top with its text
  // window and cursor.
  screen::CloseWindow();
  EXPECT_EQ(screen::WhereX(), 5);  // after "hi" at (3,2)
  EXPECT_EQ(screen::WhereY(), 2);
  EXPECT_EQ(screen::Kit().WinLeft, 31);
  screen::CloseWindow();
  EXPECT_EQ(Snapshot(), underPopups);
  EXPECT_EQ(screen::WhereX(), 5);
  EXPECT_EQ(screen::WhereY(), 6);
  EXPECT_EQ(screen::Kit().WinLeft, 2);
  EXPECT_EQ(screen::Kit().WinBottom, 24);
  EXPECT_EQ(screen::Kit().CurrentWindow.Right, 80);

  screen::CloseWindow();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(screen::Kit().WinLeft, 1);
  EXPECT_EQ(screen::Kit().WinRight, 80);
  EXPECT_EQ(screen::Kit().WinBottom, 25);
  EXPECT_EQ(screen::WhereX(), 7);
  EXPECT_EQ(screen::WhereY(), 9);
  // With no window open the frame is taken to lie just outside the screen, at 0 and 26, which
  // makes window positions equal screen positions.
  EXPECT_EQ(screen::Kit().CurrentWindow.Left, 0);
  EXPECT_EQ(screen::Kit().CurrentWindow.Bottom, 26);
  EXPECT_EQ(screen::Kit().WindowStack, nullptr);
}

TEST_F(ScreenKitTest, RedefiningOpenWindowDoesNotChangeWhatCloseRestores) {
  FillPattern();
  const std::vector<uint8_t> before = Snapshot();
  screen::DefineWindow(2, 30, 10, 50, 13, 4, 1, 79);
  screen::OpenWindow(2);
  // Closing goes by what was recorded at opening. If it used the new definition, it would restore
  // (1,1) to (10,5) and leave the old rectangle drawn.
  screen::DefineWindow(2, 1, 1, 10, 5, 0, 1, 7);
  screen::CloseWindow();
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ScreenKitTest, ShutDownClosesAllOpenWindows) {
  FillPattern();
  const std::vector<uint8_t> before = Snapshot();
  screen::DefineWindow(1, 1, 1, 80, 25, 0, 3, 31);
  screen::DefineWindow(2, 30, 10, 50, 13, 4, 1, 79);
  screen::OpenWindow(1);
  screen::OpenWindow(2);
  // TearDown shuts the kit down once more, so a second shutdown with an empty stack must do no
  // harm.
  screen::ScreenKitShutDown();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(screen::Kit().WindowStack, nullptr);
}

TEST_F(ScreenKitTest, ShutDownWithoutWindowsLeavesScreenAlone) {
  FillPattern();
  const std::vector<uint8_t> before = Snapshot();
  screen::ScreenKitShutDown();
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
