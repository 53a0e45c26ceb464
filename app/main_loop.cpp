#include "app/main_loop.h"
#include "app/word_acts.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/colour_editor.h"
#include "app/description_editor.h"
#include "app/editor_state.h"
#include "app/layout_editor.h"
#include "app/level_delete.h"
#include "app/level_files.h"
#include "app/level_history.h"
#include "app/level_io.h"
#include "app/level_select.h"
#include "app/level_swap.h"
#include "app/level_transaction.h"
#include "app/screen_texts.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "platform/program_stop.h"
#include "screen/field_editor.h"
#include "screen/screen_kit.h"
#include "store/status.h"
#include "store/table.h"

namespace app {

namespace {

// Runs on a fatal store error, before the program stops, so that the
// description files are left closed.
void CloseDescriptionTable() { store::TAClose(Editor().DescTable); }

std::string DirectoryName() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string(".") : here.string();
}

// One editor per directory, taken before any file is touched and held until
// the program ends (the kernel drops it on every way out).
void TakeDirectoryLock(platform::DirLock& lock) {
  long holder = 0;
  const int code = platform::TakeDirLock(lock, ".", holder);
  if (code == platform::kFileOk) return;
  std::string text = "tessarin-toolbox: the files in " + DirectoryName();
  if (code == platform::kDirLockBusy) {
    text += " are in use by another program";
    if (holder > 0) text += " (process " + std::to_string(holder) + ")";
    text += "; nothing was changed";
  } else {
    text += " cannot be locked: " + platform::ResultCodeText(code);
  }
  platform::StopProgram(1, text);
}

// The level files and the table are locked themselves too: through links,
// another folder may lead to the same files. Taken again after a change
// replaced some, so that the lock follows the new files.
void LockLevelFilesOrStop() {
  std::string busy;
  const int code = LockLevelFiles(busy);
  if (code == platform::kFileOk) return;
  std::string text = "tessarin-toolbox: " + busy;
  if (code == platform::kDirLockBusy)
    text += " is in use by another program, reached from another folder; nothing was changed";
  else
    text += " cannot be locked: " + platform::ResultCodeText(code);
  platform::StopProgram(1, text);
}

// Another program cut a mapped description file short: the write that met
// the cut ends the program through the store's report, without the closing
// that would write into the damaged files again.
void ReportCutFile(const char* fileName, long long offset) {
  (void)offset;
  store::FatalFileDamage(std::string(fileName) + " (cut short by another program)",
                         platform::kDiskWriteError);
}

// A Delete or Swap that an earlier run did not finish is finished first, then
// the temp files of killed runs go.
void FinishEarlierWork() {
  app::ChangeFailure failure;
  const int code = RecoverLevelChange(failure);
  if (code != platform::kFileOk && !failure.Committed)
    platform::StopProgram(1, "tessarin-toolbox: " + RefusalText(failure) +
                                 ". Remove it if no Delete or Swap of yours was cut short "
                                 "here.");
  if (code != platform::kFileOk) {
    std::string text = "tessarin-toolbox: an unfinished Delete or Swap (" +
                       std::string(kIntentFileName) + ") cannot be finished: error " +
                       std::to_string(failure.Code) + " during " + failure.Operation + " of " +
                       failure.File;
    const std::string why = platform::ResultCodeText(failure.Code);
    if (!why.empty()) text += ": " + why;
    text += ". The level files are left as they are.";
    platform::StopProgram(1, text);
  }
  if (RemoveLeftoverTempFiles(failure) != platform::kFileOk)
    platform::RunTimeError(failure.Operation, failure.File, failure.Code);
  RemoveHistoryTempFiles();  // what cannot go only limits undo
  LockLevelFilesOrStop();
}

// A table is created only where both its files are missing: creating over
// files that exist but would not open (access denied, too many open files),
// or over the one file left, would wipe every description.
void OpenDescriptionTable() {
  const bool hasData = platform::FileExists(kDescDataFileName);
  const bool hasIndex = platform::FileExists(kDescIndexFileName);
  if (hasData != hasIndex) {
    const char* missing = hasData ? kDescIndexFileName : kDescDataFileName;
    const char* present = hasData ? kDescDataFileName : kDescIndexFileName;
    ShowMessageText("WORD DESCRIPTIONS FILE " + std::string(missing) +
                    " MISSING. PROGRAM WILL TERMINATE.");
    platform::StopProgram(
        1, "tessarin-toolbox: " + std::string(missing) + " is missing while " + present +
               " is there; both were left as they are. Put " + missing +
               " back, or remove both files to start an empty description table.");
  }
  UseWordLog(Editor().DescTable);
  store::TAOpen(Editor().DescTable, kDescDataFileName, kDescRecordSize, kDescIndexFileName,
                kDescKeyLength);
  if (!store::Status().StoreOk && store::Status().errorCode == platform::kFileNotFound &&
      !hasData && !hasIndex)
    store::TACreate(Editor().DescTable, kDescDataFileName, kDescRecordSize,
                    kDescIndexFileName, kDescKeyLength);
}

// Main menu and level number entry until an action is ready (state 3) or a
// quit was asked for.
void SelectLevel() {
  EditorState& e = Editor();
  e.SelectionState = kSelectMenu;
  while (e.SelectionState != kSelectReady && !e.QuitRequested) {
    if (e.SelectionState == kSelectMenu) {
      e.LegendMode = kLegendMainMenu;
      DrawKeyLegend();
      MainMenu();
      e.SelectionState = e.MenuChoice == "C" ? kSelectReady : kSelectLevelNumber;
      continue;
    }
    e.LegendMode = kLegendLevelNumber;
    DrawKeyLegend();
    EnterLevelNumber(kLevelFieldColumn, kFieldRow);
    e.SelectionState = e.LastKey == kPgUp ? kSelectMenu : kSelectReady;
    if (e.MenuChoice == "S" && !e.QuitRequested && e.LastKey != kPgUp) {
      e.SwapLevelText = e.LevelText;
      EnterLevelNumber(kSwapLevelFieldColumn, kFieldRow);
      if (e.LastKey == kPgUp) {
        e.SelectionState = kSelectMenu;
      } else if (!e.QuitRequested && e.SwapLevelText == e.LevelText) {
        // After a quit the second field is back at its default, which may
        // match the first level: no complaint about a swap that will not run.
        ShowMessage(kMessageSwapSameLevel);
        e.SelectionState = kSelectLevelNumber;
      } else {
        e.SelectionState = kSelectReady;
      }
    }
  }
}

// The new level's number for Create, shown where the level number stands.
// Returns false, after saying so, when the grid file has no room left.
bool NumberNewLevel() {
  const int levels = GridLevelCount();
  if (levels >= kMaxLevel) {
    // kMessageGridFull, with the count the file really holds.
    ShowMessageText("THE GRID FILE HOLDS " + std::to_string(levels) +
                    " LEVELS. DELETE ONE BEFORE CREATING A LEVEL.");
    return false;
  }
  // Right-aligned in two places: a single digit gets a leading space.
  const int n = levels + 1;
  const char text[2] = {n < 10 ? ' ' : static_cast<char>('0' + n / 10),
                        static_cast<char>('0' + n % 10)};
  Editor().LevelText = std::string_view(text, 2);
  screen::WriteInWindow(Editor().LevelText.View(), kLevelFieldColumn, kFieldRow, 14);
  return true;
}

}  // namespace

void CloseTableAtStop() {
  store::StoreStatus& s = store::Status();
  if (store::StoreBusy() || s.FatalHook == nullptr) return;
  if (!Editor().DescTable.data.file.IsOpen()) return;
  s.FatalHook();
}

int RunEditor() {
  ResetEditorState();
  platform::DirLock lock;
  TakeDirectoryLock(lock);
  LockLevelFilesOrStop();
  FinishEarlierWork();
  platform::SetMappedFileFaultReport(ReportCutFile);

  StartEditor();
  store::SetFatalHook(CloseDescriptionTable);

  OpenDescriptionTable();
  if (!store::Status().StoreOk) {
    // Without its table the editor cannot work: stop at once, no shut-down.
    const int code = store::Status().errorCode;
    ShowMessage(kMessageNoDescriptionTable);
    std::string reason = std::string("tessarin-toolbox: the word description table ") +
                         kDescDataFileName + "/" + kDescIndexFileName +
                         " can be neither opened nor created (error " + std::to_string(code);
    const std::string why = platform::ResultCodeText(code);
    if (!why.empty()) reason += ": " + why;
    Editor().StopReason = reason + ").";
    Editor().ExitStatus = 1;
    return 1;
  }
  platform::SetSignalCleanup(CloseTableAtStop);

  RunMainLoop();

  platform::SetSignalCleanup(nullptr);
  store::TAClose(Editor().DescTable);
  screen::SetCursorShape(6, 7);
  screen::ScreenKitShutDown();
  screen::TextBackground(0);
  screen::ClrScr();
  return Editor().ExitStatus;
}

void StartEditor() {
  screen::ScreenKitInit();
  store::StoreStartUp();
  screen::ClrScr();
  screen::ResetFieldLimits();
  screen::SetCursorShape(8, 0);
  BuildAllScreenTexts();
  Editor().LegendMode = kLegendMainMenu;
}

void OpenMainScreen() {
  screen::Kit().SoundSwitch = "Y";
  const WindowFrame& w = kMainWindowFrame;
  screen::DefineWindow(kMainScreenWindow, w.Left, w.Top, w.Right, w.Bottom, w.Background,
                       w.FrameType, w.FrameAttr);
  screen::OpenWindow(kMainScreenWindow);
  SetDefaultColours();
}

void RunMainLoop() {
  EditorState& e = Editor();
  e.MenuChoice = "C";
  e.QuitRequested = false;
  OpenMainScreen();

  while (!e.QuitRequested) {
    SelectLevel();
    bool ready = !e.QuitRequested;
    if (ready && e.MenuChoice == "C") ready = NumberNewLevel();
    if (ready) {
      switch (e.ActionLetter) {
        case 'S': SwapLevels(); break;
        case 'D': DeleteLevel(); break;
        case 'C':
        case 'M': RunLevelLoop(); break;
        default: break;
      }
    }
    e.MenuChoice = "F";
  }
  screen::CloseWindow();
}

void RunLevelLoop() {
  EditorState& e = Editor();
  if (e.ActionLetter == 'M')
    LoadLevel();
  else
    ClearLayouts();

  e.EditStage = kStageColours;
  while (!e.QuitRequested && e.EditStage != kStageFinished) {
    switch (e.EditStage) {
      case kStageColours:
        e.LegendMode = kLegendColours;
        DrawKeyLegend();
        EditColourScheme();
        break;
      case kStageEndLayout:
        e.Placement = kEndGridPlacement;
        e.LegendMode = kLegendEndLayout;
        DrawKeyLegend();
        EditLayout(e.EndLayout, e.StartLayout);
        break;
      case kStageStartLayout:
        e.Placement = kStartGridPlacement;
        e.LegendMode = kLegendStartLayout;
        DrawKeyLegend();
        EditLayout(e.StartLayout, e.EndLayout);
        break;
      case kStageDescriptions: {
        e.LegendMode = kLegendDescriptions;
        DrawKeyLegend();
        WordList words;
        ExtractWords(e.EndLayout, words);
        EditDescriptions(words);
        break;
      }
      default:
        // Only the editors move the stage, and only within 1..5.
        return;
    }
  }
  if (!e.QuitRequested) SaveLevel();
}

}  // namespace app
