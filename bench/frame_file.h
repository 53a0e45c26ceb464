// Captured frames on disk, for the ncurses peer to draw: per frame the
// cells as screen/console.h lays them out, then the cursor's column, row and
// visibility, one byte each.
#pragma once

#include <string>
#include <vector>

#include "platform/renderer.h"

namespace bench {

void SaveFrames(const std::string& path, const std::vector<platform::Frame>& frames);
std::vector<platform::Frame> LoadFrames(const std::string& path);

}  // namespace bench
