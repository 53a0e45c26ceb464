// The text format of a level set: the demo set reads without an error and
// writes back the same, and every kind of bad line is named by its number.
#include "tools/level_text.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using tool::LevelSet;
using tool::ParseLevelText;
using tool::TextError;

std::string DemoText() {
  std::ifstream in(std::string(TT_SOURCE_DIR) + "/examples/demo.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Describe(const std::vector<TextError>& errors) {
  std::string out;
  for (const TextError& e : errors) out += std::to_string(e.line) + ": " + e.what + "\n";
  return out;
}

// A sound one-level text to damage line by line.
const char* const kOneLevel =
    "tessarin-levels 1\n"    // 1
    "\n"                     // 2
    "level 1\n"              // 3
    "colours 14 11 2 0 0 0\n"  // 4
    "end      start\n"       // 5
    "CAT....  .T.....\n"     // 6
    "A......  .A.....\n"     // 7
    "R..+...  C..+...\n"     // 8
    ".......  .......\n"     // 9
    ".......  ..R....\n"     // 10
    ".......  ....A..\n"     // 11
    ".......  .......\n"     // 12
    "\n"                     // 13
    "word CAT\n"             // 14
    "1 A small furry pet\n"  // 15
    "3 that purrs.\n";       // 16

TEST(LevelText, DemoSetReadsCleanAndWritesBackTheSameText) {
  LevelSet set;
  const std::vector<TextError> errors = ParseLevelText(DemoText(), set);
  ASSERT_TRUE(errors.empty()) << Describe(errors);
  EXPECT_GE(set.levels.size(), 8u);

  const std::string text = tool::FormatLevelText(set);
  LevelSet again;
  ASSERT_TRUE(ParseLevelText(text, again).empty());
  EXPECT_EQ(tool::FormatLevelText(again), text);
  // The demo file is written in the canonical form, less its comments.
  std::string demo = DemoText(), uncommented;
  std::istringstream lines(demo);
  for (std::string l; std::getline(lines, l);)
    if (l.empty() || l[0] != '#') uncommented += l + "\n";
  EXPECT_EQ(text, uncommented);
}

TEST(LevelText, CellsAndLinesLandWhereTheTextPutsThem) {
  LevelSet set;
  ASSERT_TRUE(ParseLevelText(kOneLevel, set).empty());
  ASSERT_EQ(set.levels.size(), 1u);
  const tool::TextLevel& level = set.levels[0];
  EXPECT_EQ(level.colours, (tool::Colours{14, 11, 2, 0, 0, 0}));
  // Column by column: END column 1 reads C, A, R from the top.
  EXPECT_EQ(level.end[0], 'C');
  EXPECT_EQ(level.end[1], 'A');
  EXPECT_EQ(level.end[2], 'R');
  EXPECT_EQ(level.end[7], 'A');   // column 2, row 1
  EXPECT_EQ(level.end[3 * 7 + 2], '+');  // column 4, row 3
  EXPECT_EQ(level.end[4], ' ');
  EXPECT_EQ(level.start[1 * 7 + 0], 'T');
  ASSERT_EQ(set.words.count("CAT"), 1u);
  EXPECT_EQ(set.words["CAT"][0], "A small furry pet");
  EXPECT_EQ(set.words["CAT"][1], "");
  EXPECT_EQ(set.words["CAT"][2], "that purrs.");
}

TEST(LevelText, DescriptionTextIsKeptExactlyWithItsSpaces) {
  LevelSet set;
  std::string text = std::string(kOneLevel) + "word DOG\n1   barks  \n";
  ASSERT_TRUE(ParseLevelText(text, set).empty()) << Describe(ParseLevelText(text, set));
  EXPECT_EQ(set.words["DOG"][0], "  barks  ");
  EXPECT_NE(tool::FormatLevelText(set).find("\n1   barks  \n"), std::string::npos);
}

struct BadText {
  const char* name;
  int line;            // the line to replace in kOneLevel (0: append)
  const char* with;    // its new text, without the line end
  int errorLine;       // the line the error names
  const char* says;    // part of the message
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

class LevelTextErrors : public testing::TestWithParam<BadText> {};

TEST_P(LevelTextErrors, NamesTheLineAndTheFault) {
  const BadText& c = GetParam();
  std::istringstream in(kOneLevel);
  std::string text;
  int n = 0;
  for (std::string l; std::getline(in, l);) text += (++n == c.line ? std::string(c.with) : l) + "\n";
  if (c.line == 0) text += std::string(c.with) + "\n";
  LevelSet set;
  const std::vector<TextError> errors = ParseLevelText(text, set);
  ASSERT_FALSE(errors.empty()) << text;
  bool found = false;
  for (const TextError& e : errors) found = found || (e.line == c.errorLine && e.what.find(c.says) != std::string::npos);
  EXPECT_TRUE(found) << Describe(errors);
}

INSTANTIATE_TEST_SUITE_P(
    EachRule, LevelTextErrors,
    testing::Values(
        BadText{"NoMagic", 1, "levels 1", 1, "first line"},
        BadText{"OtherVersion", 1, "tessarin-levels 2", 1, "version 2"},
        BadText{"LevelOutOfOrder", 3, "level 2", 3, "comes next"},
        BadText{"ColoursMissing", 4, "colors 1 2 3 4 5 6", 4, "'colours' and six numbers"},
        BadText{"ColourNotANumber", 4, "colours 14 11 x 0 0 0", 4, "not a number"},
        BadText{"ForegroundOutOfRange", 4, "colours 16 11 2 0 0 0", 3, "letter foreground is 16"},
        BadText{"BackgroundOutOfRange", 4, "colours 14 11 2 0 8 0", 3, "border background is 8"},
        BadText{"NoHeading", 5, "END START", 5, "heading"},
        BadText{"ShortRow", 7, "A.....  .A.....", 7, "row 2"},
        BadText{"ForeignCell", 7, "a......  .A.....", 7, "END row 2 column 1"},
        BadText{"TwoBlanks", 9, "+......  +......", 3, "END has 2 '+'"},
        BadText{"NoBlank", 8, "R......  C......", 3, "END has 0 '+'"},
        BadText{"StartMissesALetter", 10, ".......  .......", 3, "START lacks END's 1 x 'R'"},
        BadText{"StartHasALetterTooMany", 12, ".......  ......Z", 3, "START has what END has not: 1 x 'Z'"},
        BadText{"EndsInsideALevel", 10, "", 10, "row 5"},
        BadText{"UnknownLine", 13, "levle 2", 13, "expected 'level N'"},
        BadText{"BadWord", 14, "word C4T", 14, "2 to 7 letters"},
        BadText{"WordTooLong", 14, "word CATERPILLAR", 14, "2 to 7 letters"},
        BadText{"LineNumberZero", 15, "0 A small furry pet", 15, "line number 1 to 9"},
        BadText{"NoSpaceAfterNumber", 15, "1A small furry pet", 15, "line number 1 to 9"},
        BadText{"LineTooLong", 15, "1 12345678901234567890123456789012345678901", 15, "1 to 40"},
        BadText{"LineOfTilde", 15, "1 ~", 15, "codes 32..125"},
        BadText{"LineTwice", 16, "1 again", 16, "given twice"},
        BadText{"WordTwice", 0, "word CAT\n1 again", 17, "given twice"},
        BadText{"WordWithoutLines", 0, "word DOG", 17, "no lines"},
        BadText{"LevelAfterWords", 0, "level 2", 17, "levels come first"}),
    [](const testing::TestParamInfo<BadText>& p) { return std::string(p.param.name); });

TEST(LevelText, MoreThanNinetyNineLevelsAreRefused) {
  std::string text = "tessarin-levels 1\n";
  for (int n = 1; n <= 100; ++n)
    text += "level " + std::to_string(n) +
            "\ncolours 14 11 2 0 0 0\nend start\n+...... +......\n"
            "....... .......\n....... .......\n....... .......\n....... .......\n"
            "....... .......\n....... .......\n";
  LevelSet set;
  const std::vector<TextError> errors = ParseLevelText(text, set);
  ASSERT_EQ(errors.size(), 1u) << Describe(errors);
  EXPECT_NE(errors[0].what.find("more than 99 levels"), std::string::npos);
}

}  // namespace
