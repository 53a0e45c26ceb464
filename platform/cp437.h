// The PC character set (code page 437) against Unicode: the glyph drawn for
// each of the 256 codes, and the code of a character typed as Unicode.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The Unicode character drawn for a code. Every code has a visible glyph,
// the control range included (1 is a smiling face, 27 a left arrow); 0 is
// drawn as a space and 255 as a no-break space.
char32_t Cp437Unicode(uint8_t code);

// The same glyph as UTF-8 bytes (1 to 3 of them, never a control byte).
std::string_view Cp437Glyph(uint8_t code);

// The code of a typed character: ASCII 32..126 as itself, a character of
// the upper half (128..255) by its glyph; -1 when the set has none. The
// glyphs of the control range are not typed characters and give -1.
int Cp437FromTyped(char32_t ch);

}  // namespace platform
