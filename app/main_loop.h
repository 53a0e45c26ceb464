// Start-up, the main loop with the main menu and the level loop, shut-down.
#pragma once

namespace app {

// The whole program after the console is set: returns the exit status.
// With status 1, Editor().StopReason is the line for stderr, unless a
// report was written there already (a stop through platform::StopProgram
// or the record store's fatal report ends the program itself).
int RunEditor();

// Closes the description table the normal way when a stop or a signal ends
// the program while it is open and no store operation is under way (the
// journal covers that one); RunEditor registers it for its run.
void CloseTableAtStop();

// The start-up of RunEditor once the directory is locked and earlier work is
// finished: the kit and the store started, the screen cleared, the cursor
// hidden, the windows' texts built. Tests start the editor's screens with it.
void StartEditor();
// The main window opened, with the sound on and the default colours, as the
// main loop starts.
void OpenMainScreen();

void RunMainLoop();
void MainMenu();
void RunLevelLoop();

}  // namespace app
