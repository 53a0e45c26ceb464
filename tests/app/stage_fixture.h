// The level loop's editors on a scripted console: the main window open as the
// main loop opens it, its cells read by text position, layouts written as
// rows of text and the warning beep's tones.
#pragma once

#include <string>
#include <vector>

#include "app/editor_state.h"
#include "tests/app/editor_fixture.h"

namespace stage_test {

// A grid from up to seven rows of up to seven characters; the rest is empty.
inline app::LayoutGrid Grid(const std::vector<std::string>& rows) {
  app::LayoutGrid g;
  g.fill(' ');
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
    for (int c = 1; c <= static_cast<int>(rows[r - 1].size()); ++c)
      app::Cell(g, c, r) = static_cast<uint8_t>(rows[r - 1][c - 1]);
  return g;
}

// The tones of n warning beeps.
inline std::vector<int> Beeps(int n) {
  std::vector<int> hz;
  for (int i = 0; i < n; ++i) hz.insert(hz.end(), {400, 750, 500});
  return hz;
}

class StageTest : public app_testing::EditorScreenTest {
 protected:
  void SetUp() override {
    EditorScreenTest::SetUp();
    OpenMainWindow();
    console.ClearTones();
  }

  void Moves(int scan, int times) {
    for (int i = 0; i < times; ++i) console.Extended(scan);
  }

  // Cells by text position in the main window: (x, y) is screen (x+1, y+1).
  uint8_t Ch(int x, int y) const { return console.Char(x + 1, y + 1); }
  uint8_t At(int x, int y) const { return console.Attr(x + 1, y + 1); }
  std::string Text(int x, int y, int n) const { return console.Text(x + 1, y + 1, n); }
};

}  // namespace stage_test
