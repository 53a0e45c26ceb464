// The history of acts through the editor's own level acts: every act
// undone gives back every file's bytes as they were before it, and redone
// those it left; the game's score writes since survive an undo where their
// level does; a history damaged or missing limits undo and nothing else;
// an undo killed before any of its file changes is whole or not done.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/description_lines.h"
#include "app/editor_state.h"
#include "app/level_delete.h"
#include "app/level_history.h"
#include "app/level_select.h"
#include "app/level_swap.h"
#include "app/level_transaction.h"
#include "app/word_acts.h"
#include "platform/files.h"
#include "store/status.h"
#include "store/table.h"
#include "tests/app/level_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/word_save.h"

namespace {

using level_test::Bytes;
using testing_support::TempDir;
using Snapshot = std::map<std::string, Bytes>;

// Every level file; the history's own folder is judged apart.
// An act file's last line made to sum its bytes again, as a forger would.
void Resum(Bytes& b) {
  // The sum line is 21 bytes: "sum" and a tab, sixteen hex digits and a newline. All that precedes
  // it is summed.
  const std::size_t body = b.size() - 21;
  // This is 64-bit FNV-1a: each byte is xored in first and the result multiplied, with overflow
  // wrapping as unsigned arithmetic does.
  uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < body; ++i) h = (h ^ b[i]) * 1099511628211ull;
  char sum[32];
  std::snprintf(sum, sizeof sum, "sum\t%016llx\n", static_cast<unsigned long long>(h));
  // Copies exactly 21 characters, leaving out the terminating zero that snprintf adds.
  std::copy(sum, sum + 21, b.begin() + static_cast<std::ptrdiff_t>(body));
}

// Reads the working folder into a map sorted by name, so two snapshots compare equal whatever
// order the directory is listed in. "elsewhere" is left out because the damage cases put moved
// history there, once as a folder and once as a file.
Snapshot TakeSnapshot() {
  Snapshot s;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name != app::kHistoryDir && name != "elsewhere") s[name] = TempDir::Read(name);
  }
  return s;
}

// Lists names and sizes only, to keep failure messages readable.
std::string Names(const Snapshot& s) {
  std::string out;
  for (const auto& [name, bytes] : s) out += name + "(" + std::to_string(bytes.size()) + ") ";
  return out;
}

// Undo (or redo) of the last `count` acts carried out; false with the reason.
bool Undo(bool redo, int count, std::string& why) {
  app::LevelChange change;
  std::string summary;
  // Planning comes first and only fills the change. A refusal here returns before the commit is
  // called, which is why the tests can demand unchanged files after one.
  if (!app::PlanUndo(app::ReadHistory(), count, redo, change, summary, why)) return false;
  app::ChangeFailure failure;
  if (app::CommitLevelChange(change, failure) != platform::kFileOk) {
    why = failure.Operation + " " + failure.File;
    return false;
  }
  return true;
}

// What the next start runs first, after a kill.
void RecoverAsTheNextStart() {
  app::ChangeFailure failure;
  // A failing ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop as well.
  ASSERT_EQ(app::RecoverLevelChange(failure), platform::kFileOk) << failure.File;
  ASSERT_EQ(app::RemoveLeftoverTempFiles(failure), platform::kFileOk);
  app::RemoveHistoryTempFiles();
}

// Fills the editor's two layouts with a small level: three letters along the top row and a plus in
// the last cell. 'A' gives B, C and D. Different letters make the saved level differ from the
// generated one it replaces.
void Layouts(char letter) {
  app::EditorState& e = app::Editor();
  e.EndLayout.fill(' ');
  e.StartLayout.fill(' ');
  for (int c = 1; c <= 3; ++c) app::Cell(e.EndLayout, c, 1) = static_cast<uint8_t>(letter + c);
  app::Cell(e.EndLayout, 7, 7) = '+';
  e.StartLayout = e.EndLayout;
}

using testing_support::SaveWord;

// One act and the start of the text the history must give it. The act is a plain function, so
// whatever it needs is set in the editor state inside it.
struct ActCase {
  const char* name;
  void (*run)();
  const char* what;  // how the history names it
};

// Later tests pick rows by position: row 1 modifies level 3 and row 2 deletes it, so new rows
// belong at the end. The rows assume the five levels and two described words that Files() writes,
// which is why a create becomes level 6. A blank line is not counted in a word's description, so
// three lines with an empty one are named as 2.
const ActCase kActs[] = {
    {"create", [] { app::Editor().ActionLetter = 'C'; Layouts('A'); app::SaveLevel(); }, "create level 6"},
    {"modify", [] { app::Editor().ActionLetter = 'M'; app::Editor().LevelText = "03"; Layouts('K'); app::SaveLevel(); },
     "modify level 3"},
    {"delete", [] { app::Editor().LevelText = "03"; app::DeleteLevel(); }, "delete level 3 \""},
    {"delete the last", [] { app::Editor().LevelText = "05"; app::DeleteLevel(); }, "delete level 5 \""},
    {"swap", [] { app::Editor().SwapLevelText = "02"; app::Editor().LevelText = "05"; app::SwapLevels(); },
     "swap 2 5"},
    {"a word's lines changed", [] { SaveWord("CAT", {"A cat", "", "that purrs"}); }, "describe CAT (2 lines)"},
    {"a word's first lines", [] { SaveWord("NEWT", {"A newt"}); }, "describe NEWT (1 line)"},
    {"a word's lines removed", [] { SaveWord("DOG", {}); }, "describe DOG (0 lines)"},
};

// Sets up a folder with levels, move files and descriptions but an empty history, so that the
// first act a test runs is act 1.
class LevelHistoryTest : public level_test::LevelFixture {
 protected:
  // What `check` says of the history: nothing when `problem` is empty, else
  // the one problem, which says it.
  static void ExpectHistoryProblem(const char* problem) {
    // Reads the history afresh from disk. Exactly one problem is allowed, so damage in one place
    // must not be reported twice.
    const std::vector<std::string> problems = app::HistoryProblems(app::ReadHistory());
    if (*problem == 0) {
      EXPECT_TRUE(problems.empty());
      return;
    }
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(problem), std::string::npos) << problems[0];
  }
  // Five levels, the game's scores, and move files of levels 2, 3 and 5.
  void Files() {
    // Tests call this once per case in the same folder, so whatever the last case left must go
    // first, including a link or plain file standing where the history folder belongs.
    std::filesystem::remove_all(app::kHistoryDir);
    std::filesystem::remove_all("elsewhere");
    std::filesystem::remove(std::filesystem::path(app::kWordLogName).filename());
    for (int k = 1; k <= app::kMaxLevel; ++k) std::filesystem::remove(app::MoveFileName(k));
    WriteAllFiles(5);
    // The first byte names the level that owned the file at the start, so a file renamed to the
    // wrong level is noticed.
    for (int k : {2, 3, 5}) Write(app::MoveFileName(k), {static_cast<uint8_t>(k), 'm'});
    // A description table whose making is no act of the history.
    for (const char* name : {app::kDescDataFileName, app::kDescIndexFileName}) std::filesystem::remove(name);
    SaveWord("CAT", {"A small pet"});
    SaveWord("DOG", {"It barks", "and fetches"});
    // Must follow the two saves above, which are recorded like any other. Without it a test would
    // find them in the history and count them among its acts.
    std::filesystem::remove_all(app::kHistoryDir);
  }
};

TEST_F(LevelHistoryTest, EachActUndoneGivesBackEveryFileAndRedoneGivesItsResult) {
  for (const ActCase& act : kActs) {
    SCOPED_TRACE(act.name);
    Files();
    const Snapshot before = TakeSnapshot();
    act.run();
    const Snapshot after = TakeSnapshot();
    // Guards the case itself: an act that changed nothing would pass the undo check without
    // proving anything.
    ASSERT_NE(after, before);

    const app::HistoryView view = app::ReadHistory();
    ASSERT_EQ(view.Entries.size(), 1u);
    // rfind with position 0 tests for a prefix. The delete texts end at an opening quote, so what
    // follows it is not compared.
    EXPECT_EQ(view.Entries[0].Act.Info.What.rfind(act.what, 0), 0u) << view.Entries[0].Act.Info.What;

    std::string why;
    ASSERT_TRUE(Undo(false, 1, why)) << why;
    EXPECT_EQ(TakeSnapshot(), before) << Names(TakeSnapshot()) << "\nagainst\n" << Names(before);
    // The undone act must no longer count as done, or a second undo would apply it twice.
    ASSERT_FALSE(Undo(false, 1, why)) << "nothing is left to undo";

    ASSERT_TRUE(Undo(true, 1, why)) << why;
    EXPECT_EQ(TakeSnapshot(), after);
    ASSERT_FALSE(Undo(true, 1, why)) << "nothing is left to redo";
  }
}

TEST_F(LevelHistoryTest, SeveralActsUndoneAtOnceAndANewActEndsTheRedo) {
  Files();
  const Snapshot start = TakeSnapshot();
  kActs[2].run();  // delete 3
  const Snapshot deleted = TakeSnapshot();
  // Four levels remain after the delete, so the swap takes the second and the last.
  app::Editor().SwapLevelText = "02";
  app::Editor().LevelText = "04";
  app::SwapLevels();
  const Snapshot swapped = TakeSnapshot();
  std::string why;
  // Both acts go back in one change, while the redo below takes them one by one and must pass
  // through the state between them.
  ASSERT_TRUE(Undo(false, 2, why)) << why;
  EXPECT_EQ(TakeSnapshot(), start);
  ASSERT_TRUE(Undo(true, 1, why)) << why;
  EXPECT_EQ(TakeSnapshot(), deleted);
  ASSERT_TRUE(Undo(true, 1, why)) << why;
  EXPECT_EQ(TakeSnapshot(), swapped);
  // Leaves the swap undone, so that there is something to redo when the next act comes.
  ASSERT_TRUE(Undo(false, 1, why)) << why;

  kActs[1].run();  // a new act: what was undone cannot come back now
  EXPECT_FALSE(Undo(true, 1, why));
  EXPECT_NE(why.find("0 acts to redo"), std::string::npos) << why;
}

// Word saves between acts that replace the whole table: undone and redone
// in order, every file comes back to its bytes at each step.
TEST_F(LevelHistoryTest, WordSavesAndWholeTableActsUndoneInOrder) {
  // The whole new table an import would bring, made apart.
  Files();
  // With the table removed, the next save makes one that holds OWL alone. Its bytes are kept in
  // the change before Files() starts the folder over.
  for (const char* name : {app::kDescDataFileName, app::kDescIndexFileName}) std::filesystem::remove(name);
  SaveWord("OWL", {"hoots"});
  app::LevelChange change;
  change.Replaces.push_back({app::kDescDataFileName, TempDir::Read(app::kDescDataFileName)});
  change.Replaces.push_back({app::kDescIndexFileName, TempDir::Read(app::kDescIndexFileName)});

  Files();
  // Element k is the folder after k acts, so five acts give six states.
  std::vector<Snapshot> states = {TakeSnapshot()};
  SaveWord("CAT", {"first"});
  states.push_back(TakeSnapshot());
  app::ActInfo info;
  info.What = "import new.txt";
  app::ChangeFailure failure;
  // Commits the whole-table replacement and records it under the text in info, so it takes its
  // place in order between the word saves.
  ASSERT_EQ(app::CommitRecordedChange(change, info, failure), platform::kFileOk);
  states.push_back(TakeSnapshot());
  SaveWord("OWL", {"hoots", "at night"});
  states.push_back(TakeSnapshot());
  app::Editor().LevelText = "02";
  app::DeleteLevel();
  states.push_back(TakeSnapshot());
  SaveWord("OWL", {});
  states.push_back(TakeSnapshot());

  const app::HistoryView view = app::ReadHistory();
  ASSERT_EQ(view.Done.size(), 5u);
  std::string why;
  // The index is tested and then lowered, so the body runs for 4 down to 0. Each round undoes one
  // act and must land on the state before it.
  for (std::size_t k = states.size() - 1; k-- > 0;) {
    ASSERT_TRUE(Undo(false, 1, why)) << why;
    EXPECT_EQ(TakeSnapshot(), states[k]) << "undone to step " << k;
  }
  // Five acts at once must end at the same bytes as five single steps.
  ASSERT_TRUE(Undo(true, 5, why)) << why;
  EXPECT_EQ(TakeSnapshot(), states.back());
  ASSERT_TRUE(Undo(false, 5, why)) << why;
  EXPECT_EQ(TakeSnapshot(), states.front());
}

// A word's lines changed outside the history (by a program that keeps no
// log): undo of the save before says so and changes nothing.
TEST_F(LevelHistoryTest, AWordSaveChangedSinceOutsideTheHistoryIsNotUndone) {
  Files();
  SaveWord("CAT", {"first"});
  {
    // Goes straight to the table instead of through SaveWord, so the lines change and the word log
    // does not hear of it. The table is closed before the snapshot below is taken.
    store::StoreStartUp();
    store::Table t;
    store::TAOpen(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName, app::kDescKeyLength);
    app::DescriptionLines lines;
    lines[1] = platform::CountedStr<40>("changed");
    app::StoreDescriptionLines(t, platform::CountedStr<7>("CAT"), lines);
    store::TAClose(t);
  }
  const Snapshot now = TakeSnapshot();
  std::string why;
  EXPECT_FALSE(Undo(false, 1, why));
  EXPECT_NE(why.find("were changed since"), std::string::npos) << why;
  EXPECT_EQ(TakeSnapshot(), now);
}

TEST_F(LevelHistoryTest, UndoOfADeleteKeepsWhatTheGameWroteSinceForOtherLevels) {
  Files();
  const Snapshot before = TakeSnapshot();
  kActs[2].run();  // delete 3: level 5 is now at 4
  // The game: a best score for level 1, a new first place on level 4.
  Bytes best = Read("TSBEST.DAT");
  // Level 1's score becomes 0x0111, or 273, low byte first.
  best[0] = 0x11, best[1] = 0x01;
  Write("TSBEST.DAT", best);
  Bytes scores = Read("TSSCR.DAT");
  const Bytes entry = level_test::Entry("04", "NEWCOMER", "77");
  // Offset 750 is the first place of level 4, the slot that level 5's entries moved into when
  // level 3 was deleted.
  std::copy(entry.begin(), entry.end(), scores.begin() + 3 * 10 * level_test::kEntryBytes);
  Write("TSSCR.DAT", scores);
  const Snapshot played = TakeSnapshot();

  std::string why;
  ASSERT_TRUE(Undo(false, 1, why)) << why;
  // Built from the state before the delete plus the two game writes. The new entry is expected at
  // offset 1000, the first place of level 5, still with "04" in its level field.
  Snapshot expected = before;
  expected["TSBEST.DAT"][0] = 0x11, expected["TSBEST.DAT"][1] = 0x01;
  std::copy(entry.begin(), entry.end(), expected["TSSCR.DAT"].begin() + 4 * 10 * level_test::kEntryBytes);
  EXPECT_EQ(TakeSnapshot(), expected) << "the new place moves up with its level, unchanged";

  ASSERT_TRUE(Undo(true, 1, why)) << why;
  // The redo must carry the game's writes back down too, so the result is the played state and not
  // merely the one right after the delete.
  EXPECT_EQ(TakeSnapshot(), played);
}

TEST_F(LevelHistoryTest, AnUndoThatWouldLoseAChangeSaysSoAndChangesNothing) {
  // A change made behind the history's back and a piece of text the refusal must contain, so that
  // the user learns which file or level stands in the way.
  struct Conflict {
    const char* name;
    void (*change)();
    const char* said;
  };
  const Conflict kConflicts[] = {
      {"the game wrote to level 99, which the undo drops",
       [] {
         Bytes scores = TempDir::Read("TSSCR.DAT");
         // Changes one byte in the name of level 99's first entry, which is a default one after
         // the delete. Moving the levels up again would push it off the end of the scoreboard. Xor
         // with 1 makes sure that the byte really differs.
         scores[98 * 10 * level_test::kEntryBytes + 5] ^= 1;
         TempDir::Write("TSSCR.DAT", scores);
       },
       "level 99"},
      {"the grid file changed", [] { TempDir::Write("TSGRIDS.DAT", level_test::GridBytes(2)); },
       "TSGRIDS.DAT was changed since"},
      {"a move file changed", [] { TempDir::Write(app::MoveFileName(4), {1, 2, 3}); }, "TSMOVE04.DAT"},
  };
  for (const Conflict& c : kConflicts) {
    SCOPED_TRACE(c.name);
    Files();
    kActs[2].run();  // delete 3
    c.change();
    // Taken after the outside change, because that change has to survive the refused undo too.
    const Snapshot now = TakeSnapshot();
    std::string why;
    EXPECT_FALSE(Undo(false, 1, why));
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
    EXPECT_EQ(TakeSnapshot(), now);
    EXPECT_EQ(app::ReadHistory().Entries.size(), 1u) << "a refused undo records nothing";
  }
}

TEST_F(LevelHistoryTest, AHistoryDamagedOrMissingLimitsUndoAndNothingElse) {
  struct Damage {
    const char* name;
    void (*apply)();
    const char* problem;  // what the history's check says; empty for none
  };
  const Damage kDamage[] = {
      {"missing", [] { std::filesystem::remove_all(app::kHistoryDir); }, ""},
      {"newest act cut short",
       [] {
         const std::string act = std::string(app::kHistoryDir) + "/ACT000002";
         Bytes b = TempDir::Read(act);
         b.resize(b.size() / 2);
         TempDir::Write(act, b);
       },
       "ACT000002: damaged"},
      {"newest act with a byte changed",
       [] {
         const std::string act = std::string(app::kHistoryDir) + "/ACT000002";
         Bytes b = TempDir::Read(act);
         // The length stays the same, so the damage shows in the content and not in the size.
         b[b.size() / 2] ^= 0x20;
         TempDir::Write(act, b);
       },
       "ACT000002: damaged"},
      {"an act that names a file outside the folder's own",
       [] {
         const std::string act = std::string(app::kHistoryDir) + "/ACT000002";
         Bytes b = TempDir::Read(act);
         // Both texts have the same length, so the name is overwritten in place and the rest of
         // the act keeps its layout.
         const std::string from = "file\tTSGRIDS.DAT", to = "file\t../GRIDS.DA";
         auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
         ASSERT_NE(at, b.end());
         std::copy(to.begin(), to.end(), at);
         // With the sum right again, the act can only be refused for the name it holds.
         Resum(b);
         TempDir::Write(act, b);
       },
       "ACT000002: damaged"},
      {"the folder a link to another",
       [] {
         // The acts stay intact at the new place and can be reached through the link, so it is the
         // link itself that must be refused.
         std::filesystem::rename(app::kHistoryDir, "elsewhere");
         std::filesystem::create_directory_symlink("elsewhere", app::kHistoryDir);
       },
       "not a folder"},
      {"a file where the folder goes",
       [] {
         std::filesystem::remove_all(app::kHistoryDir);
         TempDir::Write(app::kHistoryDir, {1, 2, 3});
       },
       "not a folder"},
  };
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.name);
    Files();
    // Two acts, so that damage to the newer one shows whether undo would skip it and go on to the
    // older. It must not, because act 1 can only be undone from the state it left.
    kActs[2].run();  // act 1: delete 3
    kActs[1].run();  // act 2: modify 3
    d.apply();
    ASSERT_NO_FATAL_FAILURE(ExpectHistoryProblem(d.problem));
    const Snapshot now = TakeSnapshot();
    std::string why;
    // Refused in the missing case as well, where there is simply no act left.
    EXPECT_FALSE(Undo(false, 1, why));
    EXPECT_EQ(TakeSnapshot(), now);

    // The editor goes on: a Delete still works.
    app::Editor().LevelText = "01";
    app::DeleteLevel();
    // Four levels remained after act 1 and act 2 only changed one. Deleting the first leaves the
    // last three, which began at byte 120.
    EXPECT_EQ(Read("TSGRIDS.DAT"), level_test::Slice(now.at("TSGRIDS.DAT"), 120, 3 * 120));
    // Asked before the folder test, because is_directory follows links and would answer true for
    // this one too.
    if (std::filesystem::is_symlink(app::kHistoryDir)) {
      int kept = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("elsewhere")) ++kept;
      EXPECT_EQ(kept, 2) << "nothing is written through the link";
    } else if (std::filesystem::is_directory(app::kHistoryDir)) {
      // and is recorded where the folder can take it, and undone again.
      ASSERT_TRUE(Undo(false, 1, why)) << why;
      EXPECT_EQ(TakeSnapshot(), now);
    }
  }
}

// The word log damaged, missing, or a link: undo goes no further than it
// can tell, and the editor's saves go on, never through the link.
TEST_F(LevelHistoryTest, AWordLogDamagedOrMissingLimitsUndoAndNothingElse) {
  // As with the damaged acts, but an empty problem here also means that undo has to work once the
  // next save has been made.
  const struct {
    const char* name;
    void (*apply)();
    const char* problem;  // empty: none, and the level act is undone
  } kDamage[] = {
      {"missing", [] { std::filesystem::remove(app::kWordLogName); }, ""},
      {"cut short",
       [] {
         Bytes b = TempDir::Read(app::kWordLogName);
         // Cuts inside the last record, so the log ends in the middle of a save.
         b.resize(b.size() - 9);
         TempDir::Write(app::kWordLogName, b);
       },
       "WORDS: damaged at byte"},
      {"a link",
       [] {
         std::filesystem::rename(app::kWordLogName, "elsewhere");
         // A relative link is resolved from the folder that holds it, hence the step up to reach
         // the file beside the history folder.
         std::filesystem::create_symlink("../elsewhere", app::kWordLogName);
       },
       "cannot be read"},
  };
  for (const auto& d : kDamage) {
    SCOPED_TRACE(d.name);
    Files();
    kActs[2].run();  // act 1: delete 3
    SaveWord("CAT", {"A cat"});
    d.apply();
    ASSERT_NO_FATAL_FAILURE(ExpectHistoryProblem(d.problem));
    std::string why;
    // A log that cannot be read in full may hide a later save, so even the level act is not
    // undone.
    if (*d.problem != 0) {
      const Snapshot now = TakeSnapshot();
      EXPECT_FALSE(Undo(false, 1, why));
      EXPECT_EQ(TakeSnapshot(), now);
    }
    // Read after the damage and before the next save, so any byte written through the link would
    // show as a difference.
    const Bytes elsewhere = std::filesystem::exists("elsewhere") ? TempDir::Read("elsewhere") : Bytes{};
    SaveWord("CAT", {"A cat", "again"});
    {
      // Opens the table directly to see what reached it, whatever became of the log.
      store::StoreStartUp();
      store::Table t;
      store::TAOpen(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName, app::kDescKeyLength);
      app::DescriptionLines lines;
      app::LoadDescriptionLines(t, platform::CountedStr<7>("CAT"), lines);
      store::TAClose(t);
      EXPECT_EQ(lines[2].Str(), "again") << "the save goes on";
    }
    if (std::filesystem::is_symlink(app::kWordLogName)) {
      EXPECT_EQ(TempDir::Read("elsewhere"), elsewhere) << "nothing is written through the link";
    }
    // The first save of CAT was lost with the log, so the two acts left to undo are the delete and
    // the latest save.
    if (*d.problem == 0) {
      // The new save is recorded in a log of its own, and both acts undone.
      ASSERT_TRUE(Undo(false, 2, why)) << why;
    }
  }
}

TEST_F(LevelHistoryTest, TheHistoryKeepsItsBoundAndNamesTheOldestGone) {
  Files();
  // Three acts more than the history holds. The same swap is repeated, so each act is valid and
  // the files alternate between two states.
  for (int i = 0; i < app::kHistoryMaxActs + 3; ++i) {
    app::Editor().SwapLevelText = "01";
    app::Editor().LevelText = "02";
    app::SwapLevels();
  }
  const app::HistoryView view = app::ReadHistory();
  ASSERT_EQ(view.Entries.size(), static_cast<std::size_t>(app::kHistoryMaxActs));
  // Acts 1 to 3 have gone, and the numbers of the others do not move down to fill their place.
  EXPECT_EQ(view.Entries.front().Seq, 4u);
  std::string why;
  EXPECT_TRUE(Undo(false, app::kHistoryMaxActs, why)) << why;
  EXPECT_FALSE(Undo(false, 1, why));
  EXPECT_NE(why.find("0 acts to undo"), std::string::npos) << why;
}

TEST_F(LevelHistoryTest, AnUndoKilledBeforeAnyFileChangeIsWholeOrNotDoneAtAll) {
  int kills = 0;
  // Each round sets everything up again and kills the undo one file change later. The loop ends
  // when n exceeds the number of changes and the child runs to its end.
  for (int64_t n = 1;; ++n) {
    Files();
    const Snapshot before = TakeSnapshot();
    kActs[2].run();  // delete 3 with move files to rename back
    const Snapshot after = TakeSnapshot();
    // The kill has to hit a separate process. The child works in the same folder, so the parent
    // finds the files just as the kill left them.
    const testing_support::ChildEnd end = testing_support::RunInChild(
        [n] {
          platform::ArmKillBeforeChange(n);
          std::string why;
          // Status 3 tells an undo that was refused from one that finished, and _Exit leaves
          // without running the test program's exit handlers.
          if (!Undo(false, 1, why)) std::_Exit(3);
        },
        20);
    if (end.exited) {
      ASSERT_EQ(end.status, 0) << end.Describe();
      EXPECT_EQ(TakeSnapshot(), before);
      break;
    }
    ASSERT_EQ(end.signal, SIGKILL) << end.Describe();
    ++kills;
    // The folder is judged only after recovery, since between a kill and the next start it may be
    // half changed.
    ASSERT_NO_FATAL_FAILURE(RecoverAsTheNextStart());
    const Snapshot now = TakeSnapshot();
    const app::HistoryView view = app::ReadHistory();
    EXPECT_TRUE(app::HistoryProblems(view).empty()) << "kill before change " << n;
    // Files and history have to agree: either the act still counts as done and its result stands,
    // or it counts as undone and the old bytes are back.
    if (now == after) {
      EXPECT_EQ(view.Done.size(), 1u) << "kill before change " << n << ": not undone, still to undo";
    } else {
      EXPECT_EQ(now, before) << "kill before change " << n << ": " << Names(now);
      EXPECT_EQ(view.Undone.size(), 1u) << "kill before change " << n << ": undone, and recorded";
    }
    // Stops the loop if the child never gets to finish.
    ASSERT_LT(n, 100);
  }
  // Without a lower bound the test would pass even if no kill ever struck, because the first child
  // would simply exit.
  EXPECT_GE(kills, 8);
  std::printf("undos killed: %d\n", kills);
}

TEST_F(LevelHistoryTest, AnActKilledBeforeAnyFileChangeKeepsItsRecordExactlyWhenItHappened) {
  int kills = 0;
  for (int64_t n = 1;; ++n) {
    Files();
    const Snapshot before = TakeSnapshot();
    const testing_support::ChildEnd end = testing_support::RunInChild(
        [n] {
          platform::ArmKillBeforeChange(n);
          // The same sweep over the act itself, which has to write its record as well as the level
          // files.
          kActs[2].run();  // delete 3
        },
        20);
    if (end.exited) {
      ASSERT_EQ(end.status, 0) << end.Describe();
      break;
    }
    ASSERT_EQ(end.signal, SIGKILL) << end.Describe();
    ++kills;
    ASSERT_NO_FATAL_FAILURE(RecoverAsTheNextStart());
    const app::HistoryView view = app::ReadHistory();
    EXPECT_TRUE(app::HistoryProblems(view).empty()) << "kill before change " << n;
    // The files decide which answer is right: unchanged files demand an empty history, and changed
    // ones a single act.
    if (TakeSnapshot() == before) {
      EXPECT_TRUE(view.Entries.empty()) << "kill before change " << n << ": not done, not recorded";
    } else {
      ASSERT_EQ(view.Done.size(), 1u) << "kill before change " << n << ": done, and recorded";
      std::string why;
      // Being listed is not enough. The record must hold all that is needed to bring back the
      // earlier bytes.
      ASSERT_TRUE(Undo(false, 1, why)) << why;
      EXPECT_EQ(TakeSnapshot(), before) << "kill before change " << n;
    }
    ASSERT_LT(n, 100);
  }
  EXPECT_GE(kills, 8);
  std::printf("deletes killed: %d\n", kills);
}

}  // namespace
