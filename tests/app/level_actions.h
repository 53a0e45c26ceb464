// The editor's level actions driven as its screens would drive them, for
// tests that run them whole: the level numbers set in the editor state,
// then the action's own call. The editor must be started on its main screen.
#pragma once

#include <cstdint>

#include "app/editor_state.h"
#include "app/level_delete.h"
#include "app/level_select.h"
#include "app/level_swap.h"

namespace level_test {

inline void DeleteLevel(const char* level) {
  app::Editor().LevelText = level;
  app::DeleteLevel();
}

inline void SwapLevels(const char* first, const char* second) {
  app::Editor().SwapLevelText = first;
  app::Editor().LevelText = second;
  app::SwapLevels();
}

// Modify: the level loaded, its end layout filled with `letter`, saved.
inline void ModifyLevel(const char* level, uint8_t letter) {
  app::EditorState& ed = app::Editor();
  ed.ActionLetter = 'M';
  ed.LevelText = level;
  app::LoadLevel();
  ed.EndLayout.fill(letter);
  ed.ColourScheme[2] = 9;
  app::SaveLevel();
}

// Create: a new last level whose start layout is all `letter`.
inline void CreateLevel(uint8_t letter) {
  app::EditorState& ed = app::Editor();
  ed.ActionLetter = 'C';
  ed.StartLayout.fill(letter);
  ed.EndLayout.fill('E');
  app::SaveLevel();
}

}  // namespace level_test
