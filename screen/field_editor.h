// EditField: the one place where typed input is taken. Edits one line in
// place at (x, y) relative to the window on top, restricted by a one-letter
// field type, and returns the key that ended the edit:
//   13 Enter, -13 code 13 with Ctrl held, 0 the field filled up by typing at
//   its end (text types), an exit key's code, -1 a bad type or a numeric
//   start value too wide for the field, or a width outside 1..80.
// The exit key decides whether the text is stored (Kit().StoreKeys) or thrown
// away. Type "M" takes its characters from Kit().FieldMask.
// A start text longer than the width is cut to it; storing never writes
// more than the variable's capacity.
//
// Field types and the characters they take:
//   A  space, A..Z, a..z          D  / 0..9
//   L  space, a..z (A..Z lowered) M  the characters of Kit().FieldMask,
//   N  0..9                          then edited as X
//   S  codes 32..125              U  space, A..Z (a..z raised)
//   X  codes 32..254
// and the numeric types, which take a number and never fill up to exit:
//   B  uint8_t, space + - 0..9    I  int16_t, space + - 0..9
//   R  double, space + - . 0..9 E
#pragma once

#include <concepts>
#include <cstdint>
#include <variant>

#include "platform/counted_str.h"
#include "screen/screen_kit.h"

namespace screen {

// A caller's counted-string variable of any capacity.
struct TextVar {
  uint8_t* bytes;  // length byte, then `capacity` characters
  int capacity;
};

int EditTextField(TextVar text, char type, int x, int y, int width,
                  int decimals, uint8_t fieldAttr, uint8_t cursorAttr,
                  const KeySet& exitKeys);

template <std::size_t N>
int EditField(platform::CountedStr<N>& text, char type, int x, int y,
              int width, int decimals, uint8_t fieldAttr, uint8_t cursorAttr,
              const KeySet& exitKeys) {
  return EditTextField(TextVar{text.Raw(), static_cast<int>(N)}, type, x, y,
                       width, decimals, fieldAttr, cursorAttr, exitKeys);
}

// A caller's number: "B" edits a uint8_t, "I" an int16_t, "R" a double.
using NumberVar = std::variant<uint8_t*, int16_t*, double*>;

int EditNumberField(NumberVar value, char type, int x, int y, int width,
                    int decimals, uint8_t fieldAttr, uint8_t cursorAttr,
                    const KeySet& exitKeys);

// Numeric fields: a type that does not go with the variable's returns -1.
template <typename Number>
  requires std::same_as<Number, uint8_t> || std::same_as<Number, int16_t> ||
           std::same_as<Number, double>
int EditField(Number& value, char type, int x, int y, int width, int decimals,
              uint8_t fieldAttr, uint8_t cursorAttr, const KeySet& exitKeys) {
  return EditNumberField(NumberVar{&value}, type, x, y, width, decimals, fieldAttr,
                         cursorAttr, exitKeys);
}

// Sets the six numeric limits to their defaults.
void ResetFieldLimits();

}  // namespace screen
