/*
 * Tests the renderer in two ways: some cases compare the exact bytes it returns, others feed those
 * bytes to a small terminal model and compare its cells with the frame. The model starts with
 * unknown content, so a full frame (null as the previous one) has to be fed first, and each
 * difference after it must start from the frame shown last. Looks are compared as strings:
 * ApplySgr builds them both for the bytes received and, through LookOf, for the attribute a cell
 * should have. The remaining tests check tables and choices directly: glyphs, colours, rendition
 * sequences and the mode taken from the environment.
 */
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>
#include <set>
#include <string>

#include "platform/cp437.h"

namespace {

using platform::ColourMode;
using platform::Frame;

// A cell is two bytes, character first and attribute second, hence the step of 2. The cursor is
// hidden so that tests about cells get no cursor bytes in their expected strings.
Frame BlankFrame(uint8_t attr = 0x07) {
  Frame f;
  for (int i = 0; i < platform::kScreenBytes; i += 2) {
    f.cells[i] = ' ';
    f.cells[i + 1] = attr;
  }
  f.cursorVisible = false;
  return f;
}

// Column and row count from 1, as in the terminal's own positions. There is no range check here,
// so callers keep within 80 by 25.
void Put(Frame& f, int column, int row, uint8_t ch, uint8_t attr) {
  int at = platform::CellOffset(column, row);
  f.cells[at] = ch;
  f.cells[at + 1] = attr;
}

// Decodes one UTF-8 character at s[i]; -1 when it is not valid UTF-8.
long DecodeUtf8(const std::string& s, std::size_t& i) {
  unsigned char b = s[i];
  // The high bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A
  // continuation byte such as 0x9B matches no case, gets 0 and is refused.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return -1;
  // The mask drops the length bits, and each further byte adds six bits. For E2 86 90: 0xE2 & 0x0F
  // is 2, then 0x86, then 0x2190, the left arrow.
  long c = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cb = s[i + k];
    if ((cb & 0xC0) != 0x80) return -1;
    c = (c << 6) | (cb & 0x3F);
  }
  // The index moves only on success, so a caller can compare it with the string's size to see that
  // exactly one character was there.
  i += len;
  return c;
}

// The look a rendition sequence leaves, applied to `look` part by part as a
// terminal does: "fg/bg/renditions", each part as it was last set.
std::string ApplySgr(const std::string& look, const std::vector<int>& p) {
  // An empty look means nothing set. Otherwise the two slashes split it: "93/44/" gives fg "93",
  // bg "44" and no renditions.
  std::string fg, bg, on;
  if (!look.empty()) {
    const std::size_t a = look.find('/'), b = look.find('/', a + 1);
    fg = look.substr(0, a), bg = look.substr(a + 1, b - a - 1), on = look.substr(b + 1);
  }
  // Keeps each digit in the list at most once, so switching bold on twice and off once leaves it
  // off.
  auto set = [&](char what, bool yes) {
    const std::size_t at = on.find(what);
    if (yes && at == std::string::npos) on += what;
    if (!yes && at != std::string::npos) on.erase(at, 1);
  };
  // Codes act from left to right on what is already set: 30;47 on "93/44/" gives "30/47/". An
  // "off" code removes the digit of its "on" code, 27 taking away '7', while 22 takes away '1'.
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    if (n == 0) fg.clear(), bg.clear(), on.clear();
    else if (n == 1 || n == 4 || n == 5 || n == 7) set(static_cast<char>('0' + n), true);
    else if (n == 22) set('1', false);
    else if (n == 24 || n == 25 || n == 27) set(static_cast<char>('0' + n - 20), false);
    else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) fg = std::to_string(n);
    else if (n >= 40 && n <= 47) bg = std::to_string(n);
    else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
      // The condition has made sure that all three components are present. A colour given this way
      // is kept as "170,85,0", so it can't equal a palette colour such as "33".
      std::string rgb = std::to_string(p[i + 2]) + "," + std::to_string(p[i + 3]) + "," +
                        std::to_string(p[i + 4]);
      (n == 38 ? fg : bg) = rgb;
      // Together with the loop's own step this passes all five numbers. Otherwise the 2 would be
      // reported as unexpected and a component of 0 would act as a reset.
      i += 4;
    } else {
      // Records the failure but goes on, since a function that returns a value cannot use the
      // fatal assertions.
      ADD_FAILURE() << "unexpected rendition " << n;
    }
  }
  // Sorted so that the order in which renditions were switched on does not matter: 7 then 1
  // compares equal to 1 then 7.
  std::sort(on.begin(), on.end());
  return fg + "/" + bg + "/" + on;
}

// The look of an attribute's whole rendition sequence.
std::string LookOf(uint8_t attribute, ColourMode mode) {
  const std::string sgr = platform::AttributeSgr(attribute, mode);
  // Reads the numbers between the two bytes ESC [ and the final letter. "\x1b[0;93;44m" becomes 0,
  // 93, 44 and so the look "93/44/"; "\x1b[0m" becomes "//".
  std::vector<int> p(1, 0);
  for (std::size_t i = 2; i + 1 < sgr.size(); ++i) {
    if (sgr[i] == ';') p.push_back(0);
    else p.back() = p.back() * 10 + (sgr[i] - '0');
  }
  return ApplySgr("", p);
}

// A small terminal that understands exactly what the renderer may send:
// cursor position, cursor forward, rendition, clear screen, cursor on/off,
// and UTF-8 text without automatic wrap. Anything else fails the test.
struct Terminal {
  // Indexed from 0 by row and then column, while the cursor below counts from 1; hence the "- 1"
  // at each access.
  char32_t glyph[25][80];
  std::string sgr[25][80];  // each cell's look
  int column = 1, row = 1;
  std::string rendition = ApplySgr("", {0});
  // Starts visible, so a full frame with a hidden cursor passes only if the bytes really hide it.
  bool cursorVisible = true;

  Terminal() { Clear(); }
  // The look "?" has no slashes, so ApplySgr can never produce it. A cell that was never drawn
  // therefore fails the comparison, even where the frame holds a question mark.
  void Clear() {
    for (auto& r : glyph)
      for (auto& c : r) c = U'?';  // unknown content until drawn
    for (auto& r : sgr)
      for (auto& s : r) s = "?";
  }

  // State carries over between calls, but a sequence must be complete within one call. A failed
  // assertion leaves this method only, so a test that loops has to ask for fatal failures itself.
  void Feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = bytes[i];
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
        i += 2;
        bool priv = i < bytes.size() && bytes[i] == '?';
        if (priv) ++i;
        // Numbers left out stay 0, and n is the index of the one being read. Twelve places are
        // just enough for the longest attribute sequence tested here: 0, five numbers for each of
        // two true colours, and 5 for blinking.
        int p[12] = {}, n = 0;
        while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
          if (bytes[i] == ';') {
            ASSERT_LT(++n, 12);
          } else {
            p[n] = p[n] * 10 + (bytes[i] - '0');
          }
          ++i;
        }
        ASSERT_LT(i, bytes.size());
        char final = bytes[i++];
        if (priv) {
          // Cursor visibility is the one private mode accepted. Cursor style sequences fail in
          // this model, so frames fed to it keep the default style.
          ASSERT_EQ(p[0], 25);
          ASSERT_TRUE(final == 'h' || final == 'l');
          cursorVisible = final == 'h';
        } else if (final == 'H') {
          // A missing or zero number counts as 1: "\x1b[3H" goes to row 3, column 1.
          row = p[0] ? p[0] : 1;
          column = p[1] ? p[1] : 1;
          ASSERT_TRUE(row >= 1 && row <= 25 && column >= 1 && column <= 80);
        } else if (final == 'C') {
          column += p[0] ? p[0] : 1;
          // A real terminal would stop at the right edge; here a move beyond it is a failure,
          // because the renderer would have miscounted.
          ASSERT_LE(column, 80);
        } else if (final == 'X') {
          // Erased cells take the current background; that bold or blink on
          // a blank shows nothing is the renderer's to respect.
          int count = p[0] ? p[0] : 1;
          ASSERT_LE(column + count - 1, 80);
          // Erasing does not move the cursor. That is why the renderer has to send a cursor
          // forward after an erase when more follows on the row.
          for (int k = 0; k < count; ++k) {
            glyph[row - 1][column - 1 + k] = U' ';
            sgr[row - 1][column - 1 + k] = rendition;
          }
        } else if (final == 'm') {
          // n is the index of the last number, so n + 1 are passed. A sequence without numbers
          // passes a single 0, which is a reset.
          rendition = ApplySgr(rendition, std::vector<int>(p, p + n + 1));
        } else if (final == 'J') {
          ASSERT_EQ(p[0], 2);
          for (auto& r : glyph)
            for (auto& c : r) c = U' ';
          // The clear paints with the rendition in use, as terminals do that erase in the current
          // colours, and leaves the cursor where it was. The tests with erase rely on this.
          for (auto& r : sgr)
            for (auto& s : r) s = rendition;
        } else {
          FAIL() << "unexpected sequence ending " << final;
        }
        continue;
      }
      // Escape sequences were handled above, so a control byte that gets here came from a cell
      // drawn raw instead of as its glyph.
      ASSERT_GE(b, 0x20) << "raw control byte sent";
      ASSERT_NE(b, 0x7F) << "raw DEL sent";
      long c = DecodeUtf8(bytes, i);
      ASSERT_GE(c, 0) << "invalid UTF-8";
      ASSERT_FALSE(c >= 0x80 && c < 0xA0) << "C1 control sent";
      glyph[row - 1][column - 1] = static_cast<char32_t>(c);
      sgr[row - 1][column - 1] = rendition;
      // No wrap: after a glyph in column 80 the cursor stays there, and the next glyph would
      // overwrite it. The renderer must send a move to reach the next row.
      if (column < 80) ++column;
    }
  }

  // The screen shows `f` exactly, glyph and rendition of every cell.
  void ExpectShows(const Frame& f, ColourMode mode) {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) {
        int at = platform::CellOffset(c, r);
        ASSERT_EQ(glyph[r - 1][c - 1], platform::Cp437Unicode(f.cells[at])) << c << "," << r;
        ASSERT_EQ(sgr[r - 1][c - 1], LookOf(f.cells[at + 1], mode)) << c << "," << r;
      }
    ASSERT_EQ(cursorVisible, f.cursorVisible);
    // The position matters only while the cursor shows. When it is hidden, drawing may leave it
    // anywhere.
    if (f.cursorVisible) {
      ASSERT_EQ(column, f.cursorColumn);
      ASSERT_EQ(row, f.cursorRow);
    }
  }
};

TEST(RenderFrame, UnchangedFrameGivesNoBytes) {
  Frame a = BlankFrame();
  EXPECT_EQ(platform::RenderFrame(&a, a, ColourMode::Ansi16), "");
  a.cursorVisible = true;
  a.cursorColumn = 7;
  EXPECT_EQ(platform::RenderFrame(&a, a, ColourMode::Ansi16), "");
}

TEST(RenderFrame, OneChangedCellGivesOneMoveOneColourOneGlyph) {
  Frame a = BlankFrame(), b = a;
  Put(b, 10, 5, 'A', 0x1E);
  // The position is row first, then column. In 0x1E the foreground 14 is bright yellow, 93, and
  // the background 1 is blue, 44.
  EXPECT_EQ(platform::RenderFrame(&a, b, ColourMode::Ansi16), "\x1b[5;10H\x1b[0;93;44mA");
}

TEST(RenderFrame, RunsShareMovesAndColoursAndGapsGoTheShorterWay) {
  Frame a = BlankFrame(), b = a;
  Put(a, 3, 3, '#', 0x1E);
  Put(b, 3, 3, '#', 0x1E);  // unchanged, in other colours: passed by a move
  Put(b, 1, 3, 'x', 0x07);
  Put(b, 2, 3, 'y', 0x07);
  Put(b, 6, 3, 'z', 0x07);
  Put(b, 7, 3, 'w', 0x70);
  Put(b, 1, 4, 'p', 0x07);
  Put(b, 4, 4, 'q', 0x07);  // two blanks in the rendition in use: written again
  Put(b, 9, 4, 'r', 0x07);  // four: a move is no longer
  const std::string bytes = platform::RenderFrame(&a, b, ColourMode::Ansi16);
  // After "xy" the cursor is in column 3, so z in column 6 needs a move of 3. From 0x07 to 0x70
  // nothing has to be switched off, so 30;47 goes without a reset. In row 4 two blanks cost 2
  // bytes against 4 for a move, but four blanks cost the same as the move, which then wins.
  EXPECT_EQ(bytes, "\x1b[3H\x1b[0;37;40mxy\x1b[3Cz\x1b[30;47mw\x1b[4H\x1b[37;40mp  q\x1b[4Cr");
  Terminal t;
  // The model must show the old frame before it gets the difference, since cells that did not
  // change are not sent.
  t.Feed(platform::RenderFrame(nullptr, a, ColourMode::Ansi16));
  t.Feed(bytes);
  t.ExpectShows(b, ColourMode::Ansi16);
}

TEST(RenderFrame, CursorFollowsVisibilityAndPosition) {
  Frame a = BlankFrame(), b = a;
  b.cursorVisible = true;
  b.cursorColumn = 12;
  b.cursorRow = 4;
  // The move comes before the cursor is shown, so it does not flash at its old place.
  EXPECT_EQ(platform::RenderFrame(&a, b, ColourMode::Ansi16), "\x1b[4;12H\x1b[?25h");
  Frame c = b;
  Put(c, 1, 1, 'q', 0x07);  // drawing moves the terminal cursor: it goes back
  EXPECT_EQ(platform::RenderFrame(&b, c, ColourMode::Ansi16),
            "\x1b[1H\x1b[0;37;40mq\x1b[4;12H");
  Frame d = c;
  d.cursorVisible = false;
  EXPECT_EQ(platform::RenderFrame(&c, d, ColourMode::Ansi16), "\x1b[?25l");
}

TEST(RenderFrame, CursorStyleIsSentWhereItChangesAndOnAFullFrame) {
  using platform::CursorStyle;
  Frame a = BlankFrame();
  a.cursorVisible = true;
  Frame block = a, bar = a;
  block.cursorStyle = CursorStyle::Block;
  bar.cursorStyle = CursorStyle::Bar;
  // Cells and cursor position are equal in all these frames, so the style bytes are the whole
  // output.
  EXPECT_EQ(platform::RenderFrame(&a, block, ColourMode::Ansi16), "\x1b[2 q");
  EXPECT_EQ(platform::RenderFrame(&block, bar, ColourMode::Ansi16), "\x1b[6 q");
  EXPECT_EQ(platform::RenderFrame(&bar, bar, ColourMode::Ansi16), "");
  EXPECT_EQ(platform::RenderFrame(&bar, a, ColourMode::Ansi16), "\x1b[0 q");
  // The Linux console has no DECSCUSR: its own cursor types instead.
  EXPECT_EQ(platform::RenderFrame(&a, block, ColourMode::Ansi16Bold, false, true), "\x1b[?6c");
  EXPECT_EQ(platform::RenderFrame(&block, bar, ColourMode::Ansi16Bold, false, true), "\x1b[?2c");
  EXPECT_EQ(platform::CursorStyleBytes(CursorStyle::Default, true), "\x1b[?0c");
  // The terminal's look is unknown after a full frame's reset: a style the
  // program chose is sent again, the default is not.
  EXPECT_NE(platform::RenderFrame(nullptr, bar, ColourMode::Ansi16).find("\x1b[6 q"),
            std::string::npos);
  EXPECT_EQ(platform::RenderFrame(nullptr, a, ColourMode::Ansi16).find(" q"), std::string::npos);
}

TEST(RenderFrame, EscapeByteInACellIsDrawnAsItsGlyph) {
  Frame a = BlankFrame(), b = a;
  const char text[] = "\x1b[2J\x07\x0d\x0a\x9b";
  // The text holds no zero byte, so the loop ends at its terminator. The bytes fill columns 1 to
  // 8, one to a cell.
  for (int i = 0; text[i]; ++i) Put(b, 1 + i, 1, static_cast<uint8_t>(text[i]), 0x07);
  std::string bytes = platform::RenderFrame(&a, b, ColourMode::Ansi16);
  EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
  Terminal t;
  t.Feed(platform::RenderFrame(nullptr, a, ColourMode::Ansi16));
  t.Feed(bytes);
  t.ExpectShows(b, ColourMode::Ansi16);
}

// Random frames, drawn in full and then as differences, must leave the
// terminal showing exactly the frame.
TEST(RenderFrame, DifferencesReproduceEveryFrameExactly) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(437);
  for (bool erase : {false, true})
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::Ansi16Bold, ColourMode::TrueColour,
                          ColourMode::Monochrome}) {
    Terminal t;
    Frame shown = BlankFrame();
    for (int i = 0; i < platform::kScreenBytes; ++i) shown.cells[i] = rng() & 0xFF;
    for (int row = 1; row <= 25; row += 3)  // runs of blanks, for the erases
      for (int column = 5; column < 5 + static_cast<int>(rng() % 60); ++column)
        Put(shown, column, row, ' ', 0x17);
    t.Feed(platform::RenderFrame(nullptr, shown, mode, erase));
    t.ExpectShows(shown, mode);
    for (int round = 0; round < 30; ++round) {
      Frame next = shown;
      // Every third round changes a single cell, which tests lone moves; the others change up to
      // 199, which tests runs and the gaps between them.
      int changes = round % 3 == 0 ? 1 : static_cast<int>(rng() % 200);
      for (int k = 0; k < changes; ++k) {
        int cell = rng() % (80 * 25);
        next.cells[cell * 2] = rng() & 0xFF;
        // About three in four changed cells get the plain attribute, so neighbours often share a
        // look and the renderer's savings on colours and gaps come into play.
        next.cells[cell * 2 + 1] = rng() % 4 == 0 ? rng() & 0xFF : 0x07;
      }
      next.cursorVisible = rng() % 2;
      next.cursorColumn = 1 + rng() % 80;
      next.cursorRow = 1 + rng() % 25;
      // Codes 0 and 32 both draw as a blank, so the two are mixed here. Starting at 40 at most and
      // running for 39 steps at most, the column ends at 78 and stays within the row.
      if (round % 5 == 0)
        for (int column = 1 + rng() % 40, n = rng() % 40; n > 0; --n, ++column)
          Put(next, column, 1 + rng() % 25, rng() % 2 ? 0 : ' ', 0x07);
      t.Feed(platform::RenderFrame(&shown, next, mode, erase));
      t.ExpectShows(next, mode);
      // The assertions inside the model end only its own methods. Without this check one wrong
      // cell would set off failures in all later rounds.
      if (::testing::Test::HasFatalFailure()) return;
      shown = next;
    }
  }
}

TEST(RenderFrame, FullFrameClearsAndDrawsEveryCell) {
  Frame f = BlankFrame();
  std::string bytes = platform::RenderFrame(nullptr, f, ColourMode::Ansi16);
  // Searching backwards from position 0 can match only at the start, so this means "begins with".
  EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "\x1b[?25l");
  Terminal t;
  t.Feed(bytes);
  // The clear follows a reset, so cleared cells have the look "//", while attribute 0x07 has
  // "37/40/". The comparison thus passes only if each blank was really sent.
  t.ExpectShows(f, ColourMode::Ansi16);
}

TEST(RenderFrame, RunsOfBlanksAreErasedWhereThatIsShorter) {
  Frame a = BlankFrame(0x1E), b = a;
  for (int c = 1; c <= 80; ++c) Put(b, c, 2, ' ', 0x07);    // a whole row
  for (int c = 1; c <= 12; ++c) Put(b, c, 3, ' ', 0x07);    // a run with more after it
  Put(b, 13, 3, 'x', 0x07);
  for (int c = 1; c <= 5; ++c) Put(b, c, 4, ' ', 0x07);     // too short to pay
  Put(b, 6, 4, 'y', 0x07);
  // Row 2 takes 5 bytes instead of 80 and needs no move after it. In row 3 erase and move take 5 +
  // 5 = 10 bytes against 12 blanks. In row 4 they would take 4 + 4 = 8 against 5, so the blanks
  // are written.
  EXPECT_EQ(platform::RenderFrame(&a, b, ColourMode::Ansi16, true),
            "\x1b[2H\x1b[0;37;40m\x1b[80X\x1b[3H\x1b[12X\x1b[12Cx\x1b[4H     y");
  // without the erase the same blanks go as they are
  EXPECT_EQ(platform::RenderFrame(&a, b, ColourMode::Ansi16).find("\x1b[80X"),
            std::string::npos);
  // in monochrome a reverse or underlined blank is drawn, a plain one erased
  Frame m = BlankFrame(0x07), r = m, u = m, p = BlankFrame(0x70);
  // No cell holds the letter X, so finding one in the bytes below can only mean an erase.
  for (int c = 1; c <= 80; ++c) Put(r, c, 1, ' ', 0x70), Put(u, c, 1, ' ', 0x01);
  EXPECT_EQ(platform::RenderFrame(&m, r, ColourMode::Monochrome, true).find('X'),
            std::string::npos);
  EXPECT_EQ(platform::RenderFrame(&m, u, ColourMode::Monochrome, true).find('X'),
            std::string::npos);
  Frame plain = p;
  for (int c = 1; c <= 80; ++c) Put(plain, c, 1, ' ', 0x07);
  EXPECT_NE(platform::RenderFrame(&p, plain, ColourMode::Monochrome, true).find("\x1b[80X"),
            std::string::npos);
}

TEST(RenderFrame, AFirstFrameOfBlanksCostsFewerBytesWithErase) {
  Frame f = BlankFrame(0x07);
  for (int c = 1; c <= 80; ++c) Put(f, c, 1, 0xCD, 0x1F);
  std::string plain = platform::RenderFrame(nullptr, f, ColourMode::Ansi16);
  std::string erased = platform::RenderFrame(nullptr, f, ColourMode::Ansi16, true);
  // Without erase the 24 blank rows alone cost 1,920 bytes. With it the clear paints them, and
  // what remains is mainly row 1: 80 glyphs of three bytes, 240 in all.
  EXPECT_LT(erased.size() * 4, plain.size());
  Terminal t;
  t.Feed(erased);
  t.ExpectShows(f, ColourMode::Ansi16);
}

// With the erase, the clear paints the commonest blank whose look it keeps,
// and only the other cells are sent.
TEST(RenderFrame, TheClearPaintsTheCommonestBlank) {
  struct Case {
    const char* name;
    ColourMode mode;
    uint8_t most, some;  // the attributes of most blanks and of a few
    const char* start;   // what the frame begins with
    std::size_t most_bytes;
  } cases[] = {
      {"blue", ColourMode::Ansi16, 0x1F, 0x07, "\x1b[0m\x1b[0;97;44m\x1b[2J", 200},
      {"true colour", ColourMode::TrueColour, 0x4E, 0x07,
       "\x1b[0m\x1b[0;38;2;255;255;85;48;2;170;0;0m\x1b[2J", 200},
      // reverse blanks lose their look to an erase: the plain ones fill, and
      // the 1,920 reverse ones are sent
      {"monochrome reverse", ColourMode::Monochrome, 0x70, 0x07, "\x1b[0m\x1b[0m\x1b[2J", 2100},
  };
  for (const Case& c : cases) {
    Frame f = BlankFrame(c.most);
    // Spaces and zeros alternate because both draw as blanks: the renderer must treat them as one
    // run, not as 80 separate cells.
    for (int col = 1; col <= 80; ++col) Put(f, col, 25, col % 2 ? ' ' : 0, c.some);
    Put(f, 40, 12, 'M', 0x0E);
    const std::string bytes = platform::RenderFrame(nullptr, f, c.mode, true);
    // The order matters: the rendition must be set before the clear, or the clear would paint in
    // the default look.
    EXPECT_EQ(bytes.rfind(c.start, 0), 0u) << c.name;
    EXPECT_LT(bytes.size(), c.most_bytes) << c.name;
    Terminal t;
    t.Feed(bytes);
    t.ExpectShows(f, c.mode);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Cp437Glyph, ControlRangeAndEndsHaveTheirPictures) {
  struct G {
    uint8_t code;
    const char* utf8;
  } cases[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},  {7, "•"},  {13, "♪"}, {18, "↕"},
      {24, "↑"},  {25, "↓"},  {26, "→"}, {27, "←"}, {31, "▼"}, {32, " "},
      {'A', "A"}, {127, "⌂"}, {0x80, "Ç"}, {0xB0, "░"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xDB, "█"}, {0xE1, "ß"}, {0xE3, "π"}, {0xFE, "■"}, {255, "\u00a0"},
  };
  // The code is cast for the message because a uint8_t would print as a character.
  for (const G& g : cases) EXPECT_EQ(platform::Cp437Glyph(g.code), g.utf8) << int(g.code);
}

TEST(Cp437Glyph, EveryCodeIsValidUtf8WithoutControlBytes) {
  // Collects the glyphs to show that no two codes look alike. Code 0 is left out because it shares
  // the blank with code 32; 255 differs from both as a no-break space.
  std::set<std::string> seen;
  for (int code = 0; code < 256; ++code) {
    std::string g(platform::Cp437Glyph(static_cast<uint8_t>(code)));
    ASSERT_FALSE(g.empty()) << code;
    for (unsigned char b : g) {
      EXPECT_GE(b, 0x20) << code;
      EXPECT_NE(b, 0x7F) << code;
    }
    std::size_t i = 0;
    long c = DecodeUtf8(g, i);
    // Reaching the end after one decode proves that the glyph is exactly one character. The next
    // check holds the glyph strings and the code points to each other.
    EXPECT_EQ(i, g.size()) << code;
    EXPECT_EQ(c, static_cast<long>(platform::Cp437Unicode(static_cast<uint8_t>(code)))) << code;
    EXPECT_FALSE(c >= 0x80 && c < 0xA0) << code;
    if (code != 0) {
      EXPECT_TRUE(seen.insert(g).second) << "glyph used twice: " << code;
    }
  }
}

TEST(Cp437Glyph, TypedGlyphsOfPrintableCodesComeBack) {
  for (int code = 32; code < 256; ++code) {
    if (code == 127) continue;
    EXPECT_EQ(platform::Cp437FromTyped(platform::Cp437Unicode(static_cast<uint8_t>(code))), code);
  }
  // Codes below 32 have pictures but cannot be typed by them, so they give -1 just like a
  // character outside the set.
  EXPECT_EQ(platform::Cp437FromTyped(U'\u263A'), -1);  // the picture of code 1
  EXPECT_EQ(platform::Cp437FromTyped(U'\u20AC'), -1);  // not in the set
  EXPECT_EQ(platform::Cp437FromTyped(U'\x1b'), -1);
}

TEST(Colours, PcColoursMapToAnsiAndVga) {
  // The two orders swap the bits for red and blue: PC 6 is red 4 plus green 2, which in ANSI is 1
  // plus 2, so 3. Colours with both bits or neither, such as 5 and 2, keep their number.
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC blue is ANSI 4, PC red ANSI 1
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(platform::AnsiColour(pc), ansi[pc]) << pc;
  // Brown is the exception among the dark colours: its green is 0x55, not 0xAA, as dark yellow
  // would have. The bright colours add 0x55 to each component, so 14 is FF, FF, 55.
  EXPECT_EQ(platform::VgaColour(6), (platform::Rgb{0xAA, 0x55, 0x00}));
  EXPECT_EQ(platform::VgaColour(1), (platform::Rgb{0x00, 0x00, 0xAA}));
  EXPECT_EQ(platform::VgaColour(8), (platform::Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(platform::VgaColour(14), (platform::Rgb{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(platform::VgaColour(15), (platform::Rgb{0xFF, 0xFF, 0xFF}));
}

TEST(Colours, AttributeSgrPerMode) {
  struct S {
    // The low four bits are the foreground, the next three the background and the top bit
    // blinking. 0x36 has background 3, ANSI 6, so 46, and foreground 6, ANSI 3, so 33. In
    // monochrome 0x49 is bright blue on a background: 1 for bright, 4 for blue and 7 for reverse.
    uint8_t attr;
    ColourMode mode;
    const char* sgr;
  } cases[] = {
      {0x1E, ColourMode::Ansi16, "\x1b[0;93;44m"},      // yellow on blue
      {0x04, ColourMode::Ansi16, "\x1b[0;31;40m"},      // red
      {0x36, ColourMode::Ansi16, "\x1b[0;33;46m"},      // brown on cyan
      {0x09, ColourMode::Ansi16, "\x1b[0;94;40m"},      // light blue
      {0x8F, ColourMode::Ansi16, "\x1b[0;97;40;5m"},    // blinking white
      {0xF0, ColourMode::Ansi16, "\x1b[0;30;47;5m"},    // blink bit is not background
      {0x1E, ColourMode::Ansi16Bold, "\x1b[0;1;33;44m"},
      {0x07, ColourMode::Ansi16Bold, "\x1b[0;37;40m"},
      {0x16, ColourMode::TrueColour, "\x1b[0;38;2;170;85;0;48;2;0;0;170m"},
      {0x8C, ColourMode::TrueColour, "\x1b[0;38;2;255;85;85;48;2;0;0;0;5m"},
      {0x07, ColourMode::Monochrome, "\x1b[0m"},
      {0x02, ColourMode::Monochrome, "\x1b[0m"},
      {0x0F, ColourMode::Monochrome, "\x1b[0;1m"},
      {0x70, ColourMode::Monochrome, "\x1b[0;7m"},
      {0x1E, ColourMode::Monochrome, "\x1b[0;1;7m"},
      {0x87, ColourMode::Monochrome, "\x1b[0;5m"},
      {0x01, ColourMode::Monochrome, "\x1b[0;4m"},      // blue is underlined
      {0x4F, ColourMode::Monochrome, "\x1b[0;1;7m"},
      {0x49, ColourMode::Monochrome, "\x1b[0;1;4;7m"},
  };
  for (const S& s : cases)
    EXPECT_EQ(platform::AttributeSgr(s.attr, s.mode), s.sgr) << int(s.attr) << " mode " << int(s.mode);
}

TEST(Colours, ModeFromEnvironment) {
  // A NO_COLOR that is not empty wins even over a terminal that announces true colour. COLORTERM
  // counts only with a value that is known, so "yes" leaves xterm at sixteen colours, and a
  // missing or empty TERM gives monochrome.
  struct E {
    const char *term, *colorterm, *noColor;
    ColourMode mode;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, ColourMode::Ansi16},
      {"xterm-256color", "truecolor", nullptr, ColourMode::TrueColour},
      {"tmux-256color", "24bit", nullptr, ColourMode::TrueColour},
      {"xterm", "yes", nullptr, ColourMode::Ansi16},
      {"linux", nullptr, nullptr, ColourMode::Ansi16Bold},
      {"xterm-256color", "truecolor", "1", ColourMode::Monochrome},
      {"xterm", nullptr, "", ColourMode::Ansi16},  // an empty NO_COLOR does not count
      {"dumb", nullptr, nullptr, ColourMode::Monochrome},
      {"", nullptr, nullptr, ColourMode::Monochrome},
      {nullptr, nullptr, nullptr, ColourMode::Monochrome},
      {"vt100", nullptr, nullptr, ColourMode::Monochrome},
      {"vt220", nullptr, nullptr, ColourMode::Monochrome},
      {"xterm-mono", nullptr, nullptr, ColourMode::Monochrome},
      {"rxvt-unicode", nullptr, nullptr, ColourMode::Ansi16},
  };
  for (const E& e : cases)
    EXPECT_EQ(platform::ColourModeFor(e.term, e.colorterm, e.noColor), e.mode)
        << (e.term ? e.term : "(none)");
}

}  // namespace
