// Swapping two levels in every level file and in their move files' names.
#pragma once

namespace app {

void SwapLevels();

}  // namespace app
