// Stage 1 of the level loop: the six colours of a level, stepped with the
// arrow keys and shown at once on the example board.
#pragma once

namespace app {

void EditColourScheme();
void DrawElement(int choice);  // the element coloured by choice k (1..6)
void DrawExample();            // letters, borders and fillers

}  // namespace app
