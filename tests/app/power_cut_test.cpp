// Power cuts over one recorded editing run: word saves, level saves, Delete,
// Swap, an import, the opening and closing of the description table. Every
// change the file layer made is recorded; for every moment of the run and several ways
// the disk may have kept what was not yet flushed (tests/support/power_cut.h)
// a crash image is built, the next start-up's recovery runs on it, and then:
// every act that had returned is there, the act in flight is wholly there
// or wholly not, nothing else changed, and the table passes the checker.
// TT_POWER_CUT_SEED picks other random images, TT_FUZZ_ROUNDS how many a cut
// (six); a failure names its cut and seed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/description_lines.h"
#include "app/editor_state.h"
#include "app/level_format.h"
#include "app/level_transaction.h"
#include "app/main_loop.h"
#include "app/word_acts.h"
#include "platform/file_trace.h"
#include "platform/files.h"
#include "screen/console.h"
#include "screen/screen_kit.h"
#include "store/status.h"
#include "store/table.h"
#include "tests/app/level_actions.h"
#include "tests/app/level_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/power_cut.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"
#include "tests/support/word_save.h"
#include "tools/commands.h"
#include "tools/level_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CrashImages;
using testing_support::DirImage;
using testing_support::KeepPending;

// What the table holds: each key's record.
using TableModel = std::map<std::string, app::DescRecord>;

// The files of the directory other than the table's own.
DirImage LevelFiles(const fs::path& dir) {
  DirImage files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("TSDESC.", 0) == 0 || name == ".tessarin") continue;  // the history apart
    files[name] = testing_support::TempDir::Read(e.path().string());
  }
  return files;
}

TableModel ReadTable(store::Table& t) {
  TableModel model;
  app::DescRecord rec{};
  store::TableKey key("");
  for (store::TARead(t, rec.data(), key, false); store::Status().StoreOk;
       store::TANext(t, rec.data(), key))
    model[key.Str()] = rec;
  return model;
}

// One word's lines: line n gets `text` + n for each n in `filled`.
app::DescriptionLines Lines(const std::string& text, std::initializer_list<int> filled) {
  app::DescriptionLines lines;
  for (int n : filled) lines[n] = text + " LINE " + std::to_string(n);
  return lines;
}

// The word save of one Enter, and what it makes of the model.
void SaveWord(store::Table& t, TableModel& model, const std::string& word,
              const app::DescriptionLines& lines) {
  app::StoreDescriptionLines(t, app::CountedStr<7>(word), lines);
  for (int n = 1; n <= 9; ++n) {
    const std::string key = word + static_cast<char>('0' + n);
    if (lines[n].Empty())
      model.erase(key);
    else
      model[key] = app::PackDescriptionLine(lines[n]);
  }
}

using level_test::CreateLevel;
using level_test::DeleteLevel;
using level_test::ModifyLevel;
using level_test::SwapLevels;

void OpenTable(store::Table& t, bool makeLog = true) { testing_support::OpenTableAsEditor(t, false, makeLog); }

// The word saves the history holds, by what they did.
std::vector<std::string> WordActs() {
  std::vector<app::WordAct> acts;
  std::string problem;
  if (!app::ReadWordActs(acts, problem)) return {"the word log cannot be read: " + problem};
  std::vector<std::string> what;
  for (const app::WordAct& a : acts) what.push_back(a.What);
  return what;
}

// Words of letters only, as the import's checks want them: WAAA, WAAB, ...
std::string Word(int n) {
  return std::string("W") + static_cast<char>('A' + n / 676) + static_cast<char>('A' + n / 26 % 26) +
         static_cast<char>('A' + n % 26);
}

const std::string kDemo = std::string(TT_SOURCE_DIR) + "/examples/demo.txt";

// The files tool's import of the demo set; the table then holds the text's
// words alone.
void ImportDemo(TableModel& model) {
  std::ifstream in(kDemo);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  tool::LevelSet set;
  ASSERT_TRUE(tool::ParseLevelText(text, set).empty());
  ASSERT_EQ(tool::Import(kDemo), 0);
  model.clear();
  for (const auto& [word, lines] : set.words)
    for (int n = 1; n <= 9; ++n)
      if (!lines[static_cast<std::size_t>(n - 1)].empty())
        model[word + static_cast<char>('0' + n)] =
            app::PackDescriptionLine(app::CountedStr<40>(lines[static_cast<std::size_t>(n - 1)]));
}

struct Act {
  std::string what;
  std::function<void(store::Table&, TableModel&)> run;
  bool tableOpenAfter = true;
};

// The mixed list. The table is opened at the first act and closed at the
// last, and once in between.
std::vector<Act> Acts() {
  return {
      {"open the table", [](store::Table& t, TableModel&) { OpenTable(t); }},
      {"save CAT, a new word of three lines",
       [](store::Table& t, TableModel& m) { SaveWord(t, m, "CAT", Lines("CAT A", {1, 2, 3})); }},
      {"save level 3", [](store::Table&, TableModel&) { ModifyLevel("03", 'Q'); }},
      {"save WAAF: lines changed, added and removed",
       [](store::Table& t, TableModel& m) { SaveWord(t, m, Word(5), Lines("W5 B", {1, 2, 5, 9})); }},
      {"delete level 2", [](store::Table&, TableModel&) { DeleteLevel("02"); }},
      {"save CAT with nine lines",
       [](store::Table& t, TableModel& m) {
         SaveWord(t, m, "CAT", Lines("CAT B", {1, 2, 3, 4, 5, 6, 7, 8, 9}));
       }},
      {"swap levels 1 and 4", [](store::Table&, TableModel&) { SwapLevels("01", "04"); }},
      // A close between commits, and more commits after it over the files it left.
      {"close the table", [](store::Table& t, TableModel&) { store::TAClose(t); }, false},
      {"open the table again", [](store::Table& t, TableModel&) { OpenTable(t); }},
      {"save WAAK with every line removed",
       [](store::Table& t, TableModel& m) { SaveWord(t, m, Word(10), Lines("", {})); }},
      {"create a level", [](store::Table&, TableModel&) { CreateLevel('S'); }},
      {"save ZEBRA, a new word of nine lines",
       [](store::Table& t, TableModel& m) {
         SaveWord(t, m, "ZEBRA", Lines("ZEBRA", {1, 2, 3, 4, 5, 6, 7, 8, 9}));
       }},
      {"delete level 5", [](store::Table&, TableModel&) { DeleteLevel("05"); }},
      // The tool works on closed files, as it does beside no editor.
      {"close the table before an import", [](store::Table& t, TableModel&) { store::TAClose(t); }, false},
      {"import the demo set", [](store::Table&, TableModel& m) { ImportDemo(m); }, false},
      {"open the imported table", [](store::Table& t, TableModel&) { OpenTable(t); }},
      {"swap levels 2 and 7 of the imported set", [](store::Table&, TableModel&) { SwapLevels("02", "07"); }},
      {"save CAT of the imported set with two lines",
       [](store::Table& t, TableModel& m) { SaveWord(t, m, "CAT", Lines("CAT C", {1, 4})); }},
      {"save WAAU: two lines changed",
       [](store::Table& t, TableModel& m) { SaveWord(t, m, Word(20), Lines("W20 C", {1, 2, 3})); }},
      {"close the table", [](store::Table& t, TableModel&) { store::TAClose(t); }, false},
  };
}

// What the directory must show after each act: states[i] once i acts returned.
struct State {
  DirImage levels;
  TableModel table;
  std::vector<std::string> words;  // the word saves in the history
};

std::string Printable(const app::DescRecord& rec) {
  return "\"" + app::UnpackDescriptionLine(rec).Str() + "\"";
}

// The first way in which `now` differs from `want`, readably.
std::string FilesDiffer(const DirImage& now, const DirImage& want) {
  for (const auto& [name, bytes] : want) {
    const auto it = now.find(name);
    if (it == now.end()) return name + " is missing";
    if (it->second == bytes) continue;
    std::size_t at = 0;
    while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
    return name + " differs first at byte " + std::to_string(at) + " (" +
           std::to_string(it->second.size()) + " bytes, want " + std::to_string(bytes.size()) + ")";
  }
  for (const auto& [name, bytes] : now)
    if (want.count(name) == 0) return name + " should not be there";
  return "";
}

std::string TableDiffers(const TableModel& now, const TableModel& want) {
  for (const auto& [key, rec] : want) {
    const auto it = now.find(key);
    if (it == now.end()) return "key " + key + " is missing";
    if (it->second != rec)
      return "key " + key + " holds " + Printable(it->second) + ", want " + Printable(rec);
  }
  for (const auto& [key, rec] : now)
    if (want.count(key) == 0) return "key " + key + " should not be there (" + Printable(rec) + ")";
  return "";
}

std::string StateDiffers(const State& now, const State& want) {
  std::string d = FilesDiffer(now.levels, want.levels);
  const std::string t = TableDiffers(now.table, want.table);
  if (!d.empty() && !t.empty()) d += "; ";
  d += t;
  if (now.words != want.words) {
    if (!d.empty()) d += "; ";
    d += "the history holds " + std::to_string(now.words.size()) + " word saves, want " +
         std::to_string(want.words.size()) + (now.words.empty() ? "" : " (newest: " + now.words.back() + ")");
  }
  return d;
}

// Runs in the child, in the image's directory: the start-up's recovery, as
// the editor makes it, then the judgement. Empty when the image passes.
std::string StartUpAndJudge(const std::vector<State>& states, const std::vector<Act>& acts,
                            int returned) {
  app::ChangeFailure failure;
  if (app::RecoverLevelChange(failure) != platform::kFileOk ||
      app::RemoveLeftoverTempFiles(failure) != platform::kFileOk)
    return "the level files' recovery failed: " + failure.Operation + " of " + failure.File +
           ", code " + std::to_string(failure.Code);
  store::StoreStartUp();
  store::Table t;
  OpenTable(t, false);
  if (!store::Status().StoreOk)
    return "the table does not open: error " + std::to_string(store::Status().errorCode);
  State now{LevelFiles("."), ReadTable(t), WordActs()};
  store::TAClose(t);
  const std::vector<std::string> problems =
      store::CheckTableFiles(app::kDescDataFileName, app::kDescRecordSize,
                             app::kDescIndexFileName, app::kDescKeyLength);
  if (!problems.empty()) return "the checker finds: " + problems.front();
  const auto done = static_cast<std::size_t>(returned);
  if (StateDiffers(now, states[done]).empty()) return "";
  if (done + 1 < states.size() && StateDiffers(now, states[done + 1]).empty()) return "";
  std::string text = std::to_string(returned) + " acts returned";
  if (done < acts.size()) text += ", \"" + acts[done].what + "\" in flight";
  text += ": against the state before it, " + StateDiffers(now, states[done]);
  if (done + 1 < states.size()) text += "; against the state after it, " + StateDiffers(now, states[done + 1]);
  return text;
}

const char* KeepName(KeepPending keep) {
  switch (keep) {
    case KeepPending::None: return "only flushed bytes";
    case KeepPending::All: return "every write kept";
    case KeepPending::Random: return "a random part kept";
  }
  return "";
}

uint64_t BaseSeed() {
  const char* text = std::getenv("TT_POWER_CUT_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 20261225;
}

class PowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearFileFaults();
    fs::create_directory(work);
    fs::create_directory(image);
  }
  void TearDown() override { platform::StopFileTrace(); }

  // The level set of eight levels with move files, and a table of sixty
  // words of three lines, all closed.
  void PrepareFiles() {
    testing_support::TempDir::Write(work / app::kGridFileName, level_test::GridBytes(8));
    testing_support::TempDir::Write(work / app::kScoreFileName, level_test::ScoreBytes());
    testing_support::TempDir::Write(work / app::kBestFileName, level_test::BestBytes());
    for (int k : {2, 3, 5, 6}) testing_support::TempDir::Write(work / app::MoveFileName(k), {static_cast<uint8_t>(k), 'm'});
    store::StoreStartUp();
    store::Table t;
    store::TACreate(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
                    app::kDescKeyLength);
    ASSERT_TRUE(store::Status().StoreOk);
    for (int n = 1; n <= 60; ++n) SaveWord(t, model, Word(n), Lines("WORD " + std::to_string(n), {1, 2, 3}));
    store::TAClose(t);
  }

  testing_support::TempDir dir;
  const fs::path work = fs::current_path() / "work";
  const fs::path image = fs::current_path() / "image";
  TableModel model;
};

TEST_F(PowerCutTest, EveryReturnedActSurvivesAndTheActInFlightIsWholeAtEveryCut) {
  fs::current_path(work);
  PrepareFiles();
  const testing_support::DirSnapshot before = testing_support::SnapshotDirectory(work);

  // The recorded run, with the editor started as for any action.
  const std::vector<Act> acts = Acts();
  std::vector<State> states{{LevelFiles(work), model, {}}};
  store::Table t;
  {
    testing_support::ScriptedConsole console;
    screen::SetConsole(&console);
    app::ResetEditorState();
    app::StartEditor();
    app::OpenMainScreen();
    platform::StartFileTrace();
    for (std::size_t i = 0; i < acts.size(); ++i) {
      acts[i].run(t, model);
      platform::MarkActReturned(static_cast<int>(i + 1));
      if (acts[i].what.rfind("open", 0) == 0) {
        ASSERT_TRUE(store::Status().StoreOk) << "the table does not open";
      }
      states.push_back({LevelFiles(work), model, WordActs()});
      if (acts[i].tableOpenAfter) {  // the model is what the table holds
        ASSERT_EQ(TableDiffers(ReadTable(t), model), "") << "after " << acts[i].what;
      }
    }
    platform::StopFileTrace();
    screen::ScreenKitShutDown();
    screen::SetConsole(nullptr);
  }
  fs::current_path(dir.Path());
  for (std::size_t i = 1; i < states.size(); ++i) {
    const bool opensOrCloses = acts[i - 1].what.rfind("open", 0) == 0 || acts[i - 1].what.rfind("close", 0) == 0;
    if (!opensOrCloses) {
      ASSERT_NE(StateDiffers(states[i], states[i - 1]), "") << acts[i - 1].what << " changed nothing";
    }
  }

  CrashImages images(work, before, platform::FileTrace());
  const uint64_t seed = BaseSeed();
  const unsigned randomPerCut = testing_support::FuzzRounds(6);
  int built = 0, failed = 0, cuts = 0;
  std::map<std::string, int> failedBy;  // by the act in flight and the kind of image
  std::vector<std::string> firstFailures;
  for (std::size_t k = 0; k <= images.EventCount(); ++k) {
    // A cut just before an act's mark is the same moment as just after it.
    if (k < images.EventCount() && images.Event(k).Kind == platform::TraceKind::ActReturned) continue;
    // Changes elsewhere (the import's scratch table) make no new image.
    if (!images.CutBefore(k) && k > 0) continue;
    ++cuts;
    for (unsigned v = 0; v < randomPerCut + 2; ++v) {
      const KeepPending keep = v == 0 ? KeepPending::None : v == 1 ? KeepPending::All : KeepPending::Random;
      const uint64_t imageSeed = seed * 1000003u + k * 64u + v;
      testing_support::WriteImage(image, images.Image(keep, imageSeed));
      ++built;
      const int returned = images.ActsReturned();
      const testing_support::ChildEnd end = testing_support::RunInChild(
          [&] {
            fs::current_path(image);
            const std::string text = StartUpAndJudge(states, acts, returned);
            if (text.empty()) return;
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(1);
          },
          20);
      if (end.exited && end.status == 0) continue;
      ++failed;
      const auto inFlight = static_cast<std::size_t>(returned);
      ++failedBy[(inFlight < acts.size() ? acts[inFlight].what : "the end") + ", " + KeepName(keep)];
      if (firstFailures.size() < 12)
        firstFailures.push_back("cut before event " + std::to_string(k) + " of " +
                                std::to_string(images.EventCount()) + ", " + KeepName(keep) +
                                ", seed " + std::to_string(imageSeed) + ": " +
                                (end.exited && end.status == 1 ? end.err : end.Describe()));
    }
  }
  std::printf("power-cut images: %d over %d cuts of %zu recorded changes, %d failed (base seed %llu)\n",
              built, cuts, images.EventCount(), failed, static_cast<unsigned long long>(seed));
  for (const auto& [what, count] : failedBy) std::printf("  %4d failed with %s in flight\n", count, what.c_str());
  for (const std::string& f : firstFailures) ADD_FAILURE() << f;
  EXPECT_GE(built, 1000);
  EXPECT_EQ(failed, 0);
}

}  // namespace
