// Start-up, the main loop with the main menu and the level loop, shut-down.
#pragma once

namespace app {

// The whole program after the console is set: returns the exit status.
int RunEditor();

void RunMainLoop();
void MainMenu();
void RunLevelLoop();

}  // namespace app
