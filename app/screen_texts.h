// The fixed texts of the editor's windows: the main screen, the quit
// confirmation and the five help pages, as constant tables. They are built
// into the kit's screen text lists once at start-up and drawn by OpenWindow
// each time their window opens.
#pragma once

namespace app {

// Window numbers of the editor's fixed windows.
constexpr int kMainScreenWindow = 1;
constexpr int kQuitWindow = 2;
constexpr int kMenuHelpWindow = 3;
constexpr int kLevelHelpWindow = 4;
constexpr int kColourHelpWindow = 5;
constexpr int kLayoutHelpWindow = 6;
constexpr int kDescriptionHelpWindow = 7;

// Builds the screen text lists of windows 1 to 7, in that order.
void BuildAllScreenTexts();

// Defines and opens help window n (3..7), waits for a key, closes it; the
// screen beneath comes back cell for cell. Other numbers do nothing.
void ShowHelpPage(int window);

}  // namespace app
