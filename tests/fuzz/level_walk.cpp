#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "app/editor_state.h"
#include "app/level_files.h"
#include "app/level_select.h"
#include "app/main_loop.h"
#include "app/main_screen.h"
#include "platform/renderer.h"
#include "screen/screen_kit.h"
#include "tests/fuzz/fuzz_walks.h"
#include "tests/support/scripted_console.h"

namespace fuzz_walks {

namespace {

constexpr std::size_t kBlockBytes = 15 * 8;
// Screen columns of the END and START layouts' first cells, and their top
// row: the main window's text area begins at screen column 2, row 2.
constexpr int kEndColumn = app::kEndGridPlacement.Left + 1;
constexpr int kStartColumn = app::kStartGridPlacement.Left + 1;
constexpr int kTopRow = app::kEndGridPlacement.Top + 1;

uint8_t CharAt(const uint8_t* cells, int column, int row) {
  return cells[screen::CellOffset(column, row)];
}

// Checks the 49 cells of one layout against the file's column records
// (block record `firstRecord` is column 1).
std::string CheckLayout(const uint8_t* block, int firstRecord, int screenColumn,
                        const uint8_t* after) {
  for (int c = 1; c <= 7; ++c)
    for (int r = 1; r <= 7; ++r) {
      const uint8_t stored = block[(firstRecord + c - 1) * 8 + r];
      const int x = screenColumn + 2 * (c - 1), y = kTopRow + r - 1;
      // every byte is drawn as its glyph, control bytes too
      if (CharAt(after, x, y) != stored)
        return "cell " + std::to_string(c) + "," + std::to_string(r) + " shows " +
               std::to_string(CharAt(after, x, y)) + " for the stored byte " +
               std::to_string(stored);
    }
  return "";
}

// Control bytes in a terminal stream, and whether all the rest is UTF-8
// without C1 controls.
struct StreamCount {
  std::size_t controls = 0;
  bool clean = true;
};

StreamCount Scan(const std::string& out) {
  StreamCount s;
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<uint8_t>(out[i]);
    if (b < 0x20 || b == 0x7F) {
      ++s.controls;
      ++i;
      continue;
    }
    if (b < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (len == 0 || b > 0xF4 || i + len > out.size()) {
      s.clean = false;
      return s;
    }
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<uint8_t>(out[i + k]) & 0xC0) != 0x80) s.clean = false;
    if (b == 0xC2 && static_cast<uint8_t>(out[i + 1]) < 0xA0) s.clean = false;  // C1
    if (!s.clean) return s;
    i += len;
  }
  return s;
}

// No cell's byte reaches the terminal as it is: the frame sends exactly the
// control bytes that the same frame sends with a letter in place of every
// cell that holds a control byte. Rendering is most of a run's time, so one
// colour mode per input, picked by its length, and only the rows of the
// layouts are drawn anew over a frame that shows the rest already.
std::string CheckRendering(const uint8_t* cells, std::size_t inputSize) {
  constexpr platform::ColourMode kModes[] = {
      platform::ColourMode::Ansi16, platform::ColourMode::Ansi16Bold,
      platform::ColourMode::TrueColour, platform::ColourMode::Monochrome};
  const platform::ColourMode mode = kModes[inputSize % 4];
  platform::Frame frame, plain, shown;
  std::memcpy(frame.cells, cells, screen::kScreenBytes);
  std::memcpy(plain.cells, cells, screen::kScreenBytes);
  std::memcpy(shown.cells, cells, screen::kScreenBytes);
  for (int row = kTopRow; row < kTopRow + 7; ++row)
    for (int column = 1; column <= screen::kScreenCols; ++column) {
      const int at = screen::CellOffset(column, row);
      if (plain.cells[at] < 0x20 || plain.cells[at] == 0x7F) plain.cells[at] = 'A';
      shown.cells[at] ^= 0x80;
    }
  const StreamCount got = Scan(platform::RenderFrame(&shown, frame, mode));
  const StreamCount want = Scan(platform::RenderFrame(&shown, plain, mode));
  if (!got.clean) return "the terminal stream is not clean UTF-8";
  if (got.controls != want.controls)
    return "a cell's byte reached the terminal as a control byte (" +
           std::to_string(got.controls) + " control bytes, " +
           std::to_string(want.controls) + " expected)";
  return "";
}

}  // namespace

std::string WalkLevel(const uint8_t* data, std::size_t size) {
  {
    std::ofstream out(app::kGridFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  testing_support::ScriptedConsole con;
  screen::SetConsole(&con);
  app::ResetEditorState();
  app::StartEditor();
  app::OpenMainScreen();

  std::string fault;
  const int levels = static_cast<int>(std::min<std::size_t>(size / kBlockBytes, app::kMaxLevel));
  for (int n : {1, (levels + 1) / 2, levels}) {
    if (n < 1 || n > levels || !fault.empty()) continue;
    app::Editor().LevelText = app::TwoDigits(n);
    app::LoadLevel();
    const uint8_t* block = data + static_cast<std::size_t>(n - 1) * kBlockBytes;
    fault = CheckLayout(block, 8, kEndColumn, con.Cells());
    if (fault.empty()) fault = CheckLayout(block, 1, kStartColumn, con.Cells());
    if (!fault.empty()) fault = "level " + std::to_string(n) + ": " + fault;
  }
  if (fault.empty()) fault = CheckRendering(con.Cells(), size);
  screen::ScreenKitShutDown();
  screen::SetConsole(nullptr);
  return fault;
}

}  // namespace fuzz_walks
