/*
 * Stores frames as fixed-size binary records with no header, so the two functions and the peer
 * that draws from the file must agree on the layout. LoadFrames returns an empty list when the
 * file cannot be opened.
 */
#include "bench/frame_file.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

void SaveFrames(const std::string& path, const std::vector<platform::Frame>& frames) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  for (const auto& fr : frames) {
    std::fwrite(fr.cells, 1, sizeof fr.cells, f);
    uint8_t tail[3] = {static_cast<uint8_t>(fr.cursorColumn), static_cast<uint8_t>(fr.cursorRow),
                       static_cast<uint8_t>(fr.cursorVisible)};
    std::fwrite(tail, 1, 3, f);
  }
  std::fclose(f);
}

std::vector<platform::Frame> LoadFrames(const std::string& path) {
  std::vector<platform::Frame> frames;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return frames;
  platform::Frame fr;
  uint8_t tail[3];
  // A record counts when both its parts arrive whole, so a truncated last one is dropped.
  while (std::fread(fr.cells, 1, sizeof fr.cells, f) == sizeof fr.cells && std::fread(tail, 1, 3, f) == 3) {
    fr.cursorColumn = tail[0];
    fr.cursorRow = tail[1];
    fr.cursorVisible = tail[2] != 0;
    frames.push_back(fr);
  }
  std::fclose(f);
  return frames;
}

}  // namespace bench
