/*
 * Drives EditLayout with scripted keys and checks the grids, the screen, the beeps and the stage
 * it leaves behind. Keys are queued before RunEnd or RunStart sets the stage and hands over the
 * two 7 by 7 layouts, whose cells are addressed by column, then row, from 1. PgUp or PgDn ends an
 * edit by changing EditStage: 2 becomes 1 or 3, and 3 becomes 2 or 4. If the script runs out
 * first, ScriptExhausted leaves the screen as it stood while the editor waited.
 */
#include "app/layout_editor.h"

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
using stage_test::Grid;
using testing_support::ScriptExhausted;

// The result is always 7 characters long, so an expected row has to be padded with blanks.
std::string RowOf(const LayoutGrid& g, int r) {
  std::string s;
  for (int c = 1; c <= 7; ++c) s += static_cast<char>(Cell(g, c, r));
  return s;
}

class LayoutEditorTest : public stage_test::StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    end.fill(' ');
    start.fill(' ');
  }

  // Sets the stage anew on each call, because the edit before may have moved it to 1 or 3.
  void RunEnd() {
    Editor().EditStage = 2;
    Editor().Placement = app::kEndGridPlacement;
    EditLayout(end, start);
  }
  void RunStart() {
    // The layout being edited goes first, so the arguments swap here: END is now the supply that
    // limits what START may hold.
    Editor().EditStage = 3;
    Editor().Placement = app::kStartGridPlacement;
    EditLayout(start, end);
  }

  LayoutGrid end, start;
};

// Each case begins at (1,1). Left and right run through the grid as one line of 49 cells, while up
// and down stay in their column: two downs reach (1,3), then left goes to (7,2), the end of the
// row above.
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
    console.Type("q");
    console.Extended(kPgUp);
    RunEnd();
    LayoutGrid expected = Grid({});
    Cell(expected, c.c, c.r) = 'Q';
    EXPECT_EQ(end, expected);
    EXPECT_EQ(Editor().EditStage, 1);
  }
}

// A typed letter moves the cursor one cell on. H lands at (1,2) and leaves it at (2,2), so the two
// lefts go back to (7,1). Z later overwrites the A.
TEST_F(LayoutEditorTest, TypingRunsAcrossRowsAndFromTheLastCellToTheFirst) {
  console.Type("abcdefgH");  // row 1, then on to row 2
  console.Extended(kLeft);
  console.Extended(kLeft);
  console.Extended(kUp);     // from (7,1) to the bottom-right cell
  console.Type("YZ");        // Y at (7,7), Z wraps to (1,1)
  console.Extended(kPgUp);
  RunEnd();
  EXPECT_EQ(RowOf(end, 1), "ZBCDEFG");
  EXPECT_EQ(RowOf(end, 2), "H      ");
  EXPECT_EQ(Cell(end, 7, 7), 'Y');
  EXPECT_TRUE(console.TonesStarted().empty());
}

// Refused keys beep and leave both cell and cursor alone: after Q, plus and blank in columns 1 to
// 3, the digit, the tilde and Home give the three beeps, and Z still lands in column 4.
TEST_F(LayoutEditorTest, EndStageAcceptsLettersPlusAndSpaceOnly) {
  end = Grid({"XXXXX"});
  console.Type("q+ ");
  console.Type("5");
  console.Type("~");
  console.Extended(kHome);
  console.Type("z");
  console.Extended(kPgUp);
  RunEnd();
  EXPECT_EQ(RowOf(end, 1), "Q+ ZX  ");
  EXPECT_EQ(console.TonesStarted(), Beeps(3));
  // Typed cells are drawn in the Letter colours (yellow on black).
  EXPECT_EQ(Ch(3, 12), 'Q');
  EXPECT_EQ(At(3, 12), 14);
  EXPECT_EQ(Ch(5, 12), '+');
  EXPECT_EQ(Ch(9, 12), 'Z');
}

TEST_F(LayoutEditorTest, EntryDrawsTheGridAndABlinkingCursorCell) {
  // The first entry, 12, is the grid's foreground and the fourth, 1, its background; adding 128
  // makes the cursor cell blink.
  Editor().ColourScheme = {12, 11, 2, 1, 0, 0};
  end = Grid({" A", "", "", "", "", "", "      +"});
  console.Extended(kRight);
  EXPECT_THROW(RunEnd(), ScriptExhausted);
  // The cell left is drawn plain again: an empty cell as a space.
  EXPECT_EQ(Ch(3, 12), ' ');
  EXPECT_EQ(At(3, 12), 1 * 16 + 12);
  EXPECT_EQ(Ch(5, 12), 'A');
  EXPECT_EQ(At(5, 12), 1 * 16 + 12 + 128);
  EXPECT_EQ(Ch(15, 18), '+');
  EXPECT_EQ(At(15, 18), 1 * 16 + 12);

  // A second edit without keys shows the cursor back at (1,1), though the first left it at (2,1).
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
    console.Extended(kPgDn);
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
  console.Type("a");
  console.Extended(kPgDn);
  console.Type(" ");   // the message's key
  // Keys typed ahead are dropped along with the message's key, so the pause is needed for the plus
  // to count as a new key.
  console.Idle(1);
  console.Type("+");   // typed at (2,1): the cursor stayed
  console.Extended(kPgDn);
  RunEnd();
  EXPECT_EQ(RowOf(end, 1), "A+     ");
  EXPECT_EQ(Editor().EditStage, 3);
  EXPECT_EQ(Text(2, 23, 2), "F1");  // the legend is back on the bar
}

// No keys are given, so the recount must happen on entry. Copies are kept column by column, top to
// bottom, until END's number is used up: with two in END, the A's at (1,1) and (1,4) stay and the
// one at (3,1) is blanked.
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
    // Row 1 holds the cursor, and an empty cursor cell is drawn as an underscore, so rows 2 to 7
    // are the ones that match the layout directly.
    for (int col = 1; col <= 7; ++col)
      for (int r = 2; r <= 7; ++r)
        EXPECT_EQ(Ch(20 + 2 * (col - 1), 11 + r), Cell(c.expected, col, r)) << col << "," << r;
  }
}

// The panel has 27 slots, in columns 7 to 33. The plus comes first because its code is lower than
// the letters'. In the second case 15 A's and 12 E's each show as 1, while 3 Z's show as 3.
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

// The four refusals do not move the cursor, so the plus lands at (2,1) and two lefts lead back to
// (1,1). The blank erases the A and moves on, hence the further left before A is placed again.
TEST_F(LayoutEditorTest, StartStageTakesOnlyWhatEndStillSupplies) {
  end = Grid({"A+"});
  console.Type("a");   // (1,1) = A
  console.Type("a");   // used up: refused in lower case ...
  console.Type("A");   // ... and in upper case
  console.Type("+");   // (2,1) = +
  console.Type("+");   // refused once placed
  console.Type("B");   // never supplied
  Moves(kLeft, 2);
  console.Type(" ");   // erases (1,1), giving the A back
  console.Extended(kLeft);
  console.Type("A");
  console.Extended(kPgDn);
  RunStart();
  EXPECT_EQ(RowOf(start, 1), "A+     ");
  EXPECT_EQ(console.TonesStarted(), Beeps(4));
  EXPECT_EQ(Editor().EditStage, 4);
}

// Where the characters stand does not matter: the last case passes with B+A in the bottom row.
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
    console.Extended(kPgDn);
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

// Two plus signs would hold PgDn back with message 2, yet PgUp leaves with them in place.
TEST_F(LayoutEditorTest, PgUpLeavesWithoutChecks) {
  end = Grid({"++"});
  start = Grid({"Q"});
  console.Extended(kPgUp);
  RunStart();
  EXPECT_EQ(Editor().EditStage, 2);
  EXPECT_EQ(start, Grid({}));  // the recount ran before the key
  console.Extended(kPgUp);
  RunEnd();
  EXPECT_EQ(Editor().EditStage, 1);
  EXPECT_EQ(end, Grid({"++"}));
}

// The y decides nothing until Enter confirms it, so Esc can still withdraw it. Quitting leaves
// EditStage at 2, so a caller has to look at QuitRequested rather than wait for a new stage.
TEST_F(LayoutEditorTest, EscAsksBeforeQuitting) {
  console.Extended(kRight);
  console.Key(kEsc);
  console.Type("y");
  console.Key(kEsc);  // Esc in the quit window counts as no
  console.Type("q");  // still at (2,1)
  console.Key(kEsc);
  console.Type("y");
  console.Key(kEnter);
  RunEnd();
  EXPECT_EQ(RowOf(end, 1), " Q     ");
  EXPECT_TRUE(Editor().QuitRequested);
  EXPECT_EQ(Editor().EditStage, 2);
}

TEST_F(LayoutEditorTest, F1ShowsTheLayoutHelp) {
  console.Extended(kF1);
  EXPECT_THROW(RunEnd(), ScriptExhausted);
  EXPECT_EQ(console.Text(33, 3, 44), "The END layout shows puzzle ending position.");
}

}  // namespace
}  // namespace app
