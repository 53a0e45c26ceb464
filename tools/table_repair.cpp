/*
 * Rebuilds a description table that fails its check and replaces its two files, with an optional
 * cut of the grid file, through one CommitHeld call. Data goes from the salvage through a table
 * built in a scratch directory into byte vectors, which join the change as replacements. Before
 * the commit the damaged files are copied, not moved, so a refusal up to that point leaves them
 * under their own names. The lock is taken before anything is read and stays held to the end, so
 * the files examined are the files replaced.
 */
#include "tools/table_repair.h"

#include <cstdio>
#include <set>

#include "app/level_format.h"
#include "app/level_history.h"
#include "app/level_io.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "store/salvage.h"
#include "store/status.h"
#include "store/table.h"
#include "tools/commands.h"
#include "tools/dir_files.h"
#include "tools/import_write.h"
#include "tools/level_rules.h"

namespace tool {

namespace {

// The new table's two files, made by the table layer from the salvage.
bool BuildTable(const store::Salvage& s, std::vector<uint8_t>& data, std::vector<uint8_t>& index,
                std::string& failure) {
  // The table layer gets bare file names, so the scratch directory must be entered before
  // TACreate, or the new table would take the damaged one's place. RepairCommand uses the same
  // bare names afterwards for the damaged files, so it relies on the scratch directory being left
  // again when this scope ends.
  ScratchDir scratch;
  if (!scratch.Make("tessarin-repair", failure) || !scratch.Enter(failure)) return false;
  store::StoreStartUp();
  store::Table t;
  store::TACreate(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
                  app::kDescKeyLength);
  if (!store::Status().StoreOk) return failure = "a new table cannot be made", false;
  store::TAWithoutJournal(t);
  for (const store::SalvagedLine& l : s.lines) {
    store::TableKey key(l.key);
    store::TAWrite(t, l.record.data(), key);
  }
  // Closed before the files are read as plain bytes, so that nothing is read from a table still
  // open for writing.
  store::TAClose(t);
  int code = platform::ReadWholeFile(app::kDescDataFileName, data);
  if (code == 0) code = platform::ReadWholeFile(app::kDescIndexFileName, index);
  if (code != 0) return failure = "the new table cannot be read back: " + CodeText(code), false;
  return true;
}

// The first n for which neither TSDESC.DAT.n nor TSDESC.IDX.n is taken.
int FreeKeepNumber() {
  // The journal's name must be free too, because RepairCommand moves TSDESC.JNL aside under the
  // same number. With TSDESC.DAT.1 and TSDESC.JNL.2 taken, the result is 3.
  for (int n = 1;; ++n)
    if (!platform::NameTaken(std::string(app::kDescDataFileName) + "." + std::to_string(n)) &&
        !platform::NameTaken(std::string(app::kDescIndexFileName) + "." + std::to_string(n)) &&
        !platform::NameTaken("TSDESC.JNL." + std::to_string(n)))
      return n;
}

// Copies a file to its numbered name and leaves the original in place. When the length reported
// differs from the bytes read, no copy is written, since a shortened one would pass for the whole
// file.
bool Keep(const std::string& name, int n) {
  std::vector<uint8_t> bytes;
  int64_t length = 0;
  if (platform::ReadFileStart(name, platform::kWholeFileLimit * 16, bytes, length) != 0 ||
      length != static_cast<int64_t>(bytes.size()))
    return false;
  return platform::ReplaceFile(name + "." + std::to_string(n), bytes) == 0;
}

// Words of the levels that have no line in the salvaged table.
std::set<std::string> WordsWithoutLines(const store::Salvage& s) {
  // A key is the word and one more character, so dropping the last character gives the word, and
  // several lines of one word become a single entry.
  std::set<std::string> have, missing;
  for (const store::SalvagedLine& l : s.lines) have.insert(l.key.substr(0, l.key.size() - 1));
  for (const TextLevel& level : UnpackLevels(ReadGrid().levels))
    for (const std::string& w : EndWords(level.end))
      if (!have.count(w)) missing.insert(w);
  return missing;
}

}  // namespace

// Gathers replacements in `change` and writes them at the end. `keep` stays 0 unless the table was
// rebuilt, and the later steps test it for that. The result is kDone also when there was nothing
// to repair.
int RepairCommand(bool grid) {
  platform::DirLock lock;
  if (!LockForWriting(lock)) return kRefused;
  // The loop returns in its first pass, so one leftover is enough to refuse, and just the first is
  // named.
  for (const std::string& name : FindLeftovers()) {
    Complain(name + ": left by an interrupted run; start the editor once first; nothing repaired");
    return kRefused;
  }

  app::LevelChange change;
  std::string what;
  // One of the two names is enough: a table with a file missing is checked as well, not taken for
  // absent. When both are missing there are no problems and nothing is rebuilt.
  const bool tablePresent = platform::NameTaken(app::kDescDataFileName) ||
                            platform::NameTaken(app::kDescIndexFileName);
  const std::vector<std::string> problems =
      tablePresent ? store::CheckTableFiles(app::kDescDataFileName, app::kDescRecordSize,
                                            app::kDescIndexFileName, app::kDescKeyLength)
                   : std::vector<std::string>{};
  int keep = 0;
  const bool journal = platform::NameTaken("TSDESC.JNL");
  if (!problems.empty()) {
    const store::Salvage s = store::SalvageTable(app::kDescDataFileName, app::kDescRecordSize,
                                                 app::kDescIndexFileName, app::kDescKeyLength);
    if (!s.problem.empty()) {
      Complain(s.problem + "; nothing repaired");
      return kRefused;
    }
    std::vector<uint8_t> data, index;
    std::string failure;
    if (!BuildTable(s, data, index, failure)) {
      Complain(failure + "; nothing repaired");
      return kRefused;
    }
    // One number serves both files and the journal, so that what is kept together can be told by
    // its suffix. Copies made before a later refusal stay, and the next run then takes a higher
    // number.
    keep = FreeKeepNumber();
    if (!Keep(app::kDescDataFileName, keep) || !Keep(app::kDescIndexFileName, keep)) {
      Complain("the damaged table cannot be kept beside the new one; nothing repaired");
      return kRefused;
    }
    std::printf("saved %zu lines from %d sound index pages (%d unreadable)\n", s.lines.size(),
                s.pagesSound, s.pagesBad);
    if (s.recordsUnnamed > 0)
      std::printf("lost %lld lines of the data file that no readable key names\n",
                  static_cast<long long>(s.recordsUnnamed));
    std::set<std::string> lostWords;
    for (const std::string& k : s.lostKeys) lostWords.insert(k.substr(0, k.size() - 1));
    for (const std::string& w : lostWords) std::printf("lost a line of %s (its record is gone)\n", w.c_str());
    const std::set<std::string> without = WordsWithoutLines(s);
    if (!without.empty()) {
      std::string list;
      for (const std::string& w : without) list += " " + w;
      std::printf("words of the levels without a line now:%s\n", list.c_str());
    }
    change.Replaces.push_back({app::kDescDataFileName, std::move(data)});
    change.Replaces.push_back({app::kDescIndexFileName, std::move(index)});
    what = "repair table (" + std::to_string(s.lines.size()) + " lines saved)";
  } else if (tablePresent) {
    std::printf("the description table is sound: nothing to repair\n");
  }

  const GridFacts g = ReadGrid();
  // What lies past the whole levels is the partial one: a file of two levels and 30 bytes more has
  // 30 bytes beyond `whole`.
  const int64_t whole = static_cast<int64_t>(g.levels.size()) * kLevelBytes;
  if (g.file.present && g.file.bytes > whole) {
    if (grid) {
      app::GridImage image;
      // The cut is a file encoded anew from the whole levels alone; the bytes after them are
      // simply not carried over.
      image.Levels = g.levels;
      change.Replaces.push_back({app::kGridFileName, app::EncodeGrid(image)});
      std::printf("%s: the partial level at its end (%lld bytes) is cut\n", app::kGridFileName,
                  static_cast<long long>(g.file.bytes - whole));
      what += std::string(what.empty() ? "" : ", ") + "cut the grid file's partial level";
    } else {
      std::printf("%s ends in a partial level (%lld bytes): `repair --grid` cuts it\n",
                  app::kGridFileName, static_cast<long long>(g.file.bytes - whole));
    }
  }
  if (change.Replaces.empty()) return kDone;

  // A journal of the damaged files belongs to them, never to the new ones.
  if (keep > 0 && journal) {
    // Moved before the commit, so that the new files do not stand beside the old journal. When
    // just the grid is cut, `keep` is 0 and the journal stays with its table.
    if (int c = platform::FileRename("TSDESC.JNL", "TSDESC.JNL." + std::to_string(keep))) {
      Complain("TSDESC.JNL cannot be kept aside: " + CodeText(c) + "; nothing repaired");
      return kRefused;
    }
  }
  app::ActInfo info;
  info.What = what;
  info.UndoText = "the damaged files come back";
  app::ChangeFailure fail;
  // A failure can come after the change was committed. The status is kRefused then too, and the
  // message tells the two cases apart.
  const int code = CommitHeld(change, &info, fail);
  if (code != platform::kFileOk) {
    Complain(fail.File + ": " + fail.Operation + " failed: " + CodeText(code) +
             (fail.Committed ? "; the change is finished at the next start" : "; nothing repaired"));
    return kRefused;
  }
  if (keep > 0)
    std::printf("the damaged files are kept as %s.%d and %s.%d\n", app::kDescDataFileName, keep,
                app::kDescIndexFileName, keep);
  return kDone;
}

}  // namespace tool
