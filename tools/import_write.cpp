/*
 * Replaces the grid file and both description table files as one recorded change. The table is
 * first built in a scratch directory, from copies of the present files when they are sound and
 * from nothing otherwise, and read back into memory. Only then, with the process back in the level
 * folder, are the three files handed to the commit. The table code works on bare file names, so
 * the current directory decides which files it touches, and the order of copying, entering and
 * leaving matters.
 */
#include "tools/import_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/description_lines.h"
#include "app/level_history.h"
#include "app/level_transaction.h"
#include "app/word_acts.h"
#include "platform/files.h"
#include "store/status.h"
#include "store/table.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

}  // namespace

// A fatal stop of the store leaves the scratch directory (and its report) in
// the system's temporary directory, never in the level folder.
ScratchDir::~ScratchDir() {
  // Going back comes before the removal, and restores the directory that later relative names are
  // resolved against. A negative home means the scratch directory was never entered.
  if (home >= 0) {
    (void)!::fchdir(home);
    ::close(home);
  }
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!dir.empty()) fs::remove_all(dir, ec);
}

// mkdtemp writes the final name into the pattern itself. dir is set only on success, so after a
// failure the destructor has nothing to remove.
bool ScratchDir::Make(const std::string& stem, std::string& failure) {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / (stem + ".XXXXXX")).string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) return failure = "a scratch directory cannot be made", false;
  dir = pattern;
  return true;
}

// Keeps the old directory as an open descriptor, which the destructor uses to return. The change
// of directory holds for the whole process, so relative names mean scratch files until then.
bool ScratchDir::Enter(std::string& failure) {
  home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || ::chdir(dir.c_str()) != 0) return failure = "the scratch directory cannot be entered", false;
  return true;
}

// Opening the table and closing it again is all that is needed to bring a pending journal into the
// files. Without a data file there is nothing to settle, and that counts as success.
bool SettleTable(std::string& failure) {
  if (!platform::NameTaken(app::kDescDataFileName)) return true;
  store::StoreStartUp();
  store::Table t;
  // The journal's part of the word log is replayed with the table.
  app::UseWordLog(t);
  store::TAOpen(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
                app::kDescKeyLength);
  if (!store::Status().StoreOk) {
    failure = std::string(app::kDescDataFileName) + ", " + app::kDescIndexFileName + ": cannot be opened";
    return false;
  }
  store::TAClose(t);
  return true;
}

namespace {

// The source may be spelled in any case on disk, but the copy gets exactly the given name, which
// BuildTable then opens.
bool CopyInto(const std::string& name, const std::string& dir, std::string& failure) {
  std::error_code ec;
  fs::copy_file(platform::ResolveFileName(name), dir + "/" + name, fs::copy_options::overwrite_existing, ec);
  if (ec) failure = name + ": cannot be copied: " + ec.message();
  return !ec;
}

// Builds the new table in the scratch directory (the current directory
// while it runs) and reads back its two files.
bool BuildTable(const std::map<std::string, DescriptionLines>& words, const TableFacts& table,
                bool existing, std::vector<uint8_t>& data, std::vector<uint8_t>& index,
                std::string& failure) {
  store::StoreStartUp();
  store::Table t;
  if (existing)
    store::TAOpen(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
                  app::kDescKeyLength);
  else
    store::TACreate(t, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
                    app::kDescKeyLength);
  if (!store::Status().StoreOk) {
    failure = std::string(app::kDescDataFileName) + ", " + app::kDescIndexFileName +
              ": cannot be made in the scratch directory";
    return false;
  }
  // Thrown away on failure: no journal, and no flush but the close's.
  store::TAWithoutJournal(t);
  // Keys the text does not hold go first, then every word's lines.
  for (const TableLine& l : table.lines) {
    // A key is a word followed by its line digit: "CAT2" splits into "CAT" and '2', and is kept
    // only if the new lines[1] of CAT is not empty. An empty key gives digit 0 and is deleted.
    const std::string word = l.key.substr(0, l.key.empty() ? 0 : l.key.size() - 1);
    const auto it = words.find(word);
    const char d = l.key.empty() ? 0 : l.key.back();
    if (it != words.end() && d >= '1' && d <= '9' && !it->second[d - '1'].empty()) continue;
    store::TableKey key(l.key);
    store::TADelete(t, key);
  }
  for (const auto& [word, lines] : words) {
    app::DescriptionLines stored;
    // The stored lines are indexed by their digit, the text's from zero, so lines[0] goes to
    // stored[1].
    for (int d = 0; d < kDescriptionLines; ++d) stored[d + 1] = lines[d];
    app::StoreDescriptionLines(t, platform::CountedStr<7>(word), stored);
  }
  // Must come before the files are read back, since the close does the only flush.
  store::TAClose(t);
  int code = platform::ReadWholeFile(app::kDescDataFileName, data);
  if (code == 0) code = platform::ReadWholeFile(app::kDescIndexFileName, index);
  if (code != 0) failure = "the new table cannot be read back: " + platform::ResultCodeText(code);
  return code == 0;
}

}  // namespace

int WriteImportWhole(const std::vector<app::LevelBlock>& levels,
                     const std::map<std::string, DescriptionLines>& words, const TableFacts& table,
                     const std::string& what, std::string& failure) {
  // The scratch steps report a plain kAccessDenied whatever went wrong; the real cause is in the
  // failure text. Settling comes first so that the copies taken below include any journalled
  // changes.
  if (!SettleTable(failure)) return platform::kAccessDenied;
  // A missing or broken table is not copied; a new one is created and takes its place.
  const bool existing = table.state == TableState::kSound;
  std::vector<uint8_t> data, index;
  {
    // The block ends before the commit on purpose: leaving it returns the process to the level
    // folder, where the names in the change belong.
    ScratchDir scratch;
    if (!scratch.Make("tessarin-import", failure)) return platform::kAccessDenied;
    if (existing && (!CopyInto(app::kDescDataFileName, scratch.dir, failure) ||
                     !CopyInto(app::kDescIndexFileName, scratch.dir, failure)))
      return platform::kAccessDenied;
    if (!scratch.Enter(failure)) return platform::kAccessDenied;
    if (!BuildTable(words, table, existing, data, index, failure)) return platform::kAccessDenied;
  }

  app::GridImage image;
  image.Levels = levels;
  app::LevelChange change;
  // All three files go into one change, so the grid and the descriptions cannot end up from
  // different imports.
  change.Replaces.push_back({app::kGridFileName, app::EncodeGrid(image)});
  change.Replaces.push_back({app::kDescDataFileName, std::move(data)});
  change.Replaces.push_back({app::kDescIndexFileName, std::move(index)});
  app::ActInfo info;
  info.What = what;
  info.UndoText = "the levels and descriptions as they were";
  app::ChangeFailure why;
  // A failure after the commit point still returns the code, but the text then says that the next
  // start finishes the change.
  if (int code = app::CommitRecordedChange(change, info, why)) {
    failure = why.File + ": cannot be written (" + why.Operation + "): " + platform::ResultCodeText(code) +
              (why.Committed ? "; the change is finished at the next start" : "; nothing written");
    return code;
  }
  return 0;
}

}  // namespace tool
