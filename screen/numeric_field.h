// Text conversions of the numeric field types "B", "I" and "R": the start
// text made from the caller's number, the check of a typed text, and the
// display of a stored number. Used by the field editor; the limits they are
// checked against live in Kit().
#pragma once

#include <string>
#include <string_view>

namespace screen {

// The text a field starts with: integers in plain decimal, reals in fixed
// point with `decimals` digits after the point (none when 0).
std::string IntegerStartText(long value);
std::string RealStartText(double value, int decimals);

// The working text with leading and trailing spaces removed; an empty or
// all-blank text becomes a single space.
std::string TrimmedText(std::string_view text);

// Conversion of a trimmed text. On failure `failPos` is the 1-based position
// at which the text stopped being a number (length + 1 when it ended early).
struct Conversion {
  bool ok = false;
  int failPos = 0;
  long integer = 0;  // "B" and "I": the signed 32-bit value
  double real = 0;   // "R"
};
Conversion ConvertInteger(std::string_view text);
Conversion ConvertReal(std::string_view text);

// The text shown once a number is stored: the trimmed text with thousands
// separators (none for a text with "E"), right-aligned in `width` cells;
// when the separators do not fit, the working text as typed, right-aligned.
std::string StoredNumberText(std::string_view workingText, int width);

}  // namespace screen
