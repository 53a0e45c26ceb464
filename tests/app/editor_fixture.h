// The editor's screens on a scripted console: the kit started as the program
// starts it, and a copy of the screen taken at every key read, so that a
// test can see what a pop-up showed while it waited for its key.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/editor_state.h"
#include "app/main_loop.h"
#include "app/screen_texts.h"
#include "screen/console.h"
#include "screen/screen_kit.h"
#include "tests/support/scripted_console.h"

namespace app_testing {

using Screen = std::array<uint8_t, screen::kScreenBytes>;

class SnapshotConsole : public testing_support::ScriptedConsole {
 public:
  uint8_t ReadKey() override {
    Screen s;
    std::copy(Cells(), Cells() + screen::kScreenBytes, s.begin());
    shots.push_back(s);
    cursorHiddenAtReads.push_back(cursorFirst > cursorLast);
    return ScriptedConsole::ReadKey();
  }
  Screen Now() {
    Screen s;
    std::copy(Cells(), Cells() + screen::kScreenBytes, s.begin());
    return s;
  }
  std::vector<Screen> shots;
  std::vector<bool> cursorHiddenAtReads;
};

inline uint8_t CharOf(const Screen& s, int column, int row) {
  return s[screen::CellOffset(column, row)];
}
inline uint8_t AttrOf(const Screen& s, int column, int row) {
  return s[screen::CellOffset(column, row) + 1];
}
inline std::string TextOf(const Screen& s, int column, int row, int length) {
  std::string t;
  for (int i = 0; i < length; ++i) t += static_cast<char>(CharOf(s, column + i, row));
  return t;
}

// Two screens look alike when every cell shows the same character in the same
// colours; a blank cell shows only its background.
inline bool LookAlike(const Screen& a, const Screen& b) {
  for (int i = 0; i < screen::kScreenBytes; i += 2) {
    if (a[i] != b[i]) return false;
    const int mask = a[i] == ' ' ? 0x70 : 0xFF;
    if ((a[i + 1] & mask) != (b[i + 1] & mask)) return false;
  }
  return true;
}

// The editor started as the program starts it and, when asked, the main
// window open as the main loop opens it. The sound is on from the start, so
// that a test of a lone pop-up hears its tones.
class EditorScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::SetConsole(&console);
    app::ResetEditorState();
    app::StartEditor();
    screen::Kit().SoundSwitch = "Y";
  }
  void TearDown() override {
    screen::ScreenKitShutDown();
    screen::SetConsole(nullptr);
  }
  void OpenMainWindow() { app::OpenMainScreen(); }

  SnapshotConsole console;
};

}  // namespace app_testing
