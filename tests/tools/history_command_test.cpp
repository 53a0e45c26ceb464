// history, undo, redo and repair run as the program on real files: the
// tool's own acts each undone to the bytes before them and redone to the
// bytes after; the listing; and repair of tables damaged three ways, each
// ending with `check` passing and the lines counted right.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/word_save.h"
#include "tests/tools/run_program.h"
#include "tests/tools/tool_fixture.h"

namespace {

using tool_tests::kDemo;
using tool_tests::Tool;
using tool_tests::Snapshot;
using tool_tests::MakeDemo;

namespace fs = std::filesystem;
using testing_support::TempDir;
using tool_tests::ProgramEnd;
using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;

// 16 * 17 + 5 is 277 bytes, so page 1 starts at byte 277 and page 2 at byte 554.
constexpr int kPage = 16 * (8 + 9) + 5;  // an index page of key length 8
constexpr int kRecord = 54;              // a description record




// The number in "N lines" of `words`.
int StoredLines() {
  const ProgramEnd words = Tool("words");
  // Starts at size - 2 to step over the final newline and find the one before the last line. In
  // "a\n52 lines\n" that is index 1, so the text from index 2 is read and stoi stops after 52. If
  // there is only one line, rfind finds nothing and reading starts at 0.
  const std::size_t at = words.out.rfind('\n', words.out.size() - 2);
  return std::stoi(words.out.substr(at == std::string::npos ? 0 : at + 1));
}

struct ToolAct {
  const char* name;
  int setUp;  // 0 nothing, 1 init, 2 the demo set
  const char* args;
  const char* listed;  // the newest line of `history`
};

// The set-up differs because init starts from an empty directory, import needs a set to fill, and
// move and scramble need levels to work on. The inner quotes keep a source path with spaces
// together as one argument.
const ToolAct kToolActs[] = {
    {"init", 0, "init", "init"},
    {"import", 1, "import '" TT_SOURCE_DIR "/examples/demo.txt'", "import "},
    {"move", 2, "move 2 5", "move level 2 to 5"},
    {"scramble", 2, "scramble 3 --seed 7", "scramble level 3"},
};

TEST(FilesToolHistory, EachActUndoneGivesBackTheBytesBeforeItAndRedoneThoseAfter) {
  for (const ToolAct& act : kToolActs) {
    SCOPED_TRACE(act.name);
    // A new directory for each act, so that the history holds only this act and its set-up, and
    // one undo must land exactly on the first snapshot.
    TempDir dir;
    if (act.setUp == 1) {
      ASSERT_EQ(Tool("init").status, 0);
    } else if (act.setUp == 2) {
      MakeDemo();
      TempDir::Write("TSMOVE02.DAT", {2, 2, 2});  // the game has played level 2
    }
    const Files before = Snapshot();
    const ProgramEnd run = Tool(act.args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Files after = Snapshot();
    // An act that changed nothing would pass the undo and redo comparisons without proving
    // anything.
    ASSERT_NE(after, before);

    const ProgramEnd listed = Tool("history");
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::size_t first = listed.out.find('\n');
    // The list runs from newest to oldest, so the act just made must be in the first line.
    EXPECT_NE(listed.out.substr(0, first).find(act.listed), std::string::npos) << listed.out;

    const ProgramEnd undone = Tool("undo");
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(Snapshot(), before);
    const ProgramEnd redone = Tool("redo");
    ASSERT_EQ(redone.status, 0) << redone.err;
    EXPECT_EQ(Snapshot(), after);
    if (act.setUp != 0) {  // init alone makes no grid file
      EXPECT_EQ(Tool("check --words /dev/null").status, 0);
    }
  }
}

TEST(FilesToolHistory, ListsNewestFirstSaysWhatUndoWouldDoAndRefusesBeyondIt) {
  TempDir dir;
  MakeDemo();
  ASSERT_EQ(Tool("move 1 3").status, 0);
  ASSERT_EQ(Tool("undo").status, 0);
  const std::string out = Tool("history").out;
  // The undo is itself listed and names act 3, the move. The two leading spaces in the other
  // searches matter: they find the move's own entry, not the words "move level 1 to 3" inside the
  // undo's line, which follow a number and a single space.
  const std::size_t undo = out.find("undo 3 move level 1 to 3"), move = out.find("  move level 1 to 3"),
                    import = out.find("import "), init = out.find("  init");
  ASSERT_NE(undo, std::string::npos) << out;
  EXPECT_LT(undo, move);
  EXPECT_LT(move, import);
  EXPECT_LT(import, init);
  EXPECT_NE(out.find("undone; redo puts it back"), std::string::npos) << out;
  EXPECT_NE(out.find("undo: removes TSSCR.DAT TSBEST.DAT"), std::string::npos) << out;
  // The init and the import can still be undone, while the undone move waits for redo.
  EXPECT_NE(out.find("2 to undo, 1 to redo"), std::string::npos) << out;

  const Files now = Snapshot();
  // Asking for three when two remain is refused outright with status 1; the two possible undos are
  // not made. The malformed commands below end with 2 instead.
  const ProgramEnd tooMany = Tool("undo 3");
  EXPECT_EQ(tooMany.status, 1);
  EXPECT_NE(tooMany.err.find("there are 2 acts to undo"), std::string::npos) << tooMany.err;
  EXPECT_EQ(Snapshot(), now);
  EXPECT_EQ(Tool("undo 0").status, 2);
  EXPECT_EQ(Tool("history 1").status, 2);
}

TEST(FilesToolHistory, ADamagedHistoryIsAWarningOfCheckAndStopsNoAct) {
  TempDir dir;
  MakeDemo();
  // Act 2 is the import, the newest act at this point. One byte added to its record is enough to
  // make it count as damaged.
  std::ofstream(".tessarin/ACT000002", std::ios::binary | std::ios::app) << "x";
  const ProgramEnd check = Tool("check --words /dev/null");
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find("warning: .tessarin/ACT000002: damaged act record"), std::string::npos)
      << check.out;
  // With --strict the same warning makes the check fail.
  EXPECT_EQ(Tool("check --strict --words /dev/null").status, 1);
  const ProgramEnd undo = Tool("undo");
  EXPECT_EQ(undo.status, 1);
  EXPECT_NE(undo.err.find("ACT000002 is damaged"), std::string::npos) << undo.err;
  ASSERT_EQ(Tool("move 1 2").status, 0) << "acts go on";
  // The new move has a whole record of its own on top of the damaged one, so undoing it does not
  // need the import's record.
  ASSERT_EQ(Tool("undo").status, 0) << "and the newest is undone";
}

// Descriptions saved in the editor after an import: undone first, then the
// import, each to the bytes before it; a damaged word log stops undo and
// is a warning of check.
TEST(FilesToolHistory, WordSavesAfterAnImportAreUndoneBeforeIt) {
  TempDir dir;
  ASSERT_EQ(Tool("init").status, 0);
  const Files initial = Snapshot();
  ASSERT_EQ(Tool("import '" + kDemo + "'").status, 0);
  const Files imported = Snapshot();
  testing_support::SaveWord("CAT", {"A cat", "that purrs"});
  // A word saved with no lines is still an act, listed with 0 lines and undone like the others.
  testing_support::SaveWord("OWL", {});
  const Files saved = Snapshot();
  ASSERT_NE(saved, imported);

  const std::string out = Tool("history").out;
  const std::size_t owl = out.find("describe OWL (0 lines)"), cat = out.find("describe CAT (2 lines)"),
                    import = out.find("import ");
  ASSERT_NE(owl, std::string::npos) << out;
  EXPECT_LT(owl, cat);
  EXPECT_LT(cat, import);
  // Init, import and the two saves make four acts.
  EXPECT_NE(out.find("4 to undo"), std::string::npos) << out;

  // Takes back OWL and then CAT, which leaves the bytes as the import wrote them; the next undo
  // takes back the import itself.
  ProgramEnd undo = Tool("undo 2");
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Snapshot(), imported);
  undo = Tool("undo");
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Snapshot(), initial);
  // Redoes the import and both saves in their first order, across the two kinds of act.
  ASSERT_EQ(Tool("redo 3").status, 0);
  EXPECT_EQ(Snapshot(), saved);
  const ProgramEnd sound = Tool("check --words /dev/null");
  EXPECT_EQ(sound.status, 0);
  // No mention of the history's directory means that neither the act records nor the word log drew
  // a warning.
  EXPECT_EQ(sound.out.find(".tessarin"), std::string::npos) << sound.out;

  std::ofstream(".tessarin/WORDS", std::ios::binary | std::ios::app) << "x";
  const ProgramEnd check = Tool("check --words /dev/null");
  EXPECT_NE(check.out.find("warning: .tessarin/WORDS: damaged at byte"), std::string::npos) << check.out;
  undo = Tool("undo");
  EXPECT_EQ(undo.status, 1);
  EXPECT_EQ(Snapshot(), saved);
}

// ---- repair -----------------------------------------------------------------

struct Damage {
  const char* name;
  // Works on files in the current directory, so it may run only once a TempDir holds a set. The
  // lambdas in the table capture nothing, which lets them serve as plain function pointers.
  void (*apply)();
  // The lines a salvage must find, counted from the damaged bytes by hand:
  // -1 for every line the table held.
  int (*expected)();
};

// Overwrites bytes in place and keeps the file's length; at plus the number of bytes must not pass
// the end, because the copy does not grow the vector.
void Patch(const std::string& name, std::size_t at, const Bytes& bytes) {
  Bytes b = TempDir::Read(name);
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  TempDir::Write(name, b);
}

const Damage kDamage[] = {
    {"index cut short",
     [] {
       Bytes b = TempDir::Read("TSDESC.IDX");
       // 1000 bytes keep pages 0 to 2 whole, 3 * 277 = 831, and leave 169 bytes of page 3.
       b.resize(1000);
       TempDir::Write("TSDESC.IDX", b);
     },
     // Pages 1 and 2 are whole; their item counts are their first bytes.
     [] {
       const Bytes b = TempDir::Read("TSDESC.IDX");
       return static_cast<int>(b[kPage] + b[2 * kPage]);
     }},
    {"free list broken",
     [] {
       uint8_t head[4];
       // Only the first four bytes of the data file change and the index is untouched, so every
       // line should be saved.
       platform::PutInt32(head, 99999);
       Patch("TSDESC.DAT", 0, Bytes(head, head + 4));
     },
     [] { return -1; }},
    {"pages out of order",
     [] {
       const Bytes b = TempDir::Read("TSDESC.IDX");
       // Both copies read from b, so the second still finds the old page 2 after the first has
       // overwritten it in swapped. The pages only change places, so no line is lost.
       Bytes swapped = b;
       std::copy(b.begin() + kPage, b.begin() + 2 * kPage, swapped.begin() + 2 * kPage);
       std::copy(b.begin() + 2 * kPage, b.begin() + 3 * kPage, swapped.begin() + kPage);
       TempDir::Write("TSDESC.IDX", swapped);
     },
     [] { return -1; }},
};

TEST(FilesToolRepair, EachDamagedTableIsSalvagedCountedAndThenChecksSound) {
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    MakeDemo();
    const int held = StoredLines();
    // More than 40 lines at 16 items a page need at least three pages, so there are real pages for
    // the damages to cut off or swap.
    ASSERT_GT(held, 40);
    d.apply();
    const Bytes damagedIndex = TempDir::Read("TSDESC.IDX");
    const Bytes damagedData = TempDir::Read("TSDESC.DAT");
    // Worked out after the damage and before the repair, because for the cut index the figure is
    // read from the damaged file; held was counted while the table was still whole.
    const int expected = d.expected() < 0 ? held : d.expected();
    ASSERT_EQ(Tool("check --words /dev/null").status, 1) << "the damage is found";

    const ProgramEnd repaired = Tool("repair");
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_NE(repaired.out.find("saved " + std::to_string(expected) + " lines"), std::string::npos)
        << repaired.out;
    if (expected < held) {
      EXPECT_NE(repaired.out.find("lost " + std::to_string(held - expected) + " lines"), std::string::npos)
          << repaired.out;
    }
    std::printf("%s: %s", d.name, repaired.out.c_str());

    const ProgramEnd check = Tool("check --words /dev/null");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(StoredLines(), expected);
    EXPECT_EQ(TempDir::Read("TSDESC.IDX.1"), damagedIndex) << "the damaged files are kept";
    EXPECT_EQ(TempDir::Read("TSDESC.DAT.1"), damagedData);
    // A second repair must also add no act to the history, or the undo below would not reach the
    // first one.
    EXPECT_EQ(Tool("repair").out, "the description table is sound: nothing to repair\n");

    // The repair is an act: undo gives the damaged table back.
    ASSERT_EQ(Tool("undo").status, 0);
    EXPECT_EQ(TempDir::Read("TSDESC.IDX"), damagedIndex);
  }
}

TEST(FilesToolRepair, CutsAPartialLevelOnlyWhenAskedAndRefusesBesideAnEditor) {
  TempDir dir;
  MakeDemo();
  const Bytes grid = TempDir::Read("TSGRIDS.DAT");
  Bytes partial = grid;
  // Adds 50 bytes of value 7, fewer than the 120 of a whole level.
  partial.insert(partial.end(), 50, 7);
  TempDir::Write("TSGRIDS.DAT", partial);

  {
    // Held only within this block; the repairs after it need the directory free.
    platform::DirLock lock;  // as an editor working here holds it
    long holder = 0;
    ASSERT_EQ(platform::TakeDirLock(lock, ".", holder), platform::kFileOk);
    const ProgramEnd refused = Tool("repair --grid");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("in use by another program"), std::string::npos) << refused.err;
  }
  const ProgramEnd told = Tool("repair");
  EXPECT_EQ(told.status, 0);
  EXPECT_NE(told.out.find("ends in a partial level (50 bytes): `repair --grid` cuts it"), std::string::npos)
      << told.out;
  // Without --grid the partial level is only reported, and the extra bytes stay in the file.
  EXPECT_EQ(TempDir::Read("TSGRIDS.DAT"), partial);
  ASSERT_EQ(Tool("repair --grid").status, 0);
  EXPECT_EQ(TempDir::Read("TSGRIDS.DAT"), grid);
  EXPECT_EQ(Tool("check --words /dev/null").status, 0);
}

}  // namespace
