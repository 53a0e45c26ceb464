// Level selection, loading and saving, shared by the main loop, Delete and
// Swap. Positions are within the main window's text area. The grid file is
// opened and closed inside each call; a failed read or write of it stops the
// program with a run-time error report.
#pragma once

#include "app/editor_state.h"

namespace app {

// Edits LevelText at (column, row) until it names an existing level and
// Enter is pressed, or PgUp, or a quit; the ending key is left in LastKey.
// LevelText always ends as two digits ("07"); after PgUp it is "99".
void EnterLevelNumber(int column, int row);
// Reads the level named by LevelText and draws its colours and layouts.
void LoadLevel();
void DrawLayout(const LayoutGrid& layout, int x, int y);
void ClearLayouts();
// Appends the level (Create) after the last whole level, or overwrites the
// one named by LevelText (Modify); the file is replaced whole and at once.
void SaveLevel();

}  // namespace app
