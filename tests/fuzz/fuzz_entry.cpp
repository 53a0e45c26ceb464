// The libFuzzer entry of one walk, picked at build time by TT_FUZZ_WALK.
// Each fuzzing process works in a scratch directory of its own, since the
// walks write the files they test into the current directory.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_walks.h"

namespace {

std::filesystem::path g_scratch;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string templ = (std::filesystem::temp_directory_path() / "tt-fuzz-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr || chdir(templ.c_str()) != 0) {
    std::perror("tt-fuzz scratch directory");
    std::abort();
  }
  g_scratch = templ;
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = fuzz_walks::TT_FUZZ_WALK(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
