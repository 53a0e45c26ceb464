#include "app/screen_texts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/editor_fixture.h"

namespace {

using app_testing::AttrOf;
using app_testing::CharOf;
using app_testing::EditorScreenTest;
using app_testing::TextOf;

using ScreenTextsTest = EditorScreenTest;

TEST_F(ScreenTextsTest, ListsHoldEachWindowsItemsTogetherInWindowOrder) {
  std::string order;
  for (const screen::ScreenTextItem* i = screen::Kit().TextHead; i; i = i->Next)
    if (order.empty() || order.back() != '0' + i->Window) order += static_cast<char>('0' + i->Window);
  EXPECT_EQ(order, "1234567");
  for (int w = 1; w <= 7; ++w) EXPECT_TRUE(screen::Kit().WindowHasItems[w]) << w;
  EXPECT_FALSE(screen::Kit().WindowHasItems[8]);
}

// Every text item of a window's list, as drawn on `shown`: inside the
// window's frame (the bottom frame row may carry a text, as "press any key"
// does), apart from the window's other texts, and on the screen at
// its place in its colours. The items are taken from the list the program
// built, so any text can change; where and how it lands cannot.
void ExpectTextsDrawnInside(const app_testing::Screen& shown, int window) {
  const screen::WindowDef& w = screen::Kit().WindowTable[window];
  const int frame = w.FrameStyle != 0 ? 1 : 0;
  const int left = w.Left + frame, top = w.Top + frame;
  const int right = w.Right - frame, bottom = w.Bottom;
  std::vector<std::string> owner((bottom - top + 1) * (right - left + 1));
  int texts = 0;
  for (const screen::ScreenTextItem* i = screen::Kit().TextHead; i; i = i->Next) {
    if (i->Window != window || i->Kind != 'T') continue;
    ++texts;
    const std::string text = i->Text.Str();
    const int x = left + i->X - 1, y = top + i->Y - 1;
    const int width = static_cast<int>(text.size());
    const std::string what = "window " + std::to_string(window) + " '" + text + "'";
    ASSERT_TRUE(y >= top && y <= bottom && x >= left && x + width - 1 <= right)
        << what << " at " << i->X << "," << i->Y << " leaves the window";
    EXPECT_EQ(TextOf(shown, x, y, width), text) << what;
    EXPECT_EQ(AttrOf(shown, x, y), i->Attr & 0xFF) << what;
    for (int c = 0; c < width; ++c) {
      std::string& cell = owner[(y - top) * (right - left + 1) + (x + c - left)];
      EXPECT_EQ(cell, "") << what << " overlaps '" << cell << "'";
      cell = text;
    }
  }
  EXPECT_GT(texts, 0) << "window " << window << " has texts";
}

TEST_F(ScreenTextsTest, MainScreenTextsAllShowInsideTheFrameWithoutOverlap) {
  OpenMainWindow();
  ExpectTextsDrawnInside(console.Now(), app::kMainScreenWindow);
}

TEST_F(ScreenTextsTest, ExampleBoxIsClosedDoubleFrameWithFourTiles) {
  OpenMainWindow();
  // Light red double frame, columns 51..72, rows 3..13.
  EXPECT_EQ(console.Char(51, 3), 0xC9);
  EXPECT_EQ(console.Char(72, 3), 0xBB);
  EXPECT_EQ(console.Char(51, 13), 0xC8);
  EXPECT_EQ(console.Char(72, 13), 0xBC);
  for (int row = 4; row <= 12; ++row) {
    EXPECT_EQ(console.Char(51, row), 0xBA) << row;
    EXPECT_EQ(console.Char(72, row), 0xBA) << row;
    EXPECT_EQ(console.Attr(72, row), 12) << row;
  }
  EXPECT_EQ(console.Text(52, 3, 20), std::string(20, '\xCD'));
  EXPECT_EQ(console.Text(52, 13, 20), std::string(20, '\xCD'));
  // Tiles: a filler block in green on green inside light cyan frames.
  for (int column : {53, 67})
    for (int row : {5, 11}) {
      EXPECT_EQ(console.Text(column, row, 4), "\xDC\xDF\xDF\xDC");
      EXPECT_EQ(console.Attr(column, row), 34);
      EXPECT_EQ(console.Char(column - 1, row), 0xBA);
      EXPECT_EQ(console.Attr(column - 1, row), 11);
      EXPECT_EQ(console.Text(column - 1, row - 1, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
      EXPECT_EQ(console.Text(column - 1, row + 1, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");
    }
  // One of the letter shapes between the tiles: the bend under the top right tile.
  EXPECT_EQ(console.Text(68, 9, 3), "\xC1\xC4\xD9");
  EXPECT_EQ(console.Attr(68, 9), 14);
}

TEST_F(ScreenTextsTest, LayoutGridLinesLandOnScreenColumnsWhateverWindowIsOpen) {
  // Open under a pop-up so that a window-relative slip would show.
  screen::DefineWindow(9, 10, 5, 40, 20, 0, 1, 15);
  screen::OpenWindow(9);
  OpenMainWindow();
  struct Line { int column; std::string cells; };
  const std::string left = "\xDA\xC3\xC3\xC3\xC3\xC3\xC0";
  const std::string inner = "\xC2\xC5\xC5\xC5\xC5\xC5\xC1";
  const std::string right = "\xBF\xB4\xB4\xB4\xB4\xB4\xD9";
  const Line lines[] = {{3, left},   {5, inner},  {15, inner}, {17, right},
                        {20, left},  {22, inner}, {32, inner}, {34, right}};
  for (const Line& line : lines)
    for (int r = 0; r < 7; ++r) {
      EXPECT_EQ(console.Char(line.column, 13 + r), static_cast<uint8_t>(line.cells[r]))
          << "column " << line.column << " row " << 13 + r;
      EXPECT_EQ(console.Attr(line.column, 13 + r), 7);
    }
  // The layout cells between the lines stay blank.
  EXPECT_EQ(console.Char(4, 13), ' ');
  EXPECT_EQ(console.Char(33, 19), ' ');
}

struct HelpCase {
  int window;
  int left, top, right, bottom;
  int firstColumn, firstRow;
  std::string firstLine;
  int pressColumn;  // "press any key" sits on the bottom frame row
  int blankColumn, blankRow;  // an interior cell no text reaches
};

class HelpPageTest : public EditorScreenTest,
                     public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpPageTest, OpensItsFramedPageUntilAKeyThenRestoresTheScreen) {
  const HelpCase& c = GetParam();
  OpenMainWindow();
  screen::WriteInWindow("under", 30, 8, 0x1F);  // something for the page to cover
  const app_testing::Screen before = console.Now();
  console.Type("x");
  app::ShowHelpPage(c.window);

  ASSERT_EQ(console.shots.size(), 1u);
  const app_testing::Screen& page = console.shots[0];
  EXPECT_EQ(CharOf(page, c.left, c.top), 0xDA);
  EXPECT_EQ(AttrOf(page, c.left, c.top), 15);
  EXPECT_EQ(CharOf(page, c.right, c.bottom), 0xD9);
  EXPECT_EQ(CharOf(page, c.right, c.top + 1), 0xB3);
  EXPECT_EQ(TextOf(page, c.firstColumn, c.firstRow, static_cast<int>(c.firstLine.size())),
            c.firstLine);
  EXPECT_EQ(AttrOf(page, c.firstColumn, c.firstRow), 10);
  EXPECT_EQ(TextOf(page, c.pressColumn, c.bottom, 13), "press any key");
  EXPECT_EQ(AttrOf(page, c.pressColumn, c.bottom), 12);
  // The interior was cleared to black before the texts went in.
  EXPECT_EQ(CharOf(page, c.blankColumn, c.blankRow), ' ');
  EXPECT_EQ(AttrOf(page, c.blankColumn, c.blankRow) >> 4, 0);

  EXPECT_TRUE(console.Now() == before);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HelpPageTest,
    ::testing::Values(
        HelpCase{3, 4, 5, 35, 14, 5, 6, "Valid replies are C D M S or F", 21, 34, 13},
        HelpCase{4, 19, 5, 50, 12, 22, 6, "Valid response is a value", 36, 49, 11},
        HelpCase{5, 4, 11, 35, 22, 7, 12, "This option allows you to ", 21, 5, 12},
        HelpCase{6, 31, 2, 78, 13, 33, 3, "The END layout shows puzzle ending position.", 64,
                 77, 12},
        HelpCase{7, 31, 2, 78, 13, 34, 3, "Type description for the word shown. You are", 64,
                 77, 12}),
    [](const ::testing::TestParamInfo<HelpCase>& p) {
      return "Window" + std::to_string(p.param.window);
    });

TEST_F(ScreenTextsTest, HelpPageTextsAllShowInsideTheirFrameWithoutOverlap) {
  for (int window = app::kMenuHelpWindow; window <= app::kDescriptionHelpWindow; ++window) {
    console.shots.clear();
    console.Type("x");
    app::ShowHelpPage(window);
    ASSERT_EQ(console.shots.size(), 1u);
    ExpectTextsDrawnInside(console.shots[0], window);
  }
}

TEST_F(ScreenTextsTest, HelpPageNumbersOutsideThreeToSevenDoNothing) {
  const app_testing::Screen before = console.Now();
  console.Type("x");
  app::ShowHelpPage(2);
  app::ShowHelpPage(8);
  EXPECT_TRUE(console.Now() == before);
  EXPECT_EQ(console.KeysLeft(), 1u);
}

}  // namespace
