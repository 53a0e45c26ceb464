// The level editor's program-wide state, owned by the main loop and read or
// written by every screen, and the routines that all screens share: the key
// legend, the message bar and the quit confirmation.
#pragma once

#include <array>
#include <cstdint>

#include "app/level_format.h"
#include "platform/counted_str.h"
#include "store/table.h"

namespace app {

// LayoutGrid, Cell and ColourSchemeValues come with the level formats.

struct GridPlacement {
  int16_t Left = 3, Right = 15, Top = 12, Bottom = 18;
};

struct EditorState {
  CountedStr<1> MenuChoice{"C"};
  char ActionLetter = 'C';
  CountedStr<2> LevelText{"99"};
  CountedStr<2> SwapLevelText{"99"};
  bool QuitRequested = false;
  int16_t SelectionState = 1;
  int16_t EditStage = 1;
  int16_t LegendMode = 1;
  int16_t LastKey = 0;
  ColourSchemeValues ColourScheme{14, 11, 2, 0, 0, 0};
  LayoutGrid EndLayout{};
  LayoutGrid StartLayout{};
  GridPlacement Placement;
  store::Table DescTable;  // the word description table, open for the run
  int ExitStatus = 0;      // 1 when the program stops because something failed
};

EditorState& Editor();
// Puts the state back to its start-up values (the program and tests alike).
void ResetEditorState();

// Key codes the editor compares.
enum KeyCode : int {
  kEnter = 13, kEsc = 27,
  kF1 = 59, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
  kEnd = 79, kDown = 80, kPgDn = 81,
};

// Messages on the bar are numbered 1..10; 10 refuses a Create when the grid
// file already holds 99 levels.
constexpr int kMessageGridFull = 10;

void DrawKeyLegend();
void ShowMessage(int n);
void ConfirmQuit();
void SetDefaultColours();

}  // namespace app
