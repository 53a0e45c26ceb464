// tessarin-files: looks after the editor's files in the current directory
// without starting the editor.
//   check        checks the word description table's two files
//   levels       lists the levels of the grid file
//   words        lists the stored description lines
//   init-scores  creates an empty scoreboard and best-score file where missing
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/level_format.h"
#include "app/level_io.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "store/store_state.h"
#include "store/table.h"
#include "store/tree_check.h"

namespace {

constexpr const char* kUsage =
    "usage: tessarin-files COMMAND\n"
    "Works on the editor's files in the current directory.\n"
    "  check        check the word description table (TSDESC.DAT, TSDESC.IDX)\n"
    "  levels       list the levels of the grid file TSGRIDS.DAT\n"
    "  words        list the stored word description lines\n"
    "  init-scores  create TSSCR.DAT and TSBEST.DAT with empty entries where missing\n";

// Exit statuses: 0 done (check: the table is sound), 1 a problem found or a
// file missing, 2 wrong usage.
int Check() {
  if (!platform::FileExists(app::kDescDataFileName) ||
      !platform::FileExists(app::kDescIndexFileName)) {
    std::fprintf(stderr, "tessarin-files: %s or %s is missing\n", app::kDescDataFileName,
                 app::kDescIndexFileName);
    return 1;
  }
  store::StoreStartUp();
  const std::vector<std::string> problems = store::CheckTableFiles(
      app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
      app::kDescKeyLength);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (problems.empty()) std::printf("description table is sound\n");
  return problems.empty() ? 0 : 1;
}

std::string Glyphs(const uint8_t* bytes, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += platform::Cp437Glyph(bytes[i]);
  return s;
}

int Levels() {
  if (!platform::FileExists(app::kGridFileName)) {
    std::fprintf(stderr, "tessarin-files: %s is missing\n", app::kGridFileName);
    return 1;
  }
  app::GridImage image;
  if (int code = app::ReadGridFile(image)) {
    std::fprintf(stderr, "tessarin-files: cannot read %s (error %d)\n", app::kGridFileName, code);
    return 1;
  }
  int n = 0;
  for (const app::LevelBlock& block : image.Levels) {
    ++n;
    app::ColourSchemeValues colours;
    app::LayoutGrid start, end;
    app::UnpackLevel(block, colours, start, end);
    std::printf("Level %s  colours %d %d %d %d %d %d\n", app::TwoDigits(n).c_str(),
                colours[0], colours[1], colours[2], colours[3], colours[4], colours[5]);
    std::printf("  END      START\n");
    for (int r = 1; r <= 7; ++r) {
      uint8_t endRow[7], startRow[7];
      for (int c = 1; c <= 7; ++c) {
        endRow[c - 1] = app::Cell(end, c, r);
        startRow[c - 1] = app::Cell(start, c, r);
      }
      std::printf("  %s  %s\n", Glyphs(endRow, 7).c_str(), Glyphs(startRow, 7).c_str());
    }
  }
  if (!image.Tail.empty())
    std::printf("%zu bytes after the last whole level are not a level\n", image.Tail.size());
  std::printf("%d level%s\n", n, n == 1 ? "" : "s");
  return 0;
}

int Words() {
  store::StoreStartUp();
  store::Table table;
  store::TAOpen(table, app::kDescDataFileName, app::kDescRecordSize, app::kDescIndexFileName,
                app::kDescKeyLength);
  if (!store::Store().StoreOk) {
    std::fprintf(stderr, "tessarin-files: cannot open %s and %s\n", app::kDescDataFileName,
                 app::kDescIndexFileName);
    return 1;
  }
  uint8_t record[app::kDescRecordSize];
  store::TableKey key;
  int lines = 0;
  for (;;) {
    store::TANext(table, record, key);
    if (!store::Store().StoreOk) break;
    std::printf("%-8s %s\n", Glyphs(key.chars, key.len).c_str(),
                app::DescriptionLineText(record).c_str());
    ++lines;
  }
  store::TAClose(table);
  std::printf("%d line%s\n", lines, lines == 1 ? "" : "s");
  return 0;
}

int InitScores() {
  int made = 0;
  if (!platform::FileExists(app::kScoreFileName)) {
    app::ScoreImage scores;
    for (int level = 1; level <= app::kMaxLevel; ++level) {
      app::ScoreEntry entry = app::DefaultScoreEntry();
      app::SetScoreLevelField(entry, platform::CountedStr<2>(app::TwoDigits(level)));
      for (int i = 0; i < app::kScoreEntriesPerLevel; ++i) scores.Entries.push_back(entry);
    }
    if (int code = app::WriteScoreFile(scores)) {
      std::fprintf(stderr, "tessarin-files: cannot write %s (error %d)\n", app::kScoreFileName, code);
      return 1;
    }
    std::printf("created %s\n", app::kScoreFileName);
    ++made;
  }
  if (!platform::FileExists(app::kBestFileName)) {
    app::BestImage best;
    best.Scores.fill(app::kNoBestScore);
    if (int code = app::WriteBestFile(best)) {
      std::fprintf(stderr, "tessarin-files: cannot write %s (error %d)\n", app::kBestFileName, code);
      return 1;
    }
    std::printf("created %s\n", app::kBestFileName);
    ++made;
  }
  if (made == 0) std::printf("%s and %s are already there\n", app::kScoreFileName, app::kBestFileName);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "check") return Check();
  if (command == "levels") return Levels();
  if (command == "words") return Words();
  if (command == "init-scores") return InitScores();
  std::fprintf(stderr, "tessarin-files: unknown command '%s'\n", command.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}
