// Without colours the editor still tells things apart: the legend's keys from
// its words, and each colour choice's value in the colour stage.
#include <gtest/gtest.h>

#include <string>

#include "app/colour_editor.h"
#include "app/editor_state.h"
#include "app/main_loop.h"
#include "platform/key_codes.h"
#include "platform/renderer.h"
#include "tests/app/stage_fixture.h"

namespace app {
namespace {

using platform::ColourMode;
using testing_support::ScriptExhausted;

class MonochromeTest : public stage_test::StageTest {
 protected:
  void Start(bool monochrome) {
    console.monochrome = monochrome;
    screen::ScreenKitShutDown();
    StartEditor();
    OpenMainWindow();
    console.shots.clear();
  }
  // How the terminal shows the cell at text position (x, y).
  std::string Look(int x, int y, ColourMode mode) { return platform::AttributeSgr(At(x, y), mode); }
};

TEST_F(MonochromeTest, LegendKeysLookUnlikeTheirWordsWithAndWithoutColour) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Start(monochrome);
    Editor().LegendMode = 1;
    DrawKeyLegend();
    const ColourMode mode = monochrome ? ColourMode::Monochrome : ColourMode::Ansi16;
    ASSERT_EQ(Text(2, 23, 7), "F1-Help");
    EXPECT_NE(Look(2, 23, mode), Look(4, 23, mode));    // F1 against -Help
    EXPECT_NE(Look(19, 23, mode), Look(20, 23, mode));  // C against reate
    EXPECT_EQ(Look(2, 23, mode), Look(19, 23, mode));   // every key alike
  }
  Start(false);
  DrawKeyLegend();
  EXPECT_EQ(At(2, 23), 4 * 16 + 15);  // in colour, white on red as ever
}

TEST_F(MonochromeTest, ColourStageShowsEachValueBesideItsMarkerOnlyWithoutColour) {
  const int x[] = {17, 25, 33, 17, 25, 33};
  const int y[] = {7, 7, 7, 9, 9, 9};
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Start(monochrome);
    SetDefaultColours();
    Editor().ColourScheme[4] = 123;  // from a file, out of range
    console.Extended(platform::kUp);   // Letter foreground 14 -> 15
    console.Extended(platform::kRight);
    console.Extended(platform::kRight);
    console.Extended(platform::kRight);
    console.Extended(platform::kRight);
    console.Extended(platform::kUp);   // Border background 123 -> 0
    EXPECT_THROW(EditColourScheme(), ScriptExhausted);
    const char* shown[] = {"15 ", "11 ", "2  ", "0  ", "0  ", "0  "};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(Ch(x[k], y[k]), 18) << "choice " << k + 1;
      EXPECT_EQ(Text(x[k] + 1, y[k], 3), monochrome ? shown[k] : "   ") << "choice " << k + 1;
    }
    // the first shot, before any key: the values as they started
    EXPECT_EQ(app_testing::TextOf(console.shots.front(), x[0] + 2, y[0] + 1, 3), monochrome ? "14 " : "   ");
    EXPECT_EQ(app_testing::TextOf(console.shots.front(), x[4] + 2, y[4] + 1, 3), monochrome ? "123" : "   ");
  }
}

}  // namespace
}  // namespace app
