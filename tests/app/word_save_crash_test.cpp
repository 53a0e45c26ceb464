// One Enter in the description editor is one change: a process that saves
// a word's lines, killed before each of its file changes, leaves the word
// with all its old lines or all its new ones, never a mix, and its act in
// the history exactly when the new lines are there.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "app/description_lines.h"
#include "app/level_format.h"
#include "app/level_history.h"
#include "app/word_acts.h"
#include "platform/files.h"
#include "store/status.h"
#include "store/table.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/word_save.h"

namespace {

using testing_support::TempDir;

app::DescriptionLines Lines(std::initializer_list<const char*> texts) {
  app::DescriptionLines lines;
  int i = 1;
  for (const char* t : texts) lines[i++] = platform::CountedStr<40>(t);
  return lines;
}

void Open(store::Table& t) {
  store::StoreStartUp();
  testing_support::OpenTableAsEditor(t, true);
}

// Each line carries its number, so the same texts in other slots compare as different.
std::string Shown(const app::DescriptionLines& lines) {
  std::string s;
  for (int i = 1; i <= 9; ++i) s += std::to_string(i) + "=" + lines[i].Str() + ";";
  return s;
}

TEST(WordSaveCrash, AKillAtEveryChangeLeavesTheOldLinesOrTheNewOnes) {
  TempDir dir;
  const app::DescriptionLines before = Lines({"A small furry pet", "that purrs", "and chases mice"});
  // Shares no line with the old text in slots 1 to 3, so a half-done save shows up as a mix. Seven
  // of the nine are non-empty, which is the count the act's name gives below.
  const app::DescriptionLines after = Lines({"A cat", "", "", "four", "five", "six", "seven", "eight", "nine"});
  const platform::CountedStr<7> word("CAT");
  store::Table t;
  Open(t);
  app::StoreDescriptionLines(t, word, before);
  // A second word that the save under test never names; it must read the same after every kill.
  app::StoreDescriptionLines(t, platform::CountedStr<7>("DOG"), Lines({"barks"}));
  store::TAClose(t);
  // Taken after the close, so every round can start from the same bytes.
  const auto data = TempDir::Read(app::kDescDataFileName), index = TempDir::Read(app::kDescIndexFileName);
  const auto log = TempDir::Read(app::kWordLogName);
  ASSERT_EQ(app::ReadHistory().Entries.size(), 2u) << "both saves are acts";
  int kills = 0;
  for (int n = 1;; ++n) {
    TempDir::Write(app::kDescDataFileName, data);
    TempDir::Write(app::kDescIndexFileName, index);
    TempDir::Write(app::kWordLogName, log);
    // Whatever a killed round left under this name must not meet the restored files. The result is
    // ignored because the file may not exist.
    std::remove("TSDESC.JNL");
    const testing_support::ChildEnd end = testing_support::RunInChild(
        [&] {
          store::Table c;
          Open(c);
          // Armed only after the open, so that n counts from the save itself.
          platform::ArmKillBeforeChange(n);
          app::StoreDescriptionLines(c, word, after);
          // Leaves without running destructors or closing the table, so the new lines must already
          // be readable from the files once the save returns.
          std::_Exit(7);
        },
        10);
    store::Table r;
    Open(r);
    app::DescriptionLines seen, dog;
    app::LoadDescriptionLines(r, word, seen);
    app::LoadDescriptionLines(r, platform::CountedStr<7>("DOG"), dog);
    store::TAClose(r);
    const app::HistoryView view = app::ReadHistory();
    EXPECT_TRUE(view.WordLogProblem.empty()) << view.WordLogProblem;
    // Two acts come from the setup; a third can only be the child's.
    const bool recorded = view.Entries.size() == 3;
    EXPECT_EQ(recorded, Shown(seen) == Shown(after)) << "killed before change " << n;
    if (recorded) {
      // The undo works on copies in memory, data file first and index second.
      std::vector<uint8_t> files[2] = {TempDir::Read(app::kDescDataFileName), TempDir::Read(app::kDescIndexFileName)};
      std::vector<uint8_t>* view2[2] = {&files[0], &files[1]};
      EXPECT_EQ(view.Entries.back().Act.Info.What, "describe CAT (7 lines)");
      ASSERT_TRUE(store::ApplyUndoRecord(view.Entries.back().Undo, false, view2)) << n;
      EXPECT_EQ(files[0], data) << "undo gives the table's bytes before the save";
      EXPECT_EQ(files[1], index);
    }
    EXPECT_TRUE(Shown(seen) == Shown(before) || Shown(seen) == Shown(after))
        << "killed before change " << n << ": " << Shown(seen);
    EXPECT_EQ(Shown(dog), Shown(Lines({"barks"}))) << "killed before change " << n;
    // The save ran out of changes before the nth: with k changes, rounds 1 to k are killed and
    // round k + 1 exits.
    if (end.exited) {
      EXPECT_EQ(end.status, 7);
      EXPECT_EQ(Shown(seen), Shown(after)) << "the save returned";
      break;
    }
    ASSERT_EQ(end.signal, SIGKILL) << end.Describe();
    ++kills;
    ASSERT_LT(n, 200);
  }
  // Without this, a kill that never fired would pass in the first round.
  EXPECT_GE(kills, 3);
}

}  // namespace
