// Level selection, loading and saving, shared by the main loop, Delete and
// Swap. Positions are within the main window's text area.
#pragma once

#include "app/editor_state.h"

namespace app {

// Edits LevelText at (column, row) until it names an existing level and
// Enter is pressed, or PgUp, or a quit; the ending key is left in LastKey.
void EnterLevelNumber(int column, int row);
// Reads the level named by LevelText and draws its colours and layouts.
void LoadLevel();
void DrawLayout(const LayoutGrid& layout, int x, int y);
void ClearLayouts();
// Appends the level (Create) or overwrites the one named by LevelText.
void SaveLevel();

}  // namespace app
