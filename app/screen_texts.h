// The fixed texts of the editor's windows: the main screen, the quit
// confirmation and the five help pages, as constant tables.
#pragma once

namespace app {

// Builds the screen text lists of windows 1 to 7, in that order.
void BuildAllScreenTexts();

// Defines and opens help window n (3..7), waits for a key, closes it.
void ShowHelpPage(int window);

}  // namespace app
