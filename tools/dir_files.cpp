#include "tools/dir_files.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "app/level_transaction.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "store/status.h"
#include "store/table.h"

namespace tool {

namespace {

// The description table's journal: committed changes in it are read as
// the next start will make them whole.
constexpr const char* kTableJournalName = "TSDESC.JNL";

bool HoldsBytes(const char* name) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::ResolveFileName(name), ec);
  return !ec && size > 0;
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// The store's checker shows keys as they are, and a line about neither
// file (a wrong key length) names none: its lines are given the file they
// are about and shown as text.
std::vector<std::string> CheckerLines(std::vector<std::string> lines) {
  for (std::string& l : lines) {
    const bool named = l.find(app::kDescIndexFileName) != std::string::npos ||
                       l.find(app::kDescDataFileName) != std::string::npos;
    l = Printable(named ? l : std::string(app::kDescIndexFileName) + ": " + l);
  }
  return lines;
}

}  // namespace

FilePrefix ReadFilePrefix(const std::string& name, int64_t limit) {
  FilePrefix out;
  const std::string path = platform::ResolveFileName(name);
  if (!platform::NameTaken(path)) return out;
  out.present = true;
  out.code = platform::ReadFileStart(path, limit, out.content, out.bytes);
  return out;
}

GridFacts ReadGrid() {
  GridFacts g;
  g.file = ReadFilePrefix(app::kGridFileName, kLevelBytes * app::kMaxLevel);
  if (g.file.code != 0) return g;
  // Only whole levels go to the codec; what the file holds beyond them is
  // judged from its length alone.
  g.file.content.resize(g.file.content.size() / kLevelBytes * kLevelBytes);
  g.levels = app::DecodeGrid(g.file.content).Levels;
  return g;
}

std::string GridMissing() {
  std::error_code ec;
  return std::string(app::kGridFileName) + ": missing in " +
         std::filesystem::current_path(ec).string() +
         ": no level set here (`import` writes one; the editor starts one empty)";
}

std::vector<TextLevel> UnpackLevels(const std::vector<app::LevelBlock>& blocks) {
  std::vector<TextLevel> levels(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i)
    app::UnpackLevel(blocks[i], levels[i].colours, levels[i].start, levels[i].end);
  return levels;
}

TableFacts ReadTable() {
  TableFacts t;
  // Reading never writes: every file is opened read-only, and a change the
  // journal still holds is seen as the next start will make it.
  const bool wasReadOnly = platform::FilesReadOnly();
  platform::SetFilesReadOnly(true);
  struct Restore {
    bool was;
    ~Restore() {
      store::EndTableView();
      platform::SetFilesReadOnly(was);
    }
  } restore{wasReadOnly};
  const bool data = platform::NameTaken(app::kDescDataFileName);
  const bool index = platform::NameTaken(app::kDescIndexFileName);
  if (!data && !index) return t;
  t.state = TableState::kBroken;
  if (!data || !index) {
    t.problems.push_back(std::string(data ? app::kDescIndexFileName : app::kDescDataFileName) +
                         ": missing, while " +
                         (data ? app::kDescDataFileName : app::kDescIndexFileName) +
                         " is there: the editor will not start");
    return t;
  }
  if (platform::DirLockHeldElsewhere("."))
    t.notes.push_back("an editor is at work in this directory: the descriptions are read as its last "
                      "change left them");
  std::string why;
  switch (store::BeginTableView(app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
                                app::kDescKeyLength, why)) {
    case store::TableView::kRefused:
      t.problems.push_back(platform::ResolveFileName(kTableJournalName) + ": " + why +
                           "; the editor will not start");
      return t;
    case store::TableView::kReplayed:
      t.notes.push_back(platform::ResolveFileName(kTableJournalName) +
                        ": holds changes that the next start of the editor makes whole; the "
                        "descriptions are read as they will be then");
      break;
    default: break;
  }
  store::StoreStartUp();
  t.problems = CheckerLines(store::CheckTableFiles(app::kDescDataFileName, app::kDescRecordSize,
                                                   app::kDescIndexFileName, app::kDescKeyLength));
  if (!t.problems.empty()) return t;
  store::Table table;
  store::TAOpen(table, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
                app::kDescKeyLength);
  if (!store::Status().StoreOk) {
    t.problems.push_back(std::string(app::kDescDataFileName) + ", " + app::kDescIndexFileName +
                         ": cannot be opened");
    return t;
  }
  TableLine line;
  store::TableKey key;
  for (;;) {
    store::TANext(table, line.record.data(), key);
    if (!store::Status().StoreOk) break;
    line.key = key.Str();
    t.lines.push_back(line);
  }
  store::TAClose(table);
  t.state = TableState::kSound;
  for (const std::string& n : t.notes) std::fprintf(stderr, "tessarin-files: %s\n", n.c_str());
  return t;
}

bool LineText(const app::DescRecord& record, std::string& text) {
  // The record starts with the line as a counted string of capacity 40: a
  // length byte beyond it is not a line the editor could have stored.
  if (record[0] > kDescriptionWidth) return false;
  text = app::UnpackDescriptionLine(record).Str();
  return IsDescriptionText(text);
}

std::map<std::string, DescriptionLines> WordLines(const std::vector<TableLine>& lines) {
  std::map<std::string, DescriptionLines> words;
  for (const TableLine& l : lines) {
    if (l.key.size() < 3) continue;
    const std::string word = l.key.substr(0, l.key.size() - 1);
    const char d = l.key.back();
    std::string text;
    if (!IsTableWord(word) || d < '1' || d > '9' || !LineText(l.record, text)) continue;
    words[word][d - '1'] = text;
  }
  return words;
}

std::vector<MoveFile> FindMoveFiles() {
  std::vector<MoveFile> found;
  std::vector<std::string> names;
  platform::ListDirectory(".", names);
  for (const std::string& name : names) {
    const std::string up = Upper(name);
    if (up.size() != 12 || up.compare(0, 6, "TSMOVE") != 0) continue;
    if (!std::isdigit(static_cast<unsigned char>(up[6])) ||
        !std::isdigit(static_cast<unsigned char>(up[7])))
      continue;
    const std::string ext = up.substr(8);
    if (ext != ".DAT" && ext != ".TMP") continue;
    found.push_back({name, (up[6] - '0') * 10 + (up[7] - '0'), ext == ".TMP"});
  }
  std::sort(found.begin(), found.end(),
            [](const MoveFile& a, const MoveFile& b) { return a.name < b.name; });
  return found;
}

std::vector<std::string> FindLeftovers() {
  std::vector<std::string> found;
  if (HoldsBytes(app::kIntentFileName)) found.push_back(platform::ResolveFileName(app::kIntentFileName));
  return found;
}

bool ReadWordList(const std::string& path, std::set<std::string>& words) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string w; std::getline(in, w);) {
    if (!w.empty() && w.back() == '\r') w.pop_back();
    // Only words a layout can hold are kept, so the set stays small.
    if (w.size() < 2 || w.size() > 7) continue;
    bool letters = true;
    for (char ch : w) letters = letters && std::isalpha(static_cast<unsigned char>(ch));
    if (letters) words.insert(Upper(w));
  }
  return !in.bad();
}

}  // namespace tool
