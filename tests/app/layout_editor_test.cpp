#include "app/layout_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/editor_state.h"
#include "app/screen_texts.h"
#include "screen/console.h"
#include "screen/screen_kit.h"
#include "tests/support/scripted_console.h"

namespace app {
namespace {

using testing_support::ScriptedConsole;
using testing_support::ScriptExhausted;

const std::vector<int> kBeep = {400, 750, 500};

// A grid from up to seven rows of up to seven characters; the rest is empty.
LayoutGrid Grid(std::vector<std::string> rows) {
  LayoutGrid g;
  g.fill(' ');
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
    for (int c = 1; c <= static_cast<int>(rows[r - 1].size()); ++c)
      Cell(g, c, r) = static_cast<uint8_t>(rows[r - 1][c - 1]);
  return g;
}

std::string RowOf(const LayoutGrid& g, int r) {
  std::string s;
  for (int c = 1; c <= 7; ++c) s += static_cast<char>(Cell(g, c, r));
  return s;
}

class LayoutEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::SetConsole(&con);
    screen::ScreenKitInit();
    ResetEditorState();
    BuildAllScreenTexts();
    screen::Kit().SoundSwitch = "Y";
    screen::DefineWindow(1, 1, 1, 80, 25, 0, 3, 31);
    screen::OpenWindow(1);
    end.fill(' ');
    start.fill(' ');
    con.ClearTones();
  }
  void TearDown() override { screen::ScreenKitShutDown(); }

  void RunEnd() {
    Editor().EditStage = 2;
    Editor().Placement = {3, 15, 12, 18};
    EditLayout(end, start);
  }
  void RunStart() {
    Editor().EditStage = 3;
    Editor().Placement = {20, 32, 12, 18};
    EditLayout(start, end);
  }
  void Moves(int scan, int times) {
    for (int i = 0; i < times; ++i) con.Extended(scan);
  }
  std::vector<int> Beeps(int n) const {
    std::vector<int> hz;
    for (int i = 0; i < n; ++i) hz.insert(hz.end(), kBeep.begin(), kBeep.end());
    return hz;
  }
  // Cells by text position in the main window.
  uint8_t Ch(int x, int y) const { return con.Char(x + 1, y + 1); }
  uint8_t At(int x, int y) const { return con.Attr(x + 1, y + 1); }
  std::string Text(int x, int y, int n) const { return con.Text(x + 1, y + 1, n); }

  ScriptedConsole con;
  LayoutGrid end, start;
};

TEST_F(LayoutEditorTest, CursorMovesWrapAroundTheGrid) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> moves;  // scan code, times
    int c, r;                                // where "q" lands
  } cases[] = {
      {"left from top-left", {{kLeft, 1}}, 7, 7},
      {"up from row 1", {{kUp, 1}}, 1, 7},
      {"down from row 7", {{kDown, 7}}, 1, 1},
      {"right from column 7", {{kRight, 7}}, 1, 2},
      {"left from column 1", {{kDown, 2}, {kLeft, 1}}, 7, 2},
      {"right from bottom-right", {{kLeft, 1}, {kRight, 1}}, 1, 1},
      {"up and down in a column", {{kRight, 3}, {kUp, 2}, {kDown, 1}}, 4, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    end.fill(' ');
    for (auto [scan, times] : c.moves) Moves(scan, times);
    con.Type("q");
    con.Extended(kPgUp);
    RunEnd();
    LayoutGrid expected = Grid({});
    Cell(expected, c.c, c.r) = 'Q';
    EXPECT_EQ(end, expected);
    EXPECT_EQ(Editor().EditStage, 1);
  }
}

TEST_F(LayoutEditorTest, TypingRunsAcrossRowsAndFromTheLastCellToTheFirst) {
  con.Type("abcdefgH");  // row 1, then on to row 2
  con.Extended(kLeft);
  con.Extended(kLeft);
  con.Extended(kUp);     // from (7,1) to the bottom-right cell
  con.Type("YZ");        // Y at (7,7), Z wraps to (1,1)
  con.Extended(kPgUp);
  RunEnd();
  EXPECT_EQ(RowOf(end, 1), "ZBCDEFG");
  EXPECT_EQ(RowOf(end, 2), "H      ");
  EXPECT_EQ(Cell(end, 7, 7), 'Y');
  EXPECT_TRUE(con.TonesStarted().empty());
}

TEST_F(LayoutEditorTest, EndStageAcceptsLettersPlusAndSpaceOnly) {
  end = Grid({"XXXXX"});
  con.Type("q+ ");
  con.Type("5");
  con.Type("~");
  con.Extended(kHome);
  con.Type("z");
  con.Extended(kPgUp);
  RunEnd();
  EXPECT_EQ(RowOf(end, 1), "Q+ ZX  ");
  EXPECT_EQ(con.TonesStarted(), Beeps(3));
  // Typed cells are drawn in the Letter colours (yellow on black).
  EXPECT_EQ(Ch(3, 12), 'Q');
  EXPECT_EQ(At(3, 12), 14);
  EXPECT_EQ(Ch(5, 12), '+');
  EXPECT_EQ(Ch(9, 12), 'Z');
}

TEST_F(LayoutEditorTest, EntryDrawsTheGridAndABlinkingCursorCell) {
  Editor().ColourScheme = {12, 11, 2, 1, 0, 0};
  end = Grid({" A", "", "", "", "", "", "      +"});
  con.Extended(kRight);
  EXPECT_THROW(RunEnd(), ScriptExhausted);
  // The cell left is drawn plain again: an empty cell as a space.
  EXPECT_EQ(Ch(3, 12), ' ');
  EXPECT_EQ(At(3, 12), 1 * 16 + 12);
  EXPECT_EQ(Ch(5, 12), 'A');
  EXPECT_EQ(At(5, 12), 1 * 16 + 12 + 128);
  EXPECT_EQ(Ch(15, 18), '+');
  EXPECT_EQ(At(15, 18), 1 * 16 + 12);

  screen::CloseWindow();
  screen::OpenWindow(1);
  EXPECT_THROW(RunEnd(), ScriptExhausted);
  EXPECT_EQ(Ch(3, 12), '_');  // an empty cursor cell
  EXPECT_EQ(At(3, 12), 1 * 16 + 12 + 128);
}

TEST_F(LayoutEditorTest, PgDnInTheEndStageNeedsExactlyOneBlank) {
  struct Case {
    LayoutGrid grid;
    int message;  // 0: accepted
  } cases[] = {
      {Grid({}), 1},
      {Grid({"CAT"}), 1},
      {Grid({"+", "", "", "", "", "", "      +"}), 2},
      {Grid({"", "", "", "   +"}), 0},
      {Grid({"CAT+"}), 0},
  };
  const char* texts[] = {
      "", "YOU MUST ENTER 1 '+'. THIS SHOWS WHERE THE BLANK SQUARE IS.",
      "YOU CAN ONLY ENTER 1 '+'. THIS SHOWS WHERE THE BLANK SQUARE IS."};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    end = c.grid;
    con.Extended(kPgDn);
    if (c.message == 0) {
      RunEnd();
      EXPECT_EQ(Editor().EditStage, 3);
    } else {
      EXPECT_THROW(RunEnd(), ScriptExhausted);  // the message waits for a key
      const std::string text = texts[c.message];
      EXPECT_EQ(Text(1, 23, static_cast<int>(text.size())), text);
      EXPECT_EQ(Editor().EditStage, 2);
    }
    EXPECT_EQ(end, c.grid);
  }
}

TEST_F(LayoutEditorTest, FailedCheckKeepsEditingWhereItWas) {
  con.Type("a");
  con.Extended(kPgDn);
  con.Type(" ");   // the message's key
  con.Idle(1);
  con.Type("+");   // typed at (2,1): the cursor stayed
  con.Extended(kPgDn);
  RunEnd();
  EXPECT_EQ(RowOf(end, 1), "A+     ");
  EXPECT_EQ(Editor().EditStage, 3);
  EXPECT_EQ(Text(2, 23, 2), "F1");  // the legend is back on the bar
}

TEST_F(LayoutEditorTest, RecountKeepsTheFirstCopiesInColumnOrder) {
  struct Case {
    const char* name;
    LayoutGrid end, start, expected;
  } cases[] = {
      {"the copy further left stays, though lower",
       Grid({"A+"}), Grid({"  A", "", "", "A"}), Grid({"", "", "", "A"})},
      {"the higher copy in one column stays",
       Grid({"A+"}), Grid({"", "  A", "", "  A"}), Grid({"", "  A"})},
      {"two of three copies stay", Grid({"AA+"}),
       Grid({"A A", "", "", "A"}), Grid({"A", "", "", "A"})},
      {"characters END lacks are blanked", Grid({"AB+"}),
       Grid({"ZB+", "a", "\x01", "\xc8", "B"}), Grid({"  +", "", "", "", "B"})},
      {"a letter removed from END after a visit", Grid({"CT+"}),
       Grid({"CAT+"}), Grid({"C T+"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    end = c.end;
    start = c.start;
    EXPECT_THROW(RunStart(), ScriptExhausted);
    EXPECT_EQ(start, c.expected);
    for (int col = 1; col <= 7; ++col)
      for (int r = 2; r <= 7; ++r)
        EXPECT_EQ(Ch(20 + 2 * (col - 1), 11 + r), Cell(c.expected, col, r)) << col << "," << r;
  }
}

TEST_F(LayoutEditorTest, PanelListsWhatIsLeftInCodeOrder) {
  struct Case {
    const char* name;
    LayoutGrid end, start;
    std::string letters, counts;
  } cases[] = {
      {"plus and all 26 letters fill it exactly",
       Grid({"ABCDEFG", "HIJKLMN", "OPQRSTU", "VWXYZ+"}), Grid({}),
       "+ABCDEFGHIJKLMNOPQRSTUVWXYZ", std::string(27, '1')},
      {"counts of ten and more show their first digit",
       Grid({"EEEEEEE", "EEEEE+A", "AAAAAAA", "AAAAAAA", "ZZZ"}), Grid({}),
       "+AEZ", "1113"},
      {"placed characters drop out",
       Grid({"CAT+", "CAT"}), Grid({"TC+", "A"}), "ACT", "111"},
      {"nothing left", Grid({"A+"}), Grid({"+A"}), "", ""},
      {"END bytes outside the counted codes add nothing",
       Grid({"A+a\xc8\x01{"}), Grid({}), "+A", "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    end = c.end;
    start = c.start;
    EXPECT_THROW(RunStart(), ScriptExhausted);
    const int n = static_cast<int>(c.letters.size());
    EXPECT_EQ(Text(7, 19, 27), c.letters + std::string(27 - n, ' '));
    EXPECT_EQ(Text(7, 21, 27), c.counts + std::string(27 - n, ' '));
    EXPECT_EQ(At(7, 19), 1 * 16 + 15);
    EXPECT_EQ(At(33, 21), 1 * 16 + 15);
    EXPECT_EQ(Text(7, 20, n + 1), std::string(n, '\xb3') + " ");
    EXPECT_EQ(At(7 + n, 20), 7);
  }
}

TEST_F(LayoutEditorTest, StartStageTakesOnlyWhatEndStillSupplies) {
  end = Grid({"A+"});
  con.Type("a");   // (1,1) = A
  con.Type("a");   // used up: refused in lower case ...
  con.Type("A");   // ... and in upper case
  con.Type("+");   // (2,1) = +
  con.Type("+");   // refused once placed
  con.Type("B");   // never supplied
  Moves(kLeft, 2);
  con.Type(" ");   // erases (1,1), giving the A back
  con.Extended(kLeft);
  con.Type("A");
  con.Extended(kPgDn);
  RunStart();
  EXPECT_EQ(RowOf(start, 1), "A+     ");
  EXPECT_EQ(con.TonesStarted(), Beeps(4));
  EXPECT_EQ(Editor().EditStage, 4);
}

TEST_F(LayoutEditorTest, PgDnInTheStartStageNeedsEveryCharacterPlaced) {
  const std::string message3 = "ALL LETTERS MUST BE USED. YOU STILL HAVE LETTERS TO ENTER.";
  struct Case {
    const char* name;
    LayoutGrid end, start;
    int message;
  } cases[] = {
      {"one letter unplaced, blank placed", Grid({"AB+"}), Grid({"A+"}), 3},
      {"blank unplaced", Grid({"AB+"}), Grid({"AB"}), 3},
      {"all 27 characters unplaced", Grid({"ABCDEFG", "HIJKLMN", "OPQRSTU", "VWXYZ+"}),
       Grid({}), 3},
      {"everything placed", Grid({"AB+"}), Grid({"", "", "", "", "", "", "B+A"}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    end = c.end;
    start = c.start;
    con.Extended(kPgDn);
    if (c.message == 0) {
      RunStart();
      EXPECT_EQ(Editor().EditStage, 4);
    } else {
      EXPECT_THROW(RunStart(), ScriptExhausted);
      EXPECT_EQ(Text(1, 23, static_cast<int>(message3.size())), message3);
      EXPECT_EQ(Editor().EditStage, 3);
    }
    EXPECT_EQ(start, c.start);
  }
}

TEST_F(LayoutEditorTest, PgUpLeavesWithoutChecks) {
  end = Grid({"++"});
  start = Grid({"Q"});
  con.Extended(kPgUp);
  RunStart();
  EXPECT_EQ(Editor().EditStage, 2);
  EXPECT_EQ(start, Grid({}));  // the recount ran before the key
  con.Extended(kPgUp);
  RunEnd();
  EXPECT_EQ(Editor().EditStage, 1);
  EXPECT_EQ(end, Grid({"++"}));
}

TEST_F(LayoutEditorTest, EscAsksBeforeQuitting) {
  con.Extended(kRight);
  con.Key(kEsc);
  con.Type("y");
  con.Key(kEsc);  // Esc in the quit window counts as no
  con.Type("q");  // still at (2,1)
  con.Key(kEsc);
  con.Type("y");
  con.Key(kEnter);
  RunEnd();
  EXPECT_EQ(RowOf(end, 1), " Q     ");
  EXPECT_TRUE(Editor().QuitRequested);
  EXPECT_EQ(Editor().EditStage, 2);
}

TEST_F(LayoutEditorTest, F1ShowsTheLayoutHelp) {
  con.Extended(kF1);
  EXPECT_THROW(RunEnd(), ScriptExhausted);
  EXPECT_EQ(con.Text(33, 3, 44), "The END layout shows puzzle ending position.");
}

}  // namespace
}  // namespace app
