// The text format of a level set: the demo set reads without an error and
// writes back the same, and comments and empty lines may stand anywhere.
#include "tools/level_text.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include "tests/tools/tool_fixture.h"

namespace {

using tool_tests::kOneLevel;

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

// The rules of each line are tried through the program, on a directory
// (tests/tools/tessarin_files_test.cpp); here, what the text may hold
// besides them.
TEST(LevelText, CommentsAndEmptyLinesAreSkippedAnywhereWhateverTheirLength) {
  const std::string comment = "# " + std::string(500, 'x');
  std::istringstream in(kOneLevel);
  std::string spaced;
  int n = 0;
  // Between every two lines: inside the rows, after the heading, in a word.
  for (std::string l; std::getline(in, l);)
    spaced += l + "\n" + (++n % 2 ? comment + "\n" : "\r\n");
  LevelSet plain, commented;
  ASSERT_TRUE(ParseLevelText(kOneLevel, plain).empty());
  const std::vector<TextError> errors = ParseLevelText(spaced, commented);
  ASSERT_TRUE(errors.empty()) << Describe(errors) << spaced;
  EXPECT_EQ(tool::FormatLevelText(commented), tool::FormatLevelText(plain));
}

TEST(LevelText, AnEmptyTextIsToldOnItsFirstLine) {
  for (const char* text : {"", "# only a comment\n"}) {
    LevelSet set;
    const std::vector<TextError> errors = ParseLevelText(text, set);
    ASSERT_EQ(errors.size(), 1u) << Describe(errors);
    EXPECT_EQ(errors[0].line, 1);
    EXPECT_NE(errors[0].what.find("not a level set"), std::string::npos);
  }
}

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
