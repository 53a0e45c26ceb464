// Every saved fuzz input, the seeds and each crash the fuzzers found, fed to
// the same walk as its fuzz target, in the normal build: a fault that was
// fixed stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_walks.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Walk = std::string (*)(const uint8_t*, std::size_t);

std::vector<fs::path> SavedInputs(const std::string& target) {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "crashes"}) {
    const fs::path dir = fs::path(TT_FUZZ_DIR) / kind / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void Replay(const std::string& target, Walk walk) {
  const std::vector<fs::path> files = SavedInputs(target);
  ASSERT_FALSE(files.empty()) << "no saved inputs for " << target;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    testing_support::TempDir dir;
    EXPECT_EQ(walk(bytes.data(), bytes.size()), "") << file;
  }
}

TEST(FuzzReplay, DescriptionTablesFromSavedBytes) { Replay("table", fuzz_walks::WalkTable); }
TEST(FuzzReplay, LevelsLoadedAndDrawnFromSavedGridFiles) { Replay("level", fuzz_walks::WalkLevel); }
TEST(FuzzReplay, SavedTerminalInputThroughTheKeyDecoder) { Replay("keys", fuzz_walks::WalkKeys); }
TEST(FuzzReplay, SavedLevelTextsThroughTheImportParser) { Replay("import", fuzz_walks::WalkImport); }

}  // namespace
