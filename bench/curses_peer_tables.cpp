// Writes the tables of curses_peer as C source: the glyph of each PC
// character and the terminal colour of each PC colour, taken from the
// editor's own platform code so that the two programs draw the same screen.
// The peer itself is plain C and links nothing of ours.
#include <cstdio>

#include "platform/cp437.h"
#include "platform/renderer.h"

int main() {
  std::printf("/* Made by curses_peer_tables at build time. */\n");
  std::printf("const unsigned peer_glyph[256] = {\n");
  for (int c = 0; c < 256; ++c) {
    unsigned g = c == 0 ? U' ' : static_cast<unsigned>(platform::Cp437Unicode(static_cast<uint8_t>(c)));
    std::printf("0x%04x,%s", g, c % 8 == 7 ? "\n" : " ");
  }
  std::printf("};\n");
  // The same eight colours in ANSI order, the bright ones as 8..15.
  std::printf("const short peer_colour[16] = {");
  for (int pc = 0; pc < 16; ++pc) std::printf("%d%s", platform::AnsiColour(pc & 7) + (pc & 8), pc < 15 ? ", " : "};\n");
  return 0;
}
