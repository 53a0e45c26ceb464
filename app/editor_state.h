// The level editor's program-wide state, owned by the main loop and read or
// written by every screen, and the routines that all screens share: the key
// legend, the message bar and the quit confirmation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/level_format.h"
#include "app/main_screen.h"
#include "platform/counted_str.h"
#include "platform/key_codes.h"
#include "store/table.h"

namespace app {

// LayoutGrid, Cell and ColourSchemeValues come with the level formats.

// The values of SelectionState, EditStage and LegendMode. The fields stay
// 16-bit numbers: the editors step EditStage by one either way.
enum Selection : int16_t { kSelectMenu = 1, kSelectLevelNumber = 2, kSelectReady = 3 };
enum Stage : int16_t {
  kStageColours = 1, kStageEndLayout = 2, kStageStartLayout = 3, kStageDescriptions = 4,
  kStageFinished = 5,
};
enum Legend : int16_t {
  kLegendMainMenu = 1, kLegendLevelNumber = 2, kLegendColours = 3, kLegendEndLayout = 4,
  kLegendStartLayout = 5, kLegendDescriptions = 6,
};

struct EditorState {
  CountedStr<1> MenuChoice{"C"};
  char ActionLetter = 'C';
  CountedStr<2> LevelText{"99"};
  CountedStr<2> SwapLevelText{"99"};
  bool QuitRequested = false;
  int16_t SelectionState = kSelectMenu;
  int16_t EditStage = kStageColours;
  int16_t LegendMode = kLegendMainMenu;
  int16_t LastKey = 0;
  ColourSchemeValues ColourScheme{14, 11, 2, 0, 0, 0};
  LayoutGrid EndLayout{};
  LayoutGrid StartLayout{};
  GridPlacement Placement = kEndGridPlacement;
  store::Table DescTable;  // the word description table, open for the run
  int ExitStatus = 0;      // 1 when the program stops because something failed
  std::string StopReason;  // with ExitStatus 1: the line for stderr once the screen is given back
};

EditorState& Editor();
// Puts the state back to its start-up values (the program and tests alike).
void ResetEditorState();

// Key codes the editor compares, by their one set of names.
using platform::kDown;
using platform::kEnd;
using platform::kEnter;
using platform::kEsc;
using platform::kExtendedKey;
using platform::kF1;
using platform::kHome;
using platform::kLeft;
using platform::kPgDn;
using platform::kPgUp;
using platform::kRight;
using platform::kUp;

// The bar's numbered messages. 10 refuses a Create when the grid file
// already holds 99 levels.
enum Message : int {
  kMessageNoBlank = 1, kMessageTwoBlanks = 2, kMessageLettersLeft = 3, kMessageNoSuchLevel = 4,
  kMessageLevelRange = 5, kMessageBestFileMissing = 6, kMessageScoreFileMissing = 7,
  kMessageSwapSameLevel = 8, kMessageNoDescriptionTable = 9, kMessageGridFull = 10,
};

void DrawKeyLegend();
// Takes the number, so that any Message or a number from elsewhere may be
// shown; numbers outside 1..10 show the bar's key prompt alone.
void ShowMessage(int n);
// A message of the editor's own wording, shown as the numbered ones are.
void ShowMessageText(std::string_view text);
void ConfirmQuit();
void SetDefaultColours();

}  // namespace app
