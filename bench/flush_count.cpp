// Flushes and time per act on the real disk: one Enter of the description
// editor (a word's nine lines saved, with its record in the history's word
// log, as the editor makes it), one level save and one Delete. The
// flushes are counted by the file layer's recorder in 20 traced runs of
// each act (the median, with the fewest and most of one run); the time is the median of 20
// more runs, untraced.
//
//   build/bench/flush_count
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/description_lines.h"
#include "app/level_format.h"
#include "app/main_loop.h"
#include "platform/file_trace.h"
#include "screen/console.h"
#include "screen/screen_kit.h"
#include "store/status.h"
#include "store/table.h"
#include "tests/app/level_actions.h"
#include "tests/app/level_fixture.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"
#include "tests/support/word_save.h"

namespace {

constexpr int kRuns = 20;  // an even number: the median of two middle runs

void OpenTable(store::Table& t) { testing_support::OpenTableAsEditor(t, false); }

// Nine lines for the word, different at every run.
void SaveNineLines(store::Table& t, int run) {
  app::DescriptionLines lines;
  for (int n = 1; n <= 9; ++n) lines[n] = "RUN " + std::to_string(run) + " LINE " + std::to_string(n);
  app::StoreDescriptionLines(t, app::CountedStr<7>("W" + std::to_string(100 + run % 50)), lines);
}

struct Figures {
  std::vector<double> fileSyncs, dirSyncs;  // of each traced run
  double medianMs = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The act traced kRuns times, each run's flushes counted, then timed kRuns
// times without the recorder.
Figures Measure(const std::function<void(int)>& act) {
  Figures f;
  for (int run = 0; run < kRuns; ++run) {
    platform::StartFileTrace();
    act(run);
    platform::StopFileTrace();
    f.fileSyncs.push_back(static_cast<double>(platform::FileTraceCounts().FileSyncs));
    f.dirSyncs.push_back(static_cast<double>(platform::FileTraceCounts().DirSyncs));
  }
  std::vector<double> ms;
  for (int run = kRuns; run < 2 * kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    act(run);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  f.medianMs = Median(ms);
  return f;
}

// The median, and the fewest and most when they differ: "1 (1..4)".
std::string Spread(const std::vector<double>& counts) {
  const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
  char text[64];
  if (*low == *high)
    std::snprintf(text, sizeof text, "%g", *low);
  else
    std::snprintf(text, sizeof text, "%g (%g..%g)", Median(counts), *low, *high);
  return text;
}

}  // namespace

int main() {
  testing_support::TempDir dir;
  testing_support::TempDir::Write(app::kGridFileName, level_test::GridBytes(80));
  testing_support::TempDir::Write(app::kScoreFileName, level_test::ScoreBytes());
  testing_support::TempDir::Write(app::kBestFileName, level_test::BestBytes());

  testing_support::ScriptedConsole console;
  screen::SetConsole(&console);
  app::ResetEditorState();
  app::StartEditor();
  app::OpenMainScreen();

  store::Table t;
  store::TACreate(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
                  app::kDescKeyLength);
  for (int w = 0; w < 300; ++w) SaveNineLines(t, w);
  store::TAClose(t);
  OpenTable(t);
  if (!store::Status().StoreOk) {
    std::fprintf(stderr, "flush_count: the table does not open\n");
    return 1;
  }

  std::printf("in %s, %d runs each\n", dir.Path().c_str(), kRuns);
  std::printf("%-28s %14s %14s %10s\n", "act", "file syncs", "dir syncs", "ms median");
  const auto show = [](const char* what, const Figures& f) {
    std::printf("%-28s %14s %14s %10.3f\n", what, Spread(f.fileSyncs).c_str(), Spread(f.dirSyncs).c_str(),
                f.medianMs);
  };
  show("Enter (a word's nine lines)", Measure([&](int run) { SaveNineLines(t, run); }));
  show("level save", Measure([](int run) {
         level_test::ModifyLevel("03", static_cast<uint8_t>('A' + run % 26));
       }));
  show("Delete", Measure([](int) { level_test::DeleteLevel("01"); }));
  store::TAClose(t);
  screen::ScreenKitShutDown();
  screen::SetConsole(nullptr);
  return 0;
}
