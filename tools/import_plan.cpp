#include "tools/import_plan.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"
#include "store/index_file.h"
#include "tools/commands.h"
#include "tools/import_write.h"

namespace tool {

namespace {

std::string Plural(std::size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

int64_t Power(int64_t base, int exponent) {
  int64_t r = 1;
  while (exponent-- > 0) r *= base;
  return r;
}

// The bounds follow from the tree's rules alone (index_file.cpp): a page
// other than the root holds at least MinItemsPerPage keys, so a tree of
// MaxLevels + 1 levels holds at least a root key over two subtrees of
// MaxLevels levels of pages at their fewest. Any fewer keys always fit, in
// whatever order they are added; one more may not.
constexpr int64_t kFewestChildren = store::MinItemsPerPage + 1;
int64_t FewestKeys(int levels) { return 1 + 2 * (Power(kFewestChildren, levels - 1) - 1); }

// Pages of a tree of n keys at the worst: the root and every other page at
// its fewest keys.
int64_t MostPages(int64_t keys) {
  return keys <= store::ItemsPerPage ? 1 : 1 + (keys + store::MinItemsPerPage - 1) / store::MinItemsPerPage;
}

// What the checker still reads as a sound data file: one record a key of a
// full tree of MaxLevels levels.
int64_t MostDataRecords() {
  int64_t pages = 0;
  for (int i = 0; i < store::MaxLevels; ++i) pages += Power(store::ItemsPerPage + 1, i);
  return pages * store::ItemsPerPage;
}

int64_t RecordsNow(const char* name, int64_t recordSize) {
  const FilePrefix f = ReadFilePrefix(name, 0);
  return f.present ? f.bytes / recordSize : 0;
}

std::size_t LineCount(const std::map<std::string, DescriptionLines>& words) {
  std::size_t n = 0;
  for (const auto& [word, lines] : words)
    for (const std::string& l : lines) n += !l.empty();
  return n;
}

}  // namespace

int64_t MaxTableLines() { return FewestKeys(store::MaxLevels + 1) - 1; }

LevelSet FinalSet(const LevelSet& now, const LevelSet& text, bool add) {
  if (!add) return text;
  LevelSet out = now;
  out.levels.insert(out.levels.end(), text.levels.begin(), text.levels.end());
  for (const auto& [word, lines] : text.words) out.words[word] = lines;
  return out;
}

std::vector<std::string> CapacityProblems(const LevelSet& final) {
  std::vector<std::string> problems;
  if (final.levels.size() > static_cast<std::size_t>(app::kMaxLevel))
    problems.push_back(std::string(app::kGridFileName) + ": would hold " +
                       Plural(final.levels.size(), "level") + ", at most " +
                       std::to_string(app::kMaxLevel));
  // The old keys go before the new ones come, and the old tree is sound:
  // the table never holds more keys than the larger of the two sets.
  const int64_t lines = static_cast<int64_t>(LineCount(final.words));
  if (lines > MaxTableLines()) {
    problems.push_back(std::string(app::kDescIndexFileName) + ": " + std::to_string(lines) +
                       " description lines would need an index of more than " +
                       std::to_string(store::MaxLevels) + " levels; it takes at most " +
                       std::to_string(MaxTableLines()));
    return problems;
  }
  // Records freed by the old keys may not be reused, so the files are judged
  // as if every new line and page came on top of what they hold.
  const int64_t pages = RecordsNow(app::kDescIndexFileName, 16 * (app::kDescKeyLength + 9) + 5) +
                        MostPages(lines);
  if (pages > store::kMaxPageNo)
    problems.push_back(std::string(app::kDescIndexFileName) + ": would need up to " +
                       std::to_string(pages) + " pages, at most " +
                       std::to_string(store::kMaxPageNo));
  const int64_t records = RecordsNow(app::kDescDataFileName, app::kDescRecordSize) + lines;
  if (records > MostDataRecords())
    problems.push_back(std::string(app::kDescDataFileName) + ": would hold up to " +
                       std::to_string(records) + " records, at most " +
                       std::to_string(MostDataRecords()));
  return problems;
}

std::vector<std::string> DescribeChanges(const LevelSet& now, const LevelSet& final) {
  std::vector<std::string> out;
  std::size_t added = 0, removed = 0, changed = 0;
  const std::size_t levels = std::max(now.levels.size(), final.levels.size());
  for (std::size_t i = 0; i < levels; ++i) {
    const std::string name = "level " + std::to_string(i + 1);
    if (i >= now.levels.size()) {
      out.push_back(name + ": added");
      ++added;
    } else if (i >= final.levels.size()) {
      out.push_back(name + ": removed");
      ++removed;
    } else {
      const TextLevel& a = now.levels[i];
      const TextLevel& b = final.levels[i];
      if (a.colours != b.colours || a.start != b.start || a.end != b.end) {
        out.push_back(name + ": changed");
        ++changed;
      }
    }
  }
  std::size_t described = 0, rewritten = 0, dropped = 0;
  for (const auto& [word, lines] : final.words) {
    const auto it = now.words.find(word);
    if (it == now.words.end()) {
      out.push_back("word " + word + ": described");
      ++described;
    } else if (it->second != lines) {
      out.push_back("word " + word + ": changed");
      ++rewritten;
    }
  }
  for (const auto& [word, lines] : now.words)
    if (final.words.count(word) == 0) {
      out.push_back("word " + word + ": dropped");
      ++dropped;
    }
  out.push_back(Plural(added, "level") + " added, " + std::to_string(removed) + " removed, " +
                std::to_string(changed) + " changed; " + Plural(described, "word") +
                " described, " + std::to_string(rewritten) + " changed, " +
                std::to_string(dropped) + " dropped; nothing written (--dry-run)");
  return out;
}

int WriteImport(const std::vector<TextLevel>& levels,
                const std::map<std::string, DescriptionLines>& words, const TableFacts& table) {
  std::vector<app::LevelBlock> blocks;
  for (const TextLevel& l : levels) blocks.push_back(app::PackLevel(l.colours, l.start, l.end));
  std::string failure;
  if (WriteImportWhole(blocks, words, table, failure) != 0) {
    Complain(failure);
    return kRefused;
  }
  return kDone;
}

}  // namespace tool
