// Stage 1 of the level loop: the six colours of a level, stepped with the
// arrow keys and shown at once on the example board. Up and Down wrap a
// value within its range (foregrounds 0..15, backgrounds 0..7); a value above
// its range read from a file goes to 0 on Up and one step down on Down.
#pragma once

namespace app {

void EditColourScheme();
void DrawElement(int choice);  // the element coloured by choice k (1..6)
void DrawExample();            // letters, borders and fillers

}  // namespace app
