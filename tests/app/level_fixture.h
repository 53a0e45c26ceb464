// Shared fixture of the level tests: a fresh temporary directory, the
// scripted console with the editor started and its main window open, and
// builders for level files whose every level and entry is told apart.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/editor_state.h"
#include "app/main_loop.h"
#include "platform/files.h"
#include "screen/console.h"
#include "screen/screen_kit.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace level_test {

using Bytes = std::vector<uint8_t>;

constexpr int kBlockBytes = 15 * 8;
constexpr int kEntryBytes = 25;

// The 120 bytes of level `level` in a generated grid file: a colour record
// of valid colours, then 14 column records of letters that differ by level.
inline Bytes LevelBlockBytes(int level) {
  Bytes b{7, static_cast<uint8_t>(level % 16), 11, 2, static_cast<uint8_t>(level % 8), 0, 0, ' '};
  for (int rec = 1; rec < 15; ++rec) {
    b.push_back(7);
    for (int j = 0; j < 7; ++j) b.push_back(static_cast<uint8_t>('A' + (level * 7 + rec * 3 + j) % 26));
  }
  return b;
}

inline Bytes GridBytes(int levels) {
  Bytes b;
  for (int n = 1; n <= levels; ++n) {
    Bytes block = LevelBlockBytes(n);
    b.insert(b.end(), block.begin(), block.end());
  }
  return b;
}

inline Bytes Slice(const Bytes& b, std::size_t from, std::size_t count) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

inline void PutCounted(Bytes& b, std::size_t at, const std::string& s) {
  b[at] = static_cast<uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) b[at + 1 + i] = static_cast<uint8_t>(s[i]);
}

inline std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// One scoreboard entry as the game writes it: level field, name, score.
inline Bytes Entry(const std::string& levelField, const std::string& name,
                   const std::string& score) {
  Bytes e(kEntryBytes, 0);
  PutCounted(e, 0, levelField);
  PutCounted(e, 3, name);
  PutCounted(e, 19, score);
  return e;
}

// Place i of level n: "P<n>-<i>" with score n * 100 + i.
inline Bytes GameEntry(int level, int place) {
  return Entry(Two(level), "P" + std::to_string(level) + "-" + std::to_string(place),
               std::to_string(level * 100 + place));
}

inline Bytes ScoreBytes(int records = 990) {
  Bytes b;
  for (int r = 0; r < records; ++r) {
    Bytes e = GameEntry(r / 10 + 1, r % 10);
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

inline Bytes LevelEntries(const Bytes& scores, int level) {
  return Slice(scores, static_cast<std::size_t>(level - 1) * 10 * kEntryBytes, 10 * kEntryBytes);
}

// Best score of level n is 1000 + n.
inline Bytes BestBytes() {
  Bytes b;
  for (int n = 1; n <= 99; ++n) {
    b.push_back(static_cast<uint8_t>((1000 + n) & 0xFF));
    b.push_back(static_cast<uint8_t>((1000 + n) >> 8));
  }
  return b;
}

inline int BestOf(const Bytes& best, int level) {
  return best[(level - 1) * 2] | best[(level - 1) * 2 + 1] << 8;
}

// The run-time error report names the file and the result code.
inline ::testing::Matcher<const std::string&> NamesFileAndCode(const std::string& file,
                                                              const std::string& code) {
  return ::testing::AllOf(::testing::HasSubstr(file), ::testing::HasSubstr(code));
}

class LevelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::SetConsole(&con);
    app::ResetEditorState();
    platform::ClearFileFaults();
    app::StartEditor();
    app::OpenMainScreen();
  }
  void TearDown() override {
    platform::ClearFileFaults();
    screen::ScreenKitShutDown();
  }

  static void Write(const std::string& name, const Bytes& b) {
    testing_support::TempDir::Write(name, b);
  }
  static Bytes Read(const std::string& name) { return testing_support::TempDir::Read(name); }
  static bool Exists(const std::string& name) { return testing_support::TempDir::Exists(name); }

  // Every level file as the game leaves it, with `levels` levels.
  void WriteAllFiles(int levels) {
    Write("TSGRIDS.DAT", GridBytes(levels));
    Write("TSSCR.DAT", ScoreBytes());
    Write("TSBEST.DAT", BestBytes());
  }

  // Warning beeps (one per message shown) so far.
  int Beeps() const {
    int n = 0;
    for (int hz : con.TonesStarted()) n += hz == 400;
    return n;
  }

  // The message bar: row 23 of the main window's text area.
  std::string Bar() const { return con.Text(2, 24, 70); }

  testing_support::TempDir dir;
  testing_support::ScriptedConsole con;
};

}  // namespace level_test
